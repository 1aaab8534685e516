// The event stream, read off the page's main thread and passed on in batches of event texts. A
// channel's member list goes as its change from the list passed before for that window (a join
// in a channel of 20,000 cost the page a whole list to parse). Each list passed has a number; a
// change names the one it applies to, and the page asks for the whole list ("want") when it holds
// another. Other events pass as they came: the page parses a small text faster than it takes in
// an object from another thread.
import { membersByNick, diffMembers } from './member_diff.js';
import { naturalCompare } from './nick_rules.js';

const token = new URLSearchParams(location.search).get('t') || '';
const lists = new Map(); // "cid\nkey" -> {ver, members}
let ver = 0;
let batch = [];
let queued = false;

function post(ev) {
  batch.push(typeof ev === 'string' ? ev : JSON.stringify(ev));
  if (queued) return;
  queued = true;
  setTimeout(() => {
    queued = false;
    const events = batch;
    batch = [];
    postMessage(events);
  }, 0);
}

const id = (cid, key) => cid + '\n' + key;

// A window record with its members (snapshot, new connection): remembered, and numbered for the page.
function noteWindows(conn) {
  for (const w of Array.isArray(conn?.windows) ? conn.windows : []) {
    if (!w || !Array.isArray(w.users)) continue;
    const members = membersByNick(w.users);
    w.users = naturalOrder(members);
    w.usersVer = ++ver;
    lists.set(id(conn.id, w.key), { ver: w.usersVer, members });
  }
}

function users(ev) {
  const members = membersByNick(ev.users);
  const prev = lists.get(id(ev.cid, ev.key));
  const next = { ver: ++ver, members };
  lists.set(id(ev.cid, ev.key), next);
  if (prev) {
    const { add, del } = diffMembers(prev.members, members);
    // A small change goes as one; most of the list changed (a rejoin), the whole list.
    if (add.length + del.length <= members.size / 2) return post({ t: 'users', cid: ev.cid, key: ev.key, ver: next.ver, base: prev.ver, add, del });
  }
  post({ t: 'users', cid: ev.cid, key: ev.key, ver: next.ver, users: naturalOrder(members) });
}

// A whole list goes in the nick list's name order, sorted here: the page's sort then finds it
// sorted (20,000 names cost it a tenth of a second of comparisons).
const naturalOrder = (members) => [...members.values()].sort((a, b) => naturalCompare(a[0], b[0]));

// Only these are read here; the texts of all others pass untouched.
const MINE = /"t":"(users|snapshot|connadd)"/;

function read(text) {
  if (!MINE.test(text)) return post(text);
  let ev;
  try {
    ev = JSON.parse(text);
  } catch (err) {
    console.error('event dropped:', err);
    return;
  }
  if (ev?.t === 'users') return users(ev);
  if (ev?.t === 'snapshot') {
    lists.clear();
    for (const c of Array.isArray(ev.conns) ? ev.conns : []) noteWindows(c);
  } else if (ev?.t === 'connadd') {
    noteWindows(ev.conn);
  } else {
    return post(text);
  }
  post(ev);
}

// The page holds another list for this window than the change was for: the whole list again.
onmessage = ({ data }) => {
  if (!Array.isArray(data?.want)) return;
  const [cid, key] = data.want;
  const l = lists.get(id(cid, key));
  if (!l) return;
  l.ver = ++ver;
  post({ t: 'users', cid, key, ver: l.ver, users: naturalOrder(l.members) });
};

const es = new EventSource('/api/events?t=' + encodeURIComponent(token));
es.onopen = () => post({ t: '$stream', open: true });
es.onerror = () => post({ t: '$stream', open: false });
es.onmessage = (m) => read(m.data);
