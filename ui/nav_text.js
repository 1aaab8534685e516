// The words of the tree, the connection indicator, the lag meter, the title and the typing line.
// No DOM here: connections and windows are the page's plain records.

const where = (c) => `${c.host}:${c.port}`;
const ssl = (c) => (c.tls ? ' (SSL)' : '');

export function lagText(ms) {
  return ms < 1000 ? `${ms} ms` : `${(ms / 1000).toFixed(1)} s`;
}

export function lagClass(ms) {
  return ms < 300 ? 'good' : ms < 1000 ? 'ok' : 'bad';
}

export const lagTip = (ms) => `Lag (time for the server to answer): ${ms} ms`;

// The lag meter shows only while connected and measured.
export const lagShown = (c) => !!c && c.state === 'connected' && c.lag > 0;

export function statusText(c) {
  if (!c) return 'Not connected';
  if (c.state === 'connected') return `${c.name} · ${c.nick}${c.away ? ' (away)' : ''}`;
  return `${c.name} · ${c.state === 'connecting' ? 'connecting…' : 'not connected'}`;
}

export function statusTip(c) {
  if (!c) return 'Connection';
  return c.state === 'connected' ? `Connected to ${where(c)}${ssl(c)} as ${c.nick}` : c.name;
}

export function titleFor(c, w) {
  if (!c || !w) return 'Vesk - Fernwick Internet Relay Chat';
  return `Vesk - [${c.name}] ${w.key === '*' ? 'Status' : w.name}`;
}

// The server entry's second line.
export function serverSub(c) {
  if (c.state === 'connected') return c.nick + (c.away ? ' · away' : '');
  return c.state === 'connecting' ? 'connecting…' : 'not connected';
}

// A direct chat's window name is its peer's nick behind one marker character.
export const dccNick = (w) => w.name.slice(1);

export function treeLabel(c, w) {
  if (w.key === '*') return c.name;
  if (w.type === 'channel') return w.name.replace(/^#/, '');
  if (w.type === 'dcc') return dccNick(w);
  return w.name;
}

export function treeTip(c, w) {
  if (w.key === '*') return `${c.name} — ${where(c)}${ssl(c)}`;
  if (w.type === 'channel') return w.name + (w.joined ? ` · ${w.users.length} users` : ' (not joined)');
  return 'Private chat with ' + w.name;
}

export function closeTip(w) {
  if (w.key === '*') return 'Close this server window';
  if (w.type === 'channel') return 'Leave ' + w.name;
  return 'Close';
}

export const badgeText = (n) => (n > 99 ? '99+' : String(n));

export function topicStateText(c) {
  if (c.state === 'connected') return `Connected to ${where(c)}${ssl(c)} as ${c.nick}`;
  if (c.state === 'connecting') return `Connecting to ${where(c)}…`;
  return `Not connected · ${where(c)} — type /server or right-click the server to connect`;
}

// The typing line for a window's typing entries ({nick, state}): the names to show, in bold,
// and the words after them; `several` replaces both; `paused` when nobody is actively typing.
export function typingLine(entries) {
  const active = entries.filter((e) => e.state === 'active');
  const names = (active.length ? active : entries).map((e) => e.nick);
  const paused = active.length === 0;
  if (names.length > 3) return { several: 'Several people are typing…', names: [], tail: '', paused };
  const one = names.length === 1;
  const tail = paused ? (one ? ' has stopped typing' : ' have stopped typing') : one ? ' is typing…' : ' are typing…';
  return { several: '', names, tail, paused };
}

// The separators between names: "A", "A and B", "A, B and C".
export const nameJoiner = (i, count) => (i === 0 ? '' : i === count - 1 ? ' and ' : ', ');
