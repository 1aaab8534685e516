// File sharing in the page: the queue in the "Share files" dialog, its uploads through the
// process, the link posted into the chat; the file picker and dropping on the chat.
import { activeConn, activeWin, settings } from './state.js';
import { api, token } from './api.js';
import { el, show, isShown } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { fmtSize } from './xfer_rules.js';
import { registerOpener, openPage } from './page_actions.js';
import {
  DEFAULT_LIMITS, LIMITS_TTL_MS, SHARE_NO_WINDOW, shareRefusal, takeLimits, limitsText, markSizes, sendable, canSend,
  isErrorStatus, uploadProgress, thumbFor, newUploadId, shareLine, failedFooter, uploadHost,
} from './share_rules.js';

// The queue and where it goes. `gen` changes with every new queue or run, so a late clean-up of
// an earlier run leaves a newer queue alone.
const Up = { queue: [], target: null, busy: false, limits: { ...DEFAULT_LIMITS }, fetched: 0, note: null, gen: 0 };

const dialogShown = () => isShown(E.dlgUpload);

function dropEntries(entries) {
  for (const e of entries) if (e.preview) URL.revokeObjectURL(e.preview);
}

function entryFor(file) {
  return {
    file,
    id: newUploadId(),
    preview: thumbFor(file) === 'image' ? URL.createObjectURL(file) : null,
    done: false,
    bad: false,
    status: '',
    pct: 0,
    uploading: false,
  };
}

export function shareFiles(files) {
  files = [...(files || [])];
  if (!files.length) return;
  const c = activeConn();
  const w = activeWin();
  const refusal = shareRefusal(c, w, Up.busy);
  if (refusal) return alert(refusal);
  const entries = files.map(entryFor);
  const open = dialogShown();
  if (open && Up.target && Up.target.cid === c.id && Up.target.key === w.key) {
    Up.queue.push(...entries);
  } else {
    dropEntries(Up.queue);
    Up.queue = entries;
    Up.target = { cid: c.id, key: w.key, name: w.name };
    E.upMsg.value = '';
  }
  Up.gen++;
  Up.note = null;
  E.upWhere.textContent = ' in ' + w.name + ' · via ' + uploadHost(settings().uploadUrl);
  E.upSend.disabled = false;
  refreshUpLimits();
  renderUploads();
  if (!dialogShown()) openDialog(E.dlgUpload);
  setTimeout(() => E.upMsg.focus(), 50);
}

// The sharing server's limits, asked for at most once every 10 minutes.
export function refreshUpLimits() {
  if (Up.fetched && Date.now() - Up.fetched < LIMITS_TTL_MS) return;
  Up.fetched = Date.now();
  api('uploadtest', { url: '' }).then((answer) => {
    Up.limits = takeLimits(Up.limits, answer);
    renderUploads();
  });
}

function paint(e) {
  if (!e.fillEl) return;
  e.fillEl.style.width = e.pct + '%';
  e.statusEl.textContent = e.status;
  e.statusEl.classList.toggle('err', isErrorStatus(e));
}

function removeEntry(e) {
  Up.queue = Up.queue.filter((x) => x !== e);
  dropEntries([e]);
  Up.note = null;
  if (!Up.queue.length) return closeDialogs();
  renderUploads();
}

function item(e) {
  const row = el('div', 'upitem');
  if (e.preview) {
    const img = el('img', 'upthumb');
    img.src = e.preview;
    img.alt = '';
    row.append(img);
  } else {
    row.append(el('span', 'upthumb', thumbFor(e.file)));
  }
  const main = el('div', 'upmain');
  const head = el('div', 'uphead');
  head.append(el('span', 'upname', e.file.name), el('span', 'upsize dim', fmtSize(e.file.size)));
  main.append(head);
  const bar = el('div', 'upbar');
  e.fillEl = el('div', 'upfill');
  bar.append(e.fillEl);
  e.statusEl = el('div', 'upstatus');
  main.append(bar, e.statusEl);
  row.append(main);
  if (!Up.busy && !e.done) {
    const x = el('button', 'upremove', '×');
    x.title = 'Remove';
    x.addEventListener('click', () => removeEntry(e));
    row.append(x);
  }
  paint(e);
  return row;
}

export function renderUploads() {
  markSizes(Up.queue, Up.limits.max);
  E.upList.replaceChildren(...Up.queue.map(item));
  E.upNote.textContent = Up.busy ? 'Uploading…' : Up.note ?? limitsText(Up.limits);
  E.upSend.disabled = !canSend(Up.queue, Up.busy);
}

