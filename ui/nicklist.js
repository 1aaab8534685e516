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
  ROLE_ICON, rankOf, roleOf, groupName, roleWord, sortedUsers, filterUsers, shouldGroup, groupUsers, opCount, opsText, nickTip,
} from './nick_rules.js';

// Prefix characters whose group is folded, for every channel ('' is the members' group).
export const collapsedGroups = new Set();

const filterText = () => E.nickfilter.value.trim().toLowerCase();

function nickRow(u, compact, me) {
  const rank = rankOf(u);
  const role = roleOf(rank);
  const row = el('div', 'nick r-' + role);
  if (me) row.classList.add('me');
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

export function renderNicks() {
  const list = E.nicklist;
  const compact = settings().nickAvatars === false;
  list.replaceChildren();
  E.nicks.classList.toggle('compact', compact);
  const c = activeConn();
  const w = activeWin();
  if (!c || !w || w.type !== 'channel') {
    E.nickcount.replaceChildren();
    E.mefoot.replaceChildren();
    return;
  }
  const users = sortedUsers(c, w);
  renderFooter(c, w, users);
  renderHead(users);
  const text = filterText();
  const shown = filterUsers(users, text);
  const mine = ircLower(c.nick);
  const frag = document.createDocumentFragment();
  if (text && !shown.length) {
    frag.append(el('div', 'nomatch', `No one matches "${E.nickfilter.value.trim()}"`));
  } else if (shouldGroup(users, text)) {
    for (const g of groupUsers(shown)) {
      frag.append(groupHead(g.rank, g.users.length));
      if (collapsedGroups.has(g.rank)) continue;
      for (const u of g.users) frag.append(nickRow(u, compact, ircLower(u[0]) === mine));
    }
  } else {
    for (const u of shown) frag.append(nickRow(u, compact, ircLower(u[0]) === mine));
  }
  list.append(frag);
}

function markSelected({ nick }) {
  for (const row of E.nicklist.querySelectorAll('.nick')) row.classList.toggle('sel', row.dataset.nick === nick);
}

const rowOf = (e) => e.target.closest?.('#nicklist .nick');

function endFilter() {
  E.nickfilter.value = '';
  renderNicks();
  E.input.focus();
}

export function wireNicks() {
  const list = E.nicklist;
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
  on('members', ({ cid, key }) => {
    if (isActive(cid, key)) renderNicks();
  });
  on('settings', renderNicks);
  on('nick', markSelected);
}
