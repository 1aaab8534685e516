// The server and channel list: one entry per window, each connection's friends, and the
// narrow and icon-only forms of a slim tree.
import { S, settings, allWinsOrdered, isActive } from './state.js';
import { ircLower } from './names.js';
import { api } from './api.js';
import { el, svgIcon } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { avatarEl } from './avatar.js';
import { setActive, saveSettings } from './changes.js';
import { openPage } from './page_actions.js';
import { showMenu } from './ctx_menu.js';
import { windowPopup } from './window_menu.js';
import { serverSub, treeLabel, treeTip, closeTip, badgeText, dccNick } from './nav_text.js';

export function winIcon(c, w) {
  const box = el('span', 'ticon');
  if (w.key === '*') {
    box.append(svgIcon('ic-server'), el('span', 'sdot ' + c.state));
  } else if (w.type === 'channel') {
    box.append(svgIcon('ic-hash'));
  } else {
    const a = avatarEl(w.type === 'dcc' ? dccNick(w) : w.name);
    if (w.type === 'dcc') a.append(el('span', 'bolt', '⚡'));
    box.append(a);
  }
  return box;
}

// Asks before dropping a live connection.
export function closeServer(cid) {
  const c = S.conns.get(cid);
  if (!c) return;
  if (c.state !== 'disconnected' && !window.confirm('Disconnect from ' + c.name + ' and close its window?')) return;
  api('removeconn', { cid });
}

function closeWin(c, w) {
  if (w.key === '*') closeServer(c.id);
  else api('closewin', { cid: c.id, key: w.key });
}

// What an entry shows: an entry drawn for the same window objects with the same signature is kept.
const drawnFrom = new WeakMap(); // entry -> {c, w, sig}
function signature(c, w) {
  const server = w.key === '*';
  return [w.key, w.type, w.name, isActive(c.id, w.key), !!w.hl, w.unread, !!w.joined, w.users?.length ?? 0, treeTip(c, w), server ? c.state + serverSub(c) : ''].join('\x01');
}

function keptNode(c, w, old) {
  const from = old && drawnFrom.get(old);
  const sig = signature(c, w);
  return from && from.c === c && from.w === w && from.sig === sig ? old : treeNode(c, w, sig);
}

export function treeNode(c, w, sig = signature(c, w)) {
  const server = w.key === '*';
  const n = el('div', 'tnode t-' + (server ? 'server' : w.type));
  drawnFrom.set(n, { c, w, sig });
  n.dataset.cid = c.id;
  n.dataset.key = w.key;
  const active = isActive(c.id, w.key);
  if (active) n.classList.add('active');
  if (w.hl) n.classList.add('hl');
  else if (w.unread > 0) n.classList.add('unread');
  if (w.type === 'channel' && !w.joined) n.classList.add('parted');
  n.title = treeTip(c, w);

  const label = el('span', 'tlabel');
  label.append(el('span', 'tname', treeLabel(c, w)));
  if (server) label.append(el('span', 'tsub', serverSub(c)));
  else if (w.type === 'dcc') label.append(el('span', 'tsub', w.joined ? 'direct chat' : 'chat ended'));
  n.append(winIcon(c, w), label);

  if (w.type === 'channel' && w.users.length && !(w.unread > 0)) n.append(el('span', 'tcount', String(w.users.length)));
  if (w.unread > 0 && !active) n.append(el('span', 'badge', badgeText(w.unread)));
  const close = el('span', 'tclose');
  close.title = closeTip(w);
  close.append(svgIcon('ic-x'));
  close.addEventListener('click', (e) => {
    e.stopPropagation();
    closeWin(c, w);
  });
  n.append(close);

  n.addEventListener('click', () => setActive(c.id, w.key));
  n.addEventListener('contextmenu', (e) => windowPopup(e, c, w));
  n.addEventListener('mousedown', (e) => {
    // A left press keeps the focus in the input box: giving it back after the switch would
    // force a layout before the frame.
    if (e.button === 0) return e.preventDefault();
    if (e.button !== 1) return;
    e.preventDefault(); // no autoscroll
    if (!server) api('closewin', { cid: c.id, key: w.key });
  });
  return n;
}

function friendMenu(e, c, nick) {
  const status = (text) => api('input', { cid: c.id, key: '*', text });
  showMenu(e, [
    { title: nick },
    { sep: true },
    { label: 'Private message', action: () => openFriend(c, nick) },
    { label: 'Whois', action: () => status('/whois ' + nick) },
    { label: 'Remove from friends', action: () => status('/notify -r ' + nick) },
  ]);
}

function openFriend(c, nick) {
  const key = ircLower(nick);
  if (c.windows.has(key)) setActive(c.id, key);
  else api('input', { cid: c.id, key: '*', text: '/query ' + nick });
}

