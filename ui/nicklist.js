// The nick list of the active channel: head count, filter, groups, rows, the own-nick footer,
// and the mouse on them. A press on a nick never takes the focus from the input box.
import { S, settings, activeConn, activeWin, isActive } from './state.js';
import { ircLower } from './names.js';
import { el, svgIcon } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { saveSettings, selectNick } from './changes.js';
import { sendInput } from './send.js';
import { openPopup } from './ctx_menu.js';
import { avatarEl } from './avatar.js';
import {
  ROLE_ICON, rankOf, roleOf, groupName, roleWord, filterUsers, shouldGroup, groupUsers, opCount, opsText, nickTip, isAway,
} from './nick_rules.js';
import { MemberList } from './member_list.js';

// Prefix characters whose group is folded, for every channel ('' is the members' group).
export const collapsedGroups = new Set();

const filterText = () => E.nickfilter.value.trim().toLowerCase();

function nickRow(u, compact, me) {
  const rank = rankOf(u);
  const role = roleOf(rank);
  const row = el('div', 'nick r-' + role);
  if (me) row.classList.add('me');
  if (isAway(u)) row.classList.add('away');
  if (u[0] === S.selNick) row.classList.add('sel');
  row.dataset.nick = u[0];
  row.title = nickTip(u);
  if (compact) row.append(el('span', 'npfx', rank));
  else row.append(avatarEl(u[0]));
  row.append(el('span', 'nname', u[0]));
  if (!compact && role !== 'member') row.append(svgIcon(ROLE_ICON[role], 'nrole'));
  return row;
}

function groupHead(rank, count) {
  const role = roleOf(rank);
  const h = el('div', 'ngroup g-' + role);
  if (collapsedGroups.has(rank)) h.classList.add('closed');
  h.dataset.rank = rank;
  h.append(svgIcon('ic-chev', 'chev'), svgIcon(ROLE_ICON[role], 'nrole'), el('span', 'gname', groupName(rank)), el('span', 'gcount', String(count)));
  return h;
}

function renderFooter(c, w, users) {
  const foot = E.mefoot;
  foot.replaceChildren();
  foot.title = '';
  const mine = ircLower(c.nick);
  const me = users.find((u) => ircLower(u[0]) === mine);
  if (!me) return;
  const rank = rankOf(me);
  const text = el('span', 'metext');
  text.append(el('b', null, me[0]), el('span', 'merole r-' + roleOf(rank), roleWord(rank)));
  foot.append(avatarEl(me[0]), text);
  foot.title = `You are ${me[0]} in ${w.name}`;
}

function renderHead(users) {
  const head = E.nickcount;
  head.replaceChildren(el('span', 'gdot'), el('b', null, String(users.length)), ' online · ' + opsText(opCount(users)));
}

// Each channel's members in list order, kept between changes.
const kept = new WeakMap();

// A long list draws only the rows around what is in view, between two spacers; the rows' heights
// are measured once per layout. Short lists (up to WHOLE items) are drawn whole.
const WHOLE = 300;
const OVERSCAN = 60;
const list = { win: null, look: '', scrollTop: 0, viewH: 0, items: [], compact: false, mine: '', tops: null, from: 0, to: 0, rowH: 24, roleH: 24, headH: 24, measured: '' };

const itemEl = (it) => (it.u ? nickRow(it.u, list.compact, ircLower(it.u[0]) === list.mine) : groupHead(it.rank, it.count));

// The rows drawn, by what they show (a member's record, a group head's rank and count): a redraw
// keeps the rows still wanted and adds or removes only the others.
let drawnRows = new Map();
// Each channel's rows, kept for when it is shown again, with the look they were drawn in.
const rowsOf = new WeakMap();
const rowKey = (it) => (it.u ? it.u : `${it.rank}\n${it.count}\n${collapsedGroups.has(it.rank)}`);
const spacers = [null, null];

