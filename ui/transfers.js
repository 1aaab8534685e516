// DCC in the page: offer and result toasts, the transfers dialog, and the file chooser for
// "/dcc send nick".
import { S, settings } from './state.js';
import { api, token } from './api.js';
import { el, show, isShown } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { openDialog } from './dialogs.js';
import { beep } from './sounds.js';
import { showToast, removeToast } from './toasts.js';
import {
  dccChange, offerTexts, isFile, isReceived, xferIcon, xferTitle, xferPct, xferInfo, xferButtons, barClass,
  sortTransfers,
} from './xfer_rules.js';

function showOffer(d) {
  const t = offerTexts(d);
  const id = d.id;
  showToast({
    id,
    icon: t.icon,
    title: t.title,
    lines: t.file != null ? [t.file] : [],
    warn: t.warn,
    buttons: [
      ['Accept', () => {
        api('dccaccept', { id });
        if (isFile(d)) openTransfers();
      }],
      ['Decline', () => api('dccdecline', { id })],
    ],
  });
  if (settings().sounds) beep();
  if (!document.hasFocus()) api('flash');
}

function showResult(d, result) {
  const id = d.id;
  const buttons = [];
  if (isReceived(d)) {
    if (!d.danger) buttons.push(['Open', () => api('dccopen', { id })]);
    buttons.push(['Show in folder', () => api('dccopen', { id, folder: true })]);
  }
  showToast({
    id: id + '-r',
    kind: result.ok ? 'ok' : 'bad',
    icon: result.ok ? '✅' : '⚠️',
    lines: [result.text],
    buttons,
    close: true,
    ttl: 12000,
  });
}

// One record changed: its offer and result toasts.
function dccToasts({ d, prev }) {
  if (!d) return;
  const change = dccChange(prev, d);
  if (change.offer) showOffer(d);
  if (change.dropOffer) removeToast(String(d.id));
  if (change.result) showResult(d, change.result);
}

export function openTransfers() {
  openDialog(E.dlgTransfers);
  renderTransfers();
}

function row(d) {
  const r = el('div', 'xfer ' + String(d.state ?? ''));
  r.append(el('span', 'xicon', xferIcon(d)));
  const main = el('div', 'xmain');
  main.append(el('div', 'xname', xferTitle(d)));
  if (isFile(d)) {
    const bar = el('div', 'xbar');
    const fill = el('div', 'xfill ' + barClass(d.state));
    fill.style.width = xferPct(d) + '%';
    bar.append(fill);
    main.append(bar);
  }
  main.append(el('div', 'xinfo', xferInfo(d)));
  if (d.err) main.append(el('div', 'xerr', String(d.err)));
  r.append(main);
  const btns = el('div', 'xbtns');
  for (const [label, path, body] of xferButtons(d)) {
    const b = el('button', null, label);
    b.addEventListener('click', () => {
      if (path === 'dccaccept' || path === 'dccdecline') removeToast(String(d.id));
      api(path, body);
    });
    btns.append(b);
  }
  r.append(btns);
  return r;
}

// Drawn only while the dialog is open.
export function renderTransfers() {
  if (!isShown(E.dlgTransfers)) return;
  const list = E.xferList;
  list.replaceChildren();
  const items = sortTransfers([...S.dcc.values()]);
  if (!items.length) {
    list.append(el('div', 'xempty dim', 'No DCC transfers yet. Right-click a nick › DCC › Send a file… or Direct chat, or type /dcc send nick'));
  }
  for (const d of items) list.append(row(d));
  show(E.xferPassive, !!settings().dccPassive);
}

let pickFor = null; // {cid, nick} of the pending "/dcc send"

// The process asks for the file of "/dcc send nick".
function dccPick({ cid, nick }) {
  pickFor = { cid, nick };
  E.dccpick.click();
}

let prepSeq = 0;

async function sendByDcc(to, file) {
  const id = 'dccprep' + ++prepSeq;
  showToast({ id, icon: '⏳', lines: ['Preparing ' + file.name + ' for ' + to.nick + '…'] });
  const form = new FormData();
  form.append('cid', to.cid);
  form.append('nick', to.nick);
  form.append('file', file, file.name);
  let failure = null;
  let answer = {};
  try {
    const r = await fetch('/api/dccsend', { method: 'POST', headers: { 'X-Token': token }, body: form });
    answer = await r.json().catch(() => ({}));
  } catch (err) {
    failure = err;
  }
  removeToast(id);
  if (failure) return alert('DCC send failed: ' + (failure.message || String(failure)));
  if (!answer || answer.ok !== true) return alert((answer && typeof answer.error === 'string' && answer.error) || 'DCC send failed');
  openTransfers();
}

export function wireTransfers() {
  const pick = E.dccpick;
  pick.addEventListener('change', () => {
    const file = pick.files[0];
    pick.value = '';
    const to = pickFor;
    pickFor = null;
    if (file && to) sendByDcc(to, file);
  });
  E.xferFolder.addEventListener('click', () => api('dccfolder'));
  E.xferClear.addEventListener('click', () => api('dccclear'));
  on('dcc', (change) => {
    dccToasts(change);
    renderTransfers();
  });
  on('dccpick', dccPick);
  on('dcclist', openTransfers);
  for (const type of ['snapshot', 'settings']) on(type, renderTransfers);
}