function friendsSection(c, out) {
  const folded = !!settings().friendsCollapsed;
  const head = el('div', 'fhead' + (folded ? ' closed' : ''));
  head.dataset.cid = c.id;
  head.title = folded ? 'Show friends' : 'Hide friends';
  head.append(svgIcon('ic-chev', 'chev'), el('span', 'ftitle', 'Friends'), el('span', 'fcount', String(c.online.length)));
  head.addEventListener('click', () => saveSettings({ friendsCollapsed: !folded }));
  out.push(head);
  if (folded) return;
  const nicks = [...c.online].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase()));
  for (const nick of nicks) {
    const n = el('div', 'tnode t-friend');
    n.dataset.cid = c.id;
    n.dataset.nick = nick;
    if (isActive(c.id, ircLower(nick))) n.classList.add('active');
    n.title = 'Chat privately with ' + nick;
    const icon = el('span', 'ticon');
    const a = avatarEl(nick, 'small');
    a.append(el('span', 'fdot'));
    icon.append(a);
    const label = el('span', 'tlabel');
    label.append(el('span', 'tname', nick), el('span', 'tsub fonline', 'online'));
    n.append(icon, label);
    n.addEventListener('click', () => openFriend(c, nick));
    n.addEventListener('contextmenu', (e) => friendMenu(e, c, nick));
    out.push(n);
  }
}

// The drawn node of each window, to update one entry without redrawing the list.
const nodes = new Map();
const nodeKey = (cid, key) => cid + '\n' + key;

// Entries whose window did not change are kept in place: a burst of new windows inserts their
// entries instead of laying out the whole list again.
export function renderTree() {
  treeQueued = false;
  const was = new Map(nodes);
  nodes.clear();
  shown = S.active && { ...S.active };
  const list = E.treelist;
  if (!S.order.length) {
    const empty = el('div', 'tnode empty', 'No servers — File › Connect');
    empty.addEventListener('click', () => openPage('servers'));
    list.replaceChildren(empty);
    renderSwitchbar();
    return;
  }
  const want = [];
  let last = null;
  for (const { c, w } of allWinsOrdered()) {
    if (last && last !== c && last.online.length) friendsSection(last, want);
    last = c;
    const k = nodeKey(c.id, w.key);
    const n = keptNode(c, w, was.get(k));
    nodes.set(k, n);
    want.push(n);
  }
  if (last?.online.length) friendsSection(last, want);
  placeChildren(list, want);
  renderSwitchbar();
}

// Makes `want` the list's children, moving as few as it can.
function placeChildren(list, want) {
  const keep = new Set(want);
  for (const n of [...list.children]) if (!keep.has(n)) n.remove();
  let at = list.firstElementChild;
  for (const n of want) {
    if (n === at) at = at.nextElementSibling;
    else list.insertBefore(n, at);
  }
}

// Changes to the list are drawn once a frame, however many came in it (a thousand new windows).
let treeQueued = false;
export function queueTree() {
  if (treeQueued) return;
  treeQueued = true;
  requestAnimationFrame(() => treeQueued && renderTree());
}

// A line or a member change touches one entry (unread count, highlight, member count).
function redrawNode({ cid, key }) {
  const old = nodes.get(nodeKey(cid, key));
  const c = S.conns.get(cid);
  const w = c?.windows.get(key);
  if (!old || !w || treeQueued) return queueTree();
  const n = keptNode(c, w, old);
  if (n === old) return;
  nodes.set(nodeKey(cid, key), n);
  old.replaceWith(n);
}

// Lines arriving in background windows: each entry is redrawn once a frame, not once a line.
const dirty = new Map(); // nodeKey -> {cid, key}
function queueNode(ev) {
  if (treeQueued) return;
  if (!dirty.size) {
    requestAnimationFrame(() => {
      const all = [...dirty.values()];
      dirty.clear();
      for (const d of all) redrawNode(d);
    });
  }
  dirty.set(nodeKey(ev.cid, ev.key), { cid: ev.cid, key: ev.key });
}

// A switch redraws two entries: the window left and the one shown (its unread count goes). A
// friend's entry is marked while their private window is shown: with friends listed, all redraw.
let shown = null; // the window drawn as active
export function markActive() {
  const was = shown;
  shown = S.active && { ...S.active };
  const friends = (s) => s && S.conns.get(s.cid)?.online.length;
  if (friends(was) || friends(shown)) return queueTree();
  if (was) redrawNode(was);
  if (shown) redrawNode(shown);
}

// The switchbar region stays hidden: window switching goes by the tree's order.
export function renderSwitchbar() {
  E.switchbar?.classList.add('hidden');
}

// Below 170 px the tree drops member counts and second lines; below 120 px only icons remain.
export function treeWidthClasses(width) {
  return { narrow: width > 0 && width < 170, icons: width > 0 && width < 120 };
}

export function wireTree() {
  const tree = E.tree;
  new ResizeObserver(() => {
    const { narrow, icons } = treeWidthClasses(tree.getBoundingClientRect().width);
    tree.classList.toggle('narrow', narrow);
    tree.classList.toggle('icons', icons);
  }).observe(tree);
  E.treeadd.addEventListener('click', () => openPage('servers'));
  for (const type of ['windows', 'conn', 'settings']) on(type, queueTree);
  // A member count changes in place; anything else about the entry redraws it.
  on('members', (ev) => {
    const node = nodes.get(nodeKey(ev.cid, ev.key));
    const count = node?.querySelector('.tcount');
    const w = S.conns.get(ev.cid)?.windows.get(ev.key);
    if (count && w?.users.length && !treeQueued) count.textContent = String(w.users.length);
    else queueNode(ev);
  });
  on('line', (ev) => {
    if (!ev.active) queueNode(ev);
  });
}
