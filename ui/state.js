// The page's mirror of the backend: connections, windows and lines, and the rules for an
// arriving line. No DOM here.
import { ircLower } from './names.js';

export const MAX_DOM_LINES = 1200;
export const MAX_LINES = 1500; // per window in memory; an overflow drops the oldest TRIM_LINES
export const TRIM_LINES = 300;
export const MAX_MENTIONS = 300;
export const PRODUCT_URL = 'https://vesk.fernwick.net/';

// Maps, not plain objects: keys come from IRC ("__proto__" is a valid nick).
export const S = {
  conns: new Map(),
  order: [],
  active: null,
  // When the user last picked a window, and when the event being handled reached the page: a
  // focus the process asked for before that pick, handled after it, does not undo it.
  pickedAt: -Infinity,
  eventAt: null,
  cfg: null,
  version: '',
  url: PRODUCT_URL,
  dataDir: '',
  history: new Map(),
  mentions: [],
  search: '', // the active window's search, '' for none
  selNick: '', // the nick last clicked or completed
  list: { cid: null, items: [], sort: 'users', dir: -1, sel: null },
  dcc: new Map(),
  bans: null, // the last ban list: {cid, chan, items}
};

export const settings = () => (S.cfg && S.cfg.settings) || {};
export const activeConn = () => (S.active && S.conns.get(S.active.cid)) || null;
export const activeWin = () => activeConn()?.windows.get(S.active.key) || null;
export const isActive = (cid, key) => !!S.active && S.active.cid === cid && S.active.key === key;

const str = (v, d = '') => (typeof v === 'string' ? v : d);

export function mkWin(info) {
  return {
    key: str(info.key),
    name: str(info.name),
    type: str(info.type, 'status'),
    topic: str(info.topic),
    modes: str(info.modes),
    joined: !!info.joined,
    users: [],
    lines: [],
    lastId: 0,
    unread: 0,
    hl: false,
  };
}

// Copies what the connection-info record says, with the defaults for what it lacks.
export function updConn(c, info) {
  c.name = str(info.name);
  c.netId = str(info.netId);
  c.host = str(info.host);
  c.port = Number(info.port) || 0;
  c.tls = !!info.tls;
  c.nick = str(info.nick);
  c.state = str(info.state, 'disconnected');
  c.lag = Number(info.lag) || 0;
  c.away = !!info.away;
  c.prefix = str(info.prefix) || '~&@%+';
  c.chantypes = str(info.chantypes) || '#&';
  c.online = Array.isArray(info.online) ? info.online.filter((n) => typeof n === 'string') : [];
  c.chathistory = !!info.chathistory; // the server can send earlier lines ("load older")
  const st = c.windows.get('*');
  if (st) st.name = c.name;
}

// A full connection record (snapshot or connadd) becomes a connection with its windows.
export function addConn(info) {
  const c = { id: str(info.id), windows: new Map() };
  updConn(c, info);
  for (const wi of Array.isArray(info.windows) ? info.windows : []) {
    const w = mkWin(wi);
    if (Array.isArray(wi.users)) w.users = wi.users;
    if (wi.usersVer != null) w.usersVer = wi.usersVer; // numbered by the stream's worker
    if (Array.isArray(wi.lines)) {
      w.lines = wi.lines.slice(-MAX_LINES);
      for (const l of w.lines) w.lastId = Math.max(w.lastId, Number(l.id) || 0);
    }
    c.windows.set(w.key, w);
  }
  if (!c.windows.has('*')) c.windows.set('*', mkWin({ key: '*', name: c.name, type: 'status' }));
  // Lines still waiting for the connection's pace when the page (re)loaded.
  const queued = info.queued && typeof info.queued === 'object' ? info.queued : {};
  for (const [key, n] of Object.entries(queued)) {
    const w = c.windows.get(key);
    if (w) w.waiting = Math.max(0, Number(n) || 0);
  }
  S.conns.set(c.id, c);
  if (!S.order.includes(c.id)) S.order.push(c.id);
  return c;
}

// Appends a line unless it is a repeat (ids only grow); trims the window. False for a repeat.
export function pushLine(w, line) {
  const id = Number(line.id) || 0;
  if (id <= w.lastId) return false;
  w.lastId = id;
  w.lines.push(line);
  if (w.lines.length > MAX_LINES) w.lines.splice(0, TRIM_LINES);
  return true;
}

const MESSAGE_KINDS = new Set(['msg', 'action', 'notice']);
export const isMessage = (line) => MESSAGE_KINDS.has(line.kind);

// A line for a window that is not on screen: unread count and highlight flag.
export function noteUnseen(w, line) {
  if ((isMessage(line) && !line.self) || (w.type === 'status' && line.kind === 'error')) w.unread++;
  if (line.hl && !line.self) w.hl = true;
}

// Records a highlighted message as a mention; returns the entry, or null for other lines.
export function addMention(c, w, line) {
  if (!line.hl || line.self || !isMessage(line)) return null;
  const where = (w.type === 'query' ? 'Private: ' : '') + w.name + ' · ' + c.name;
  const entry = { cid: c.id, key: w.key, where, line };
  S.mentions.push(entry);
  if (S.mentions.length > MAX_MENTIONS) S.mentions.splice(0, S.mentions.length - MAX_MENTIONS);
  return entry;
}

const TYPE_RANK = { channel: 0, query: 1, dcc: 2 };
const byName = (a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase());

// Every window of a connection but its status window: channels, then queries, then direct chats.
export function sortedWins(c) {
  return [...c.windows.values()]
    .filter((w) => w.key !== '*')
    .sort((a, b) => (TYPE_RANK[a.type] ?? 3) - (TYPE_RANK[b.type] ?? 3) || byName(a, b));
}

// The one window order of tree, switchbar and keyboard cycling: [{c, w}].
export function allWinsOrdered() {
  const out = [];
  for (const cid of S.order) {
    const c = S.conns.get(cid);
    if (!c) continue;
    const st = c.windows.get('*');
    if (st) out.push({ c, w: st });
    for (const w of sortedWins(c)) out.push({ c, w });
  }
  return out;
}

// The window of a connection named `name` (any IRC case).
export const findWin = (c, name) => c.windows.get(ircLower(name)) || null;
