// The event stream: every event type the process sends, applied to the page's state and
// announced on the bus (docs/page.md lists the bus events). No DOM here: the views subscribe.
import { S, addConn, updConn, mkWin, pushLine, noteUnseen, addMention, isActive, MAX_LINES } from './state.js';
import { ircLower } from './names.js';
import { token } from './api.js';
import { emit } from './bus.js';
import { setActive, clearActive, syncTheme } from './changes.js';
import { onTyping, stopTyping } from './typing_state.js';
import { applyDiff, indexOf } from './member_diff.js';

const conn = (cid) => S.conns.get(cid);
// A focus the process asked for: not when the user picked a window after the request arrived.
const mayFocus = () => S.eventAt === null || S.pickedAt <= S.eventAt;
const win = (cid, key) => conn(cid)?.windows.get(key);
const byId = (items) => new Map((Array.isArray(items) ? items : []).filter((d) => d && d.id != null).map((d) => [String(d.id), d]));

function snapshot(ev) {
  const was = S.active;
  S.conns.clear();
  S.order.length = 0;
  S.cfg = ev.config || null;
  S.version = String(ev.version ?? '');
  S.dataDir = String(ev.dataDir ?? '');
  if (typeof ev.url === 'string' && ev.url) S.url = ev.url;
  S.dcc = byId(ev.dcc);
  const announced = new Map();
  for (const info of Array.isArray(ev.conns) ? ev.conns : []) {
    const c = addConn(info);
    announced.set(c.id, typeof info.active === 'string' ? info.active : '*');
  }
  syncTheme();
  if (was && win(was.cid, was.key)) {
    S.active = was;
  } else if (S.order.length) {
    const c = conn(S.order[0]);
    const key = announced.get(c.id);
    S.active = { cid: c.id, key: c.windows.has(key) ? key : '*' };
  } else {
    S.active = null;
  }
  emit('snapshot', {});
}

export function onLine(ev) {
  const c = conn(ev.cid);
  const w = c?.windows.get(ev.key);
  const line = ev.line;
  if (!w || !line || typeof line !== 'object' || !pushLine(w, line)) return;
  const active = isActive(c.id, w.key);
  const stoppedTyping = !!line.nick && stopTyping(w, line.nick);
  if (!active) noteUnseen(w, line);
  const mention = addMention(c, w, line);
  if (stoppedTyping) emit('typing', { cid: c.id, key: w.key });
  emit('line', { cid: c.id, key: w.key, line, active, mention });
  if (mention) emit('mentions', {});
}

// Member changes: each window's nick -> place in its list, and windows waiting for a whole list.
const indexes = new WeakMap();
const wanted = new WeakSet();
let wantList = () => {};

