// The Servers dialog: the saved networks on the left, the selected one's form on the right;
// New, Delete, Save and Connect store the whole configuration.
import { S, activeConn } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { el } from './dom.js';
import { on } from './bus.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { registerOpener } from './page_actions.js';
import { askNotifyPermission } from './notify_permission.js';
import { formRows, fillForm, readForm } from './form_view.js';
import { DEFAULT_HOST, newNetwork, tlsPort, netTitle, netSub, firstSelected, stsNote } from './server_rules.js';

const FIELDS = [
  { t: 'text', name: 'name', label: 'Network name', required: true },
  { t: 'text', name: 'host', label: 'Server host', required: true, ph: DEFAULT_HOST },
  { t: 'number', name: 'port', label: 'Port', min: 1, max: 65535 },
  { t: 'check', name: 'tls', label: 'Use SSL/TLS' },
  { t: 'check', name: 'insecure', label: 'Accept invalid certificates' },
  // The server's STS policy for this host, when one is in force (filled by fill()).
  { t: 'custom', build: () => (V.sts = el('p', 'fnote')) },
  { t: 'check', name: 'autoConnect', label: 'Connect when Vesk starts' },
  { t: 'password', name: 'password', label: 'Server password' },
  { t: 'group', label: 'Identity (empty = use Options)' },
  { t: 'text', name: 'nick', label: 'Nickname' },
  { t: 'text', name: 'altNick', label: 'Alternative' },
  { t: 'text', name: 'username', label: 'Username (ident)' },
  { t: 'text', name: 'realname', label: 'Real name' },
  { t: 'group', label: 'Login' },
  { t: 'password', name: 'nickservPass', label: 'NickServ password' },
  { t: 'text', name: 'saslUser', label: 'SASL account' },
  { t: 'password', name: 'saslPass', label: 'SASL password' },
  { t: 'text', name: 'certFile', label: 'Client certificate file', ph: 'PEM file, for SASL EXTERNAL over TLS' },
  { t: 'text', name: 'keyFile', label: 'Certificate key file', ph: 'empty = the key is in the certificate file' },
  { t: 'text', name: 'autoJoin', label: 'Auto-join channels (comma separated)', ph: '#Fernwick,#India' },
  { t: 'area', name: 'perform', label: 'Perform on connect (one command per line)', ph: '/mode $me +x', rows: 3 },
];

const V = { sel: 0, list: null, form: null };
const nets = () => S.cfg?.networks ?? [];
const selected = () => nets()[V.sel] ?? null;

function build() {
  const body = E.dlgServers.querySelector('.dbody');
  const side = el('div', 'srvside');
  V.list = el('div', 'srvlist');
  V.list.setAttribute('role', 'listbox');
  V.list.tabIndex = 0;
  V.list.setAttribute('aria-label', 'Saved servers');
  V.list.addEventListener('keydown', listKey);
  const btns = el('div', 'srvbtns');
  const add = el('button', null, 'New');
  const del = el('button', null, 'Delete');
  add.type = del.type = 'button';
  add.addEventListener('click', addNet);
  del.addEventListener('click', delNet);
  V.add = add;
  btns.append(add, del);
  side.append(V.list, btns);
  V.form = el('form', 'srvform');
  V.form.autocomplete = 'off';
  V.form.append(formRows(FIELDS));
  V.form.addEventListener('submit', (e) => e.preventDefault());
  V.form.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target.tagName === 'INPUT') {
      e.preventDefault();
      connect();
    }
  });
  V.form.elements.tls.addEventListener('change', () => {
    const port = V.form.elements.port;
    port.value = String(tlsPort(Number(port.value), V.form.elements.tls.checked));
  });
  body.replaceChildren(side, V.form);
}

// Copies the form into the selected network record.
function stashNet() {
  const n = selected();
  if (n) Object.assign(n, readForm(V.form));
}

function fill() {
  fillForm(V.form, selected() ?? {});
  for (const c of V.form.elements) c.disabled = !selected();
  V.sts.textContent = stsNote(S.cfg?.stsPolicies, selected()?.host, Date.now());
  V.sts.hidden = !V.sts.textContent;
}

function drawList() {
  V.list.replaceChildren();
  nets().forEach((n, i) => {
    const item = el('div', 'srvitem' + (i === V.sel ? ' sel' : ''));
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', String(i === V.sel));
    item.append(el('div', 'srvname', netTitle(n)), el('div', 'srvsub', netSub(n)));
    item.addEventListener('click', () => pick(i));
    item.addEventListener('dblclick', () => {
      stashNet();
      connect();
    });
    V.list.append(item);
  });
}

function pick(i) {
  stashNet();
  V.sel = i;
  drawList();
  fill();
}

function listKey(e) {
  const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
  if (!step || !nets().length) return;
  e.preventDefault();
  pick(Math.min(nets().length - 1, Math.max(0, V.sel + step)));
}

const message = (text) => {
  E.srvMsg.textContent = text;
};
const postConfig = () => api('config', { config: S.cfg });

function addNet() {
  stashNet();
  nets().push(newNetwork(Date.now()));
  V.sel = nets().length - 1;
  drawList();
  fill();
  V.form.elements.host.focus();
}

function delNet() {
  const n = selected();
  if (!n || !confirm('Delete ' + netTitle(n) + '?')) return;
  nets().splice(V.sel, 1);
  V.sel = 0;
  drawList();
  fill();
  postConfig();
}

async function save() {
  stashNet();
  // The process refuses a record it could never use (a port out of range, a key file without
  // its certificate) and says why.
  const answer = await postConfig();
  message(answer.error ?? 'Saved ✓');
  drawList();
}

async function connect() {
  stashNet();
  const n = selected();
  if (!n) return;
  if (!String(n.host ?? '').trim()) {
    message('Enter a server host first');
    V.form.elements.host.focus();
    return;
  }
  const newWindow = E.srvNewwin.checked;
  closeDialogs();
  askNotifyPermission();
  await postConfig();
  api('connect', { netId: n.id, newWindow });
}

export function openServers() {
  if (!S.cfg) return;
  if (!Array.isArray(S.cfg.networks)) S.cfg.networks = [];
  if (!V.form) build();
  V.sel = firstSelected(nets(), activeConn()?.netId);
  drawList();
  fill();
  message('');
  E.srvNewwin.checked = !!S.cfg.settings?.newServerWindow;
  openDialog(E.dlgServers);
  (nets().length ? V.list : V.add).focus();
}

// The first start without servers opens this dialog, once a session.
function welcome() {
  if (S.order.length || sessionStorage.getItem('vesk-welcomed')) return;
  sessionStorage.setItem('vesk-welcomed', '1');
  openServers();
}

export function wireServers() {
  E.srvSave.addEventListener('click', save);
  E.srvConnect.addEventListener('click', connect);
  registerOpener('servers', openServers);
  on('snapshot', welcome);
}
