// The nick list's rules, without the DOM: member roles, order, grouping and the texts they give.
// A member is [nick, prefix characters, host]; its first prefix character is its rank.

export const ROLE = Object.freeze({ '~': 'owner', '&': 'admin', '@': 'op', '%': 'halfop', '+': 'voice' });
export const GROUP_NAMES = Object.freeze({ '~': 'Owners', '&': 'Admins', '@': 'Operators', '%': 'Half-ops', '+': 'Voiced', '': 'Members' });
export const ROLE_ICON = Object.freeze({ owner: 'ic-crown', admin: 'ic-gem', op: 'ic-shield', halfop: 'ic-halfshield', voice: 'ic-mic', member: 'ic-users' });
const OP_RANKS = '~&@';

export const rankOf = (u) => (typeof u[1] === 'string' && u[1] ? u[1][0] : '');
export const roleOf = (rank) => (Object.hasOwn(ROLE, rank) ? ROLE[rank] : 'member');
// An unlisted prefix character names its own group.
export const groupName = (rank) => (Object.hasOwn(GROUP_NAMES, rank) ? GROUP_NAMES[rank] : rank);
// "Operators" -> "Operator"; "Member" for no or an unlisted prefix.
export const roleTitle = (rank) => (Object.hasOwn(GROUP_NAMES, rank) ? GROUP_NAMES[rank].replace(/s$/, '') : 'Member');
// The own-nick footer's word: "operator", "voiced", "member", ...
export const roleWord = (rank) => roleTitle(rank).toLowerCase();

// Natural order, letter case and accents ignored: user2 < User10 < Ünder.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
export const naturalCompare = (a, b) => collator.compare(a, b);

// Position of a rank in the server's prefix string: listed ranks first in that order, then
// characters the server did not list, then members without prefix.
function rankPos(rank, prefix) {
  if (!rank) return prefix.length + 1;
  const i = prefix.indexOf(rank);
  return i < 0 ? prefix.length : i;
}

export function sortUsers(users, prefix) {
  const p = typeof prefix === 'string' && prefix ? prefix : '~&@%+';
  return [...users].sort((a, b) => rankPos(rankOf(a), p) - rankPos(rankOf(b), p) || naturalCompare(a[0], b[0]));
}

// The members of a channel window in nick-list order.
export const sortedUsers = (c, w) => sortUsers(w?.users || [], c?.prefix);

// Members whose nick or host contains the filter text (already trimmed and lower-cased).
export function filterUsers(users, text) {
  if (!text) return users;
  return users.filter((u) => u[0].toLowerCase().includes(text) || String(u[2] ?? '').toLowerCase().includes(text));
}

// Groups only help in a longer list or a mixed one, and never while filtering.
export function shouldGroup(users, filterText) {
  if (filterText) return false;
  if (users.length > 8) return true;
  const ranks = new Set(users.map(rankOf));
  return ranks.size > 1;
}

// [{rank, users}] in list order; users must already be sorted.
export function groupUsers(users) {
  const groups = [];
  for (const u of users) {
    const rank = rankOf(u);
    if (!groups.length || groups[groups.length - 1].rank !== rank) groups.push({ rank, users: [] });
    groups[groups.length - 1].users.push(u);
  }
  return groups;
}

export function opCount(users) {
  return users.filter((u) => {
    const r = rankOf(u);
    return r !== '' && OP_RANKS.includes(r);
  }).length;
}

export const opsText = (n) => n + (n === 1 ? ' op' : ' ops');

// A member's fourth element, when the server told us: {away: true, account: 'name'}.
const extra = (u) => (u[3] && typeof u[3] === 'object' ? u[3] : {});
export const isAway = (u) => extra(u).away === true;

// The row's tooltip: nick (and host), role, away and account when known, and what the mouse does.
export function nickTip(u) {
  const host = typeof u[2] === 'string' && u[2] ? `  (${u[2]})` : '';
  const { account } = extra(u);
  const state = [isAway(u) ? 'Away' : '', typeof account === 'string' && account ? `Logged in as ${account}` : '']
    .filter(Boolean)
    .map((s) => s + '\n')
    .join('');
  return `${u[0]}${host}\n${roleTitle(rankOf(u))}\n${state}Click then Tab to mention · double-click to chat privately`;
}