// Progress of one upload. Only the file being sent takes it: the event of the last bytes may
// arrive after the answer.
function upProgress(ev) {
  const e = Up.queue.find((x) => x.id === ev.id);
  const total = Number(ev.total);
  if (!e || !e.uploading || !(total > 0)) return;
  Object.assign(e, uploadProgress(Number(ev.sent) || 0, total));
  paint(e);
}

async function uploadOne(e) {
  const form = new FormData();
  form.append('file', e.file, e.file.name);
  try {
    const r = await fetch('/api/upload', {
      method: 'POST',
      headers: { 'X-Token': token, 'X-File-Size': String(e.file.size), 'X-Upload-Id': e.id },
      body: form,
    });
    const answer = await r.json().catch(() => ({}));
    const ok = r.ok && answer && answer.ok === true;
    // A success without a link would post a line pointing nowhere.
    if (ok && typeof answer.url === 'string' && answer.url) return { answer };
    return { reason: (answer && typeof answer.error === 'string' && answer.error) || 'Upload failed' };
  } catch {
    return { reason: 'Upload failed' };
  }
}

export async function startUpload() {
  if (Up.busy || !Up.queue.some(sendable)) return;
  Up.busy = true;
  Up.note = null;
  const gen = ++Up.gen;
  renderUploads();
  const lead = E.upMsg.value.trim();
  const to = Up.target;
  let shared = 0;
  let failed = 0;
  for (const e of [...Up.queue]) {
    if (!sendable(e)) continue;
    Object.assign(e, { pct: 2, status: 'Uploading…', uploading: true });
    paint(e);
    const res = await uploadOne(e);
    e.uploading = false;
    if (res.answer) {
      Object.assign(e, { done: true, pct: 100, status: '✓ Shared' });
      paint(e);
      await api('input', { cid: to.cid, key: to.key, text: shareLine(shared === 0 ? lead : '', res.answer, e.file, Date.now()) });
      shared++;
    } else {
      Object.assign(e, { pct: 0, status: '✗ ' + res.reason });
      paint(e);
      failed++;
    }
  }
  Up.busy = false;
  if (!failed) {
    if (dialogShown()) closeDialogs();
    setTimeout(() => {
      if (Up.busy || Up.gen !== gen) return;
      dropEntries(Up.queue);
      Up.queue = [];
      renderUploads();
    }, 700);
    return;
  }
  const gone = Up.queue.filter((e) => e.done);
  dropEntries(gone);
  Up.queue = Up.queue.filter((e) => !e.done);
  Up.note = failedFooter(shared);
  renderUploads();
}

// The action "share": the file picker, once there is a window to share into.
export function actionShare() {
  const c = activeConn();
  if (!c) return openPage('servers');
  const w = activeWin();
  if (!w || w.type === 'status') return alert(SHARE_NO_WINDOW);
  E.filepick.click();
}

// Dragging files over the centre shows the drop zone; entering and leaving children is counted
// so it hides only when the drag has really left. Files dropped elsewhere are ignored.
function wireDrop() {
  const center = E.center;
  const zone = E.dropzone;
  const hasFiles = (e) => !!e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  let depth = 0;
  const hide = () => {
    depth = 0;
    show(zone, false);
  };
  center.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    depth++;
    show(zone, true);
  });
  center.addEventListener('dragleave', (e) => {
    if (!hasFiles(e)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) show(zone, false);
  });
  center.addEventListener('dragover', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  center.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    hide();
    shareFiles(e.dataTransfer.files);
  });
  for (const type of ['dragover', 'drop']) {
    document.addEventListener(type, (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      if (type === 'drop') hide();
    });
  }
  document.addEventListener('dragend', hide);
}

export function wireSharing() {
  const pick = E.filepick;
  pick.addEventListener('change', () => {
    const files = [...pick.files];
    pick.value = '';
    shareFiles(files);
  });
  const attach = E.attachbtn;
  attach.addEventListener('mousedown', (e) => e.preventDefault()); // the input box keeps the focus
  attach.addEventListener('click', actionShare);
  E.upSend.addEventListener('click', startUpload);
  E.upMsg.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    startUpload();
  });
  wireDrop();
  // Pasted files come from the input box's paste handling.
  registerOpener('share', (arg) => (arg?.files ? shareFiles(arg.files) : actionShare()));
  on('upload', upProgress);
}