const HANDLERS = {
  $stream(ev) {
    emit('stream', { open: !!ev.open });
  },
  snapshot,
  config(ev) {
    S.cfg = ev.config || null;
    syncTheme();
    emit('settings', { from: 'process' });
  },
  connadd(ev) {
    if (!ev.conn || typeof ev.conn !== 'object') return;
    const c = addConn(ev.conn);
    if ((ev.focus && mayFocus()) || !S.active) setActive(c.id, '*');
    else emit('windows', { cid: c.id });
  },
  connremove(ev) {
    if (!conn(ev.cid)) return;
    S.conns.delete(ev.cid);
    S.order.splice(S.order.indexOf(ev.cid), 1);
    if (S.active?.cid !== ev.cid) return emit('windows', { cid: ev.cid });
    S.active = null;
    if (S.order.length) setActive(S.order[0], '*');
    else clearActive();
  },
  conn(ev) {
    const c = conn(ev.conn?.id);
    if (!c) return;
    updConn(c, ev.conn);
    emit('conn', { cid: c.id });
  },
  win(ev) {
    const c = conn(ev.cid);
    const info = ev.win;
    if (!c || !info || typeof info.key !== 'string') return;
    const old = c.windows.get(info.key);
    if (!old) {
      c.windows.set(info.key, mkWin(info));
    } else {
      const fresh = mkWin(info);
      for (const f of ['name', 'type', 'topic', 'modes', 'joined']) old[f] = fresh[f];
    }
    if (ev.focus && mayFocus()) return setActive(c.id, info.key);
    emit('windows', { cid: c.id });
    emit('topic', { cid: c.id, key: info.key });
  },
  winclose(ev) {
    const c = conn(ev.cid);
    if (!c || ev.key === '*' || !c.windows.delete(ev.key)) return;
    if (isActive(c.id, ev.key)) setActive(c.id, '*');
    else emit('windows', { cid: c.id });
  },
  winrename(ev) {
    const c = conn(ev.cid);
    const w = c?.windows.get(ev.key);
    if (!w || typeof ev.newKey !== 'string' || ev.newKey === '*') return;
    c.windows.delete(ev.key);
    w.key = ev.newKey;
    w.name = String(ev.name ?? ev.newKey);
    c.windows.set(w.key, w);
    if (isActive(c.id, ev.key)) S.active = { cid: c.id, key: w.key };
    emit('windows', { cid: c.id });
    emit('topic', { cid: c.id, key: w.key });
  },
  focus(ev) {
    if (win(ev.cid, ev.key) && mayFocus()) setActive(ev.cid, ev.key);
  },
  line: onLine,
  // chathistory: lines the server kept, after the window's lines (`news`: missed while away,
  // unread where not on screen; no mentions or alerts for them) or, with `top`, before its first
  // line when that is the line they were fetched before.
  replay(ev) {
    const c = conn(ev.cid);
    const w = c?.windows.get(ev.key);
    if (!w) return;
    const sent = (Array.isArray(ev.lines) ? ev.lines : []).filter((l) => l && typeof l === 'object');
    const active = isActive(c.id, w.key);
    let lines = [];
    if (ev.top) {
      const fits = ev.before == null ? !w.lines.length : !!w.lines.length && Number(w.lines[0].id) === Number(ev.before);
      if (fits) lines = sent.filter((l) => !w.lines.length || Number(l.id) < Number(w.lines[0].id));
      // The process keeps no more than MAX_LINES either: the newest of them, as it does.
      lines = lines.slice(Math.max(0, lines.length - Math.max(0, MAX_LINES - w.lines.length)));
      w.lines.unshift(...lines);
    } else {
      lines = sent.filter((l) => pushLine(w, l));
      if (ev.news && !active) for (const l of lines) noteUnseen(w, l);
    }
    const error = typeof ev.error === 'string' ? ev.error : '';
    emit('replay', { cid: c.id, key: w.key, top: !!ev.top, lines, sent: sent.length, error, active });
    if (ev.news && !active && lines.length) emit('windows', { cid: c.id });
  },
  typing: onTyping,
  queued(ev) {
    const w = win(ev.cid, ev.key);
    if (!w) return;
    w.waiting = Math.max(0, Number(ev.n) || 0);
    emit('queued', { cid: ev.cid, key: ev.key });
  },
  // A whole list, or (from the stream's worker) the change from the list numbered `base`.
  users(ev) {
    const w = win(ev.cid, ev.key);
    if (!w) return;
    if (Array.isArray(ev.users)) {
      w.users = ev.users.filter((u) => Array.isArray(u) && typeof u[0] === 'string');
      w.usersVer = ev.ver;
      wanted.delete(w);
      return emit('members', { cid: ev.cid, key: ev.key });
    }
    if (ev.base == null || w.usersVer !== ev.base) {
      // Another list than the change is for: the whole one is asked for, once.
      if (!wanted.has(w)) wanted.add(w), wantList(ev.cid, ev.key);
      return;
    }
    let index = indexes.get(w.users);
    if (!index) indexes.set(w.users, (index = indexOf(w.users)));
    const add = Array.isArray(ev.add) ? ev.add : [];
    const del = Array.isArray(ev.del) ? ev.del : [];
    applyDiff(w.users, index, add, del);
    w.usersVer = ev.ver;
    emit('members', { cid: ev.cid, key: ev.key, add, del });
  },
  clear(ev) {
    const w = win(ev.cid, ev.key);
    if (!w) return;
    w.lines = [];
    emit('clear', { cid: ev.cid, key: ev.key });
  },
  // The channel-list and ban-list dialogs subscribe to these.
  chanlist(ev) {
    if (!conn(ev.cid)) return;
    S.list = { ...S.list, cid: ev.cid, items: Array.isArray(ev.items) ? ev.items : [], sel: null };
    emit('list', { cid: ev.cid });
  },
  banlist(ev) {
    if (!conn(ev.cid)) return;
    S.bans = { cid: ev.cid, chan: String(ev.chan ?? ''), items: Array.isArray(ev.items) ? ev.items : [] };
    emit('bans', { cid: ev.cid, chan: S.bans.chan });
  },
  dcc(ev) {
    const d = ev.d;
    if (!d || typeof d !== 'object' || d.id == null) return;
    const id = String(d.id);
    const prev = S.dcc.get(id);
    S.dcc.set(id, d);
    emit('dcc', { d, prev });
  },
  dccall(ev) {
    S.dcc = byId(ev.items);
    emit('dcc', { all: true });
  },
  dccpick(ev) {
    if (typeof ev.cid !== 'string' || typeof ev.nick !== 'string') return;
    emit('dccpick', { cid: ev.cid, nick: ev.nick });
  },
  // The indexed history started or finished being made from the logs.
  history(ev) {
    emit('history', { rebuilding: !!ev.rebuilding, lines: Number(ev.lines) || 0 });
  },
  dcclist() {
    emit('dcclist', {});
  },
  upload(ev) {
    emit('upload', { id: ev.id, sent: ev.sent, total: ev.total });
  },
  sev(ev) {
    emit('sev', ev);
  },
  notify(ev) {
    const c = conn(ev.cid);
    if (!c || typeof ev.nick !== 'string') return;
    const k = ircLower(ev.nick);
    c.online = c.online.filter((n) => ircLower(n) !== k);
    if (ev.online) c.online.push(ev.nick);
    emit('conn', { cid: c.id });
    if (ev.online && !ev.quiet) emit('friend', { cid: c.id, nick: ev.nick });
  },
};