function measure() {
  // Read from the settings, not the computed style, which would force a style pass.
  const key = list.compact + ' ' + settings().fontSize;
  if (list.measured === key) return;
  const box = E.nicklist;
  // A member's row, a ranked member's row (its avatar has a ring) and a group head.
  const probe = [itemEl({ u: ['Wy', '', ''] }), itemEl({ u: ['Wy', '@', ''] }), itemEl({ rank: '', count: 1 })];
  box.append(...probe);
  const h = probe.map((e) => e.getBoundingClientRect().height);
  probe.forEach((e) => e.remove());
  if (!h[0]) return; // not laid out (the panel is hidden): guessed now, measured when next shown
  [list.rowH, list.roleH, list.headH] = h;
  list.measured = key;
}

function layoutItems() {
  const n = list.items.length;
  const tops = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) {
    const u = list.items[i].u;
    tops[i + 1] = tops[i] + (!u ? list.headH : roleOf(rankOf(u)) === 'member' ? list.rowH : list.roleH);
  }
  list.tops = tops;
}

// The item at a vertical offset of the list.
function itemAt(y) {
  const t = list.tops;
  let lo = 0;
  let hi = list.items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (t[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function spacer(i, h) {
  const d = (spacers[i] ??= el('div', 'nspacer'));
  if (d.style.height !== h + 'px') d.style.height = h + 'px';
  return d;
}

// Makes the list's children exactly `want`, moving nothing that stays.
function reconcile(box, want) {
  const keep = new Set(want);
  for (let c = box.firstChild; c; ) {
    const next = c.nextSibling;
    if (!keep.has(c)) c.remove();
    c = next;
  }
  let cur = box.firstChild;
  for (const e of want) {
    if (cur === e) cur = cur.nextSibling;
    else box.insertBefore(e, cur);
  }
}

// Draws the rows in view (all of them for a short list); `force` redraws even an unchanged range.
function drawRows(force) {
  const box = E.nicklist;
  const n = list.items.length;
  let from = 0;
  let to = n;
  if (n > WHOLE && list.tops) {
    // The list's place and height as last seen by its scroll and resize handlers: reading them
    // here would force a layout in the middle of a switch.
    const viewH = list.viewH || window.innerHeight;
    from = Math.max(0, itemAt(list.scrollTop) - OVERSCAN);
    to = Math.min(n, itemAt(list.scrollTop + viewH) + OVERSCAN + 1);
  }
  if (!force && from === list.from && to === list.to) return;
  list.from = from;
  list.to = to;
  const want = [];
  const rows = new Map();
  if (n > WHOLE) want.push(spacer(0, list.tops[from]));
  for (let i = from; i < to; i++) {
    const it = list.items[i];
    const key = rowKey(it);
    let row = drawnRows.get(key);
    if (!row) row = itemEl(it);
    else if (it.u) row.classList.toggle('sel', it.u[0] === S.selNick); // chosen while not drawn
    rows.set(key, row);
    want.push(row);
  }
  if (n > WHOLE) want.push(spacer(1, list.tops[n] - list.tops[to]));
  drawnRows = rows;
  reconcile(box, want);
}

export function renderNicks() {
  nicksQueued = false;
  const box = E.nicklist;
  const compact = settings().nickAvatars === false;
  E.nicks.classList.toggle('compact', compact);
  const c = activeConn();
  const w = activeWin();
  list.items = [];
  const mine = c ? ircLower(c.nick) : '';
  // Rows drawn for another window or look are not reused.
  const look = compact + '\n' + mine;
  if (list.win !== w) {
    if (list.win) rowsOf.set(list.win, { look: list.look, rows: drawnRows });
    const old = w && rowsOf.get(w);
    drawnRows = old?.look === look ? old.rows : new Map();
    // A channel's list starts at its top.
    if (list.scrollTop) E.nicklist.scrollTop = 0;
    list.scrollTop = 0;
  } else if (list.look !== look) {
    drawnRows = new Map();
  }
  list.look = look;
  list.win = w;
  list.compact = compact;
  list.mine = mine;
  if (!c || !w || w.type !== 'channel') {
    drawnRows = new Map();
    box.replaceChildren();
    E.nickcount.replaceChildren();
    E.mefoot.replaceChildren();
    return;
  }
  let members = kept.get(w);
  if (!members) kept.set(w, (members = new MemberList()));
  const prefix = typeof c.prefix === 'string' && c.prefix ? c.prefix : '~&@%+';
  const users = members.sorted && members.prefix === prefix ? members.sorted : members.reset(w.users, prefix);
  renderFooter(c, w, users);
  renderHead(users);
  const text = filterText();
  const shown = filterUsers(users, text);
  if (text && !shown.length) {
    drawnRows = new Map();
    box.replaceChildren(el('div', 'nomatch', `No one matches "${E.nickfilter.value.trim()}"`));
    return;
  }
  const items = [];
  if (shouldGroup(users, text)) {
    for (const g of groupUsers(shown)) {
      items.push({ rank: g.rank, count: g.users.length });
      if (!collapsedGroups.has(g.rank)) for (const u of g.users) items.push({ u });
    }
  } else {
    for (const u of shown) items.push({ u });
  }
  list.items = items;
  if (items.length > WHOLE) {
    measure();
    layoutItems();
  }
  drawRows(true);
}

// The first change in a frame redraws at once; the rest of a burst (joins and parts in a big
// channel) redraw once more, in the next frame.
let nicksQueued = false;
let drewThisFrame = false;
function queueNicks() {
  if (nicksQueued) return;
  if (!drewThisFrame) {
    drewThisFrame = true;
    requestAnimationFrame(() => (drewThisFrame = false));
    renderNicks();
    return;
  }
  nicksQueued = true;
  requestAnimationFrame(() => nicksQueued && renderNicks());
}

function markSelected({ nick }) {
  for (const row of E.nicklist.querySelectorAll('.nick')) row.classList.toggle('sel', row.dataset.nick === nick);
}

// Called after layout: the height read here costs nothing.
function noteHeight() {
  list.viewH = E.nicklist.clientHeight;
  if (list.items.length > WHOLE) drawRows(false);
}

let scrollQueued = false;
function onListScroll() {
  list.scrollTop = E.nicklist.scrollTop;
  if (scrollQueued || list.items.length <= WHOLE) return;
  scrollQueued = true;
  requestAnimationFrame(() => {
    scrollQueued = false;
    drawRows(false);
  });
}

const rowOf = (e) => e.target.closest?.('#nicklist .nick');

function endFilter() {
  E.nickfilter.value = '';
  renderNicks();
  E.input.focus();
}

export function wireNicks() {
  const list = E.nicklist;
  list.addEventListener('scroll', onListScroll, { passive: true });
  new ResizeObserver(noteHeight).observe(list);
  list.addEventListener('mousedown', (e) => {
    if (e.button === 0 && (rowOf(e) || e.target.closest('.ngroup'))) e.preventDefault();
  });
  list.addEventListener('click', (e) => {
    const head = e.target.closest('.ngroup');
    if (head) {
      const rank = head.dataset.rank;
      if (!collapsedGroups.delete(rank)) collapsedGroups.add(rank);
      renderNicks();
      return;
    }
    const row = rowOf(e);
    if (!row) return;
    selectNick(row.dataset.nick);
    E.input.focus();
  });
  list.addEventListener('dblclick', (e) => {
    const row = rowOf(e);
    if (row) sendInput('/query ' + row.dataset.nick);
  });
  list.addEventListener('contextmenu', (e) => {
    const row = rowOf(e);
    if (!row) return;
    const nick = row.dataset.nick;
    selectNick(nick);
    const w = activeWin();
    const chan = w?.type === 'channel' ? w.name : '';
    openPopup(e, 'nicklist', nick, { cid: activeConn().id, key: w.key, args: [nick], nick, chan, target: w.name });
  });
  E.nickmode.addEventListener('click', () => saveSettings({ nickAvatars: settings().nickAvatars === false }));
  const filter = E.nickfilter;
  filter.addEventListener('input', renderNicks);
  filter.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      endFilter();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const first = list.querySelector('.nick');
      if (first) selectNick(first.dataset.nick);
      endFilter();
    }
  });
  on('members', ({ cid, key, add, del }) => {
    // A change keeps a sorted list in order; a whole list is sorted when next drawn.
    const w = S.conns.get(cid)?.windows.get(key);
    const members = w && kept.get(w);
    if (members) {
      if (add) members.apply(add, del);
      else members.sorted = null;
    }
    if (isActive(cid, key)) queueNicks();
  });
  on('settings', () => {
    drawnRows = new Map();
    renderNicks();
  });
  on('nick', markSelected);
}
