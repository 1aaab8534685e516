// Channel Central: a channel's modes, key, limit and topic, and its ban list, for an operator
// to change in one go. Apply sends one mode line and the topic.
import { S } from './state.js';
import { api } from './api.js';
import { ircLower } from './names.js';
import { stripCodes } from './format.js';
import { E } from './elements.js';
import { el, isShown } from './dom.js';
import { on } from './bus.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { registerOpener } from './page_actions.js';
import { formRows } from './form_view.js';
import { parseModes, applyCommands, isOperator, banInfo } from './channel_modes.js';

const REFRESH_MS = 900;
const FLAGS = [
  ['n', 'No outside messages (n)'],
  ['t', 'Only ops set topic (t)'],
  ['i', 'Invite only (i)'],
  ['m', 'Moderated (m)'],
  ['s', 'Secret (s)'],
  ['p', 'Private (p)'],
];

// The open dialog's channel: connection id, window key, name, the modes and topic it opened with.
let CC = null;
const V = {};

function build() {
  const body = E.dlgChannel.querySelector('.dbody');
  const form = el('form', 'ccform');
  form.addEventListener('submit', (e) => e.preventDefault());
  const flags = el('div', 'ccflags');
  flags.append(formRows(FLAGS.map(([name, label]) => ({ t: 'check', name, label }))));
  form.append(
    formRows([{ t: 'area', name: 'topic', label: 'Topic', rows: 2 }]),
    flags,
    el('div', 'ccpair'),
  );
  form.lastChild.append(
    formRows([
      { t: 'text', name: 'key', label: 'Key / password (k)', ph: 'none' },
      { t: 'number', name: 'limit', label: 'User limit (l)', ph: 'none', min: 0 },
    ]),
  );
  V.note = el('p', 'fnote');
  V.count = el('span', 'dim');
  const head = el('div', 'fgroup', 'Bans ');
  head.append(V.count);
  V.bans = el('div', 'banlist');
  V.newBan = el('input');
  V.newBan.type = 'text';
  V.newBan.placeholder = 'nick!user@host or *!*@host';
  V.newBan.setAttribute('aria-label', 'New ban');
  V.newBan.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      addBan();
    }
  });
  const add = el('button', null, 'Add ban');
  const refresh = el('button', null, 'Refresh');
  add.type = refresh.type = 'button';
  add.addEventListener('click', addBan);
  refresh.addEventListener('click', askBans);
  const line = el('div', 'fline banadd');
  line.append(V.newBan, add, refresh);
  body.replaceChildren(form, V.note, head, V.bans, line);
  V.form = form;
}

function send(text) {
  if (CC) api('input', { cid: CC.cid, key: ircLower(CC.chan), text });
}
const askBans = () => CC && send('/banlist ' + CC.chan);
const refreshSoon = () => setTimeout(askBans, REFRESH_MS);

function addBan() {
  const mask = V.newBan.value.trim();
  if (!mask || !CC) return;
  send(`/ban ${CC.chan} ${mask}`);
  V.newBan.value = '';
  refreshSoon();
}

const dateText = (ms) => new Date(ms).toLocaleDateString();

function drawBans(items) {
  V.count.textContent = '(' + items.length + ')';
  V.bans.replaceChildren();
  if (!items.length) return V.bans.append(el('div', 'dim', 'No bans on this channel.'));
  for (const b of items) {
    const row = el('div', 'ban');
    const text = el('div', 'banmain');
    text.append(el('div', 'banmask', String(b.mask ?? '')), el('div', 'dim', banInfo(b, dateText)));
    const rm = el('button', null, 'Remove');
    rm.type = 'button';
    rm.addEventListener('click', () => {
      send(`/mode ${CC.chan} -b ${b.mask}`);
      row.remove();
      refreshSoon();
    });
    row.append(text, rm);
    V.bans.append(row);
  }
}

// Whether we are an operator there: it changes as the member list does.
function drawNote() {
  const c = S.conns.get(CC.cid);
  const w = c?.windows.get(CC.key);
  if (!w) return;
  const me = w.users.find((u) => ircLower(u[0]) === ircLower(c.nick));
  V.note.textContent = isOperator(me?.[1])
    ? 'You are an operator here — changes apply immediately.'
    : `You are not an operator in ${w.name}, so the server may refuse changes.`;
}

// Opens the dialog for channel window `key` of connection `cid`.
export function openChannel({ cid, key, banField } = {}) {
  const c = S.conns.get(cid);
  const w = c?.windows.get(key);
  if (!w || w.type !== 'channel') return;
  if (!V.form) build();
  CC = { cid, key, chan: w.name, modes: parseModes(w.modes), topic: w.topic ?? '' };
  E.ccTitle.textContent = 'Channel Central — ' + w.name;
  const f = V.form.elements;
  f.topic.value = stripCodes(CC.topic);
  for (const [name] of FLAGS) f[name].checked = CC.modes.flags.has(name);
  f.key.value = CC.modes.key;
  f.limit.value = CC.modes.limit;
  V.bans.replaceChildren(el('div', 'dim', 'Loading ban list…'));
  V.count.textContent = '';
  V.newBan.value = '';
  drawNote();
  openDialog(E.dlgChannel);
  askBans();
  if (banField) setTimeout(() => V.newBan.focus(), 50);
  else f.topic.focus();
}

function apply() {
  if (!CC) return closeDialogs();
  const f = V.form.elements;
  const flags = new Set(FLAGS.filter(([name]) => f[name].checked).map(([name]) => name));
  const now = { flags, key: f.key.value, limit: f.limit.value };
  for (const text of applyCommands(CC.chan, CC.modes, now, CC.topic, f.topic.value)) send(text);
  closeDialogs();
}

export function wireChannel() {
  E.ccApply.addEventListener('click', apply);
  on('bans', (ev) => {
    if (!CC || !V.form || ev?.cid !== CC.cid || ircLower(String(ev.chan ?? '')) !== ircLower(CC.chan)) return;
    drawBans(S.bans?.items ?? []);
  });
  on('members', ({ cid, key }) => {
    if (CC && isShown(E.dlgChannel) && cid === CC.cid && key === CC.key) drawNote();
  });
  registerOpener('channel', openChannel);
}