export function handle(ev) {
  if (!ev || typeof ev !== 'object' || !Object.hasOwn(HANDLERS, ev.t)) return;
  HANDLERS[ev.t](ev);
}

// Events wait here and are handled in slices, so a burst never holds the main thread for long:
// the page draws between slices. While a backlog waits the slices are longer (still well under
// the 50 ms a user notices), so it is taken in at many events a frame, not a few.
const SLICE_MS = 8;
const BACKLOG = 400; // events waiting
const BACKLOG_MS = 20;
const waiting = [];
let head = 0;
let draining = false;

function drain() {
  draining = false;
  const until = performance.now() + (waiting.length - head > BACKLOG ? BACKLOG_MS : SLICE_MS);
  while (head < waiting.length) {
    const [text, at] = waiting[head++];
    S.eventAt = at;
    try {
      handle(JSON.parse(text));
    } catch (err) {
      console.error('event dropped:', err);
    }
    S.eventAt = null;
    if (head < waiting.length && performance.now() > until) break;
  }
  if (head >= waiting.length) {
    waiting.length = 0;
    head = 0;
  } else {
    queueDrain();
  }
}

// The rest of a burst waits for a timer: the browser draws a frame before it when one is due.
function queueDrain() {
  if (draining) return;
  draining = true;
  setTimeout(drain, 0);
}

// The stream is read by a worker (event_worker.js), which turns member lists into changes.
export function startEvents() {
  const worker = new Worker('event_worker.js?t=' + encodeURIComponent(token), { type: 'module' });
  worker.onmessage = ({ data }) => {
    const at = performance.now();
    for (const text of data) waiting.push([text, at]);
    if (!draining) drain(); // at once, in this task; what does not fit waits
  };
  wantList = (cid, key) => worker.postMessage({ want: [cid, key] });
  return worker;
}
