// A channel's member list as the change from the list before, and that change applied: the event
// stream's worker sends a big channel's joins and parts this way instead of the whole list each
// time. A member is [nick, prefix, host] and, when known, {account, away}; a nick names one member.

export function membersByNick(users) {
  const m = new Map();
  for (const u of Array.isArray(users) ? users : []) if (Array.isArray(u) && typeof u[0] === 'string') m.set(u[0], u);
  return m;
}

const sameState = (a, b) => (a?.away === true) === (b?.away === true) && (a?.account ?? '') === (b?.account ?? '');

// Members new or changed in `next`, and nicks gone from it.
export function diffMembers(prev, next) {
  const add = [];
  const del = [];
  for (const [nick, u] of next) {
    const p = prev.get(nick);
    if (!p || p[1] !== u[1] || p[2] !== u[2] || !sameState(p[3], u[3])) add.push(u);
  }
  for (const nick of prev.keys()) if (!next.has(nick)) del.push(nick);
  return { add, del };
}

// Applies a change to `users` in place; their order is not kept (a gone member's place takes the
// last one). `index` maps each nick to its place and is kept up to date.
export function applyDiff(users, index, add, del) {
  for (const nick of del) {
    const i = index.get(nick);
    if (i === undefined) continue;
    const last = users.pop();
    index.delete(nick);
    if (i < users.length) {
      users[i] = last;
      index.set(last[0], i);
    }
  }
  for (const u of add) {
    if (!Array.isArray(u) || typeof u[0] !== 'string') continue;
    const i = index.get(u[0]);
    if (i === undefined) {
      index.set(u[0], users.length);
      users.push(u);
    } else {
      users[i] = u;
    }
  }
}

export const indexOf = (users) => new Map(users.map((u, i) => [u[0], i]));
