// chathistory: "Load older messages" at the top of the log of a channel or private chat whose
// server keeps history. It asks the process for the lines before the first one the page holds,
// shows progress until the answer (a replay on top) and says when there is nothing older.
import { S, activeConn, activeWin } from './state.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { api } from './api.js';
import { show } from './dom.js';

// window -> {busy, none, note}: a load in flight, nothing older, why the last one failed.
const loads = new WeakMap();

const canLoad = (c, w) =>
  !!c && !!w && (w.type === 'channel' || w.type === 'query') && c.chathistory && c.state === 'connected' && !S.search;

function render() {
  const c = activeConn();
  const w = activeWin();
  const shown = canLoad(c, w);
  show(E.older, shown);
  if (!shown) return;
  const st = loads.get(w) || {};
  const b = E.olderBtn;
  b.disabled = !!(st.busy || st.none);
  b.textContent = st.busy ? 'Loading older messages…' : st.none ? 'No older messages' : 'Load older messages';
  E.olderNote.textContent = st.note || '';
}

async function load() {
  const c = activeConn();
  const w = activeWin();
  const st = loads.get(w) || {};
  if (!canLoad(c, w) || st.busy || st.none) return;
  loads.set(w, { busy: true });
  render();
  const body = { cid: c.id, key: w.key };
  if (w.lines.length) body.before = Number(w.lines[0].id);
  const r = await api('older', body);
  // Asked: the answer comes as a replay (which may have come already).
  if (r.ok === true) return;
  loads.set(w, { note: r.error || 'The request failed' });
  if (activeWin() === w) render();
}

export function wireLoadOlder() {
  E.olderBtn.addEventListener('click', load);
  on('replay', ({ cid, key, top, sent, error }) => {
    const w = S.conns.get(cid)?.windows.get(key);
    if (!top || !w) return;
    loads.set(w, error ? { note: error } : sent ? {} : { none: true });
    if (activeWin() === w) render();
  });
  for (const ev of ['active', 'snapshot', 'conn', 'search', 'windows']) on(ev, render);
}
