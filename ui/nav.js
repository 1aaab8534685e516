// Orientation around the log: tree, nick list, topic, connection indicator and title.
// These are the plain forms; avatars, groups, friends and the responsive tree build on them.
import { S, settings, activeConn, activeWin, allWinsOrdered, isActive } from './state.js';
import { formatIRC } from './rich_text.js';
import { stripCodes } from './format.js';
import { api } from './api.js';
import { $, el, show } from './dom.js';
import { setActive } from './shell.js';
import { openDialog } from './dialogs.js';

export const nav = { selNick: '', lastTitle: null };

export function renderTree() {
  const list = $('treelist');
  const frag = document.createDocumentFragment();
  if (!S.order.length) {
    const empty = el('div', 'tnode empty', 'No servers — File › Connect');
    empty.addEventListener('click', () => openDialog('dlg-servers'));
    list.replaceChildren(empty);
    renderSwitchbar();
    return;
  }
  for (const { c, w } of allWinsOrdered()) {
    const n = el('div', 'tnode t-' + (w.key === '*' ? 'server' : w.type));
    n.dataset.cid = c.id;
    n.dataset.key = w.key;
    if (isActive(c.id, w.key)) n.classList.add('active');
    if (w.hl) n.classList.add('hl');
    else if (w.unread > 0) n.classList.add('unread');
    if (w.type === 'channel' && !w.joined) n.classList.add('parted');
    const label = el('span', 'tlabel', w.key === '*' ? c.name : w.type === 'channel' ? w.name.replace(/^#/, '') : w.name);
    n.append(label);
    if (w.unread > 0 && !isActive(c.id, w.key)) n.append(el('span', 'badge', w.unread > 99 ? '99+' : String(w.unread)));
    n.addEventListener('click', () => setActive(c.id, w.key));
    frag.append(n);
  }
  list.replaceChildren(frag);
  renderSwitchbar();
}

export function renderSwitchbar() {
  show($('switchbar'), false);
}

export function renderTopic() {
  const t = $('topic');
  const c = activeConn();
  const w = activeWin();
  t.replaceChildren();
  t.title = '';
  if (!w) {
    t.append('Welcome to Vesk — Fernwick Internet Relay Chat. Use File › Connect to pick a server.');
  } else if (w.type === 'channel') {
    if (w.modes) t.append(el('span', 'dim', '[' + w.modes + '] '));
    if (w.topic) {
      t.append(formatIRC(w.topic));
      t.title = stripCodes(w.topic);
    } else {
      t.append(el('span', 'dim', w.joined ? '(no topic set)' : '(not in channel)'));
    }
  } else if (w.type === 'query') {
    t.append(`Private chat with ${w.name} on ${c.name}`);
  } else {
    const where = `${c.host}:${c.port}`;
    const state =
      c.state === 'connected'
        ? `Connected to ${where}${c.tls ? ' (SSL)' : ''} as ${c.nick}`
        : c.state === 'connecting'
          ? `Connecting to ${where}…`
          : `Not connected · ${where} — type /server or right-click the server to connect`;
    t.append(`${c.name} · ${state}`);
  }
}

export function renderNicks() {
  const list = $('nicklist');
  const w = activeWin();
  list.replaceChildren();
  $('nickcount').textContent = '';
  if (!w || w.type !== 'channel') return;
  const frag = document.createDocumentFragment();
  for (const [nick, prefix] of w.users) {
    const row = el('div', 'nick', (prefix ? prefix[0] : '') + nick);
    row.dataset.nick = nick;
    if (nick === nav.selNick) row.classList.add('sel');
    frag.append(row);
  }
  list.append(frag);
  $('nickcount').textContent = w.users.length + ' online';
}

export function renderStatus() {
  const c = activeConn();
  const dot = $('st-dot');
  dot.className = '';
  if (!c) {
    $('st-conn').textContent = 'Not connected';
    $('hdrstatus').title = 'Connection';
    show($('st-lag'), false);
    return;
  }
  dot.className = c.state;
  $('st-conn').textContent =
    c.name + ' · ' + (c.state === 'connected' ? c.nick + (c.away ? ' (away)' : '') : c.state === 'connecting' ? 'connecting…' : 'not connected');
  $('hdrstatus').title = c.state === 'connected' ? `Connected to ${c.host}:${c.port}${c.tls ? ' (SSL)' : ''} as ${c.nick}` : c.name;
  const lag = c.state === 'connected' && c.lag > 0;
  show($('st-lag'), lag);
  if (lag) $('st-lagv').textContent = c.lag < 1000 ? c.lag + ' ms' : (c.lag / 1000).toFixed(1) + ' s';
}

export function baseTitle() {
  const c = activeConn();
  const w = activeWin();
  if (!w) return 'Vesk - Fernwick Internet Relay Chat';
  return `Vesk - [${c.name}] ${w.key === '*' ? 'Status' : w.name}`;
}

// The desktop window's title follows, once per change.
export function renderTitle() {
  const title = baseTitle();
  document.title = title;
  if (title !== nav.lastTitle) {
    nav.lastTitle = title;
    api('title', { title });
  }
}

export function selectNick(nick) {
  nav.selNick = nick;
  for (const row of $('nicklist').querySelectorAll('.nick')) row.classList.toggle('sel', row.dataset.nick === nick);
}

// The nick list is shown for channels only, unless switched off.
export function updateNickVisibility() {
  const on = settings().showNicklist !== false && activeWin()?.type === 'channel';
  show($('nicks'), on);
  show($('split-nick'), on);
}
