// Who is typing in each window: entries from the process's typing events, each expiring after a
// while, and ended by a line from the same nick. Changes are announced as 'typing'.
import { S } from './state.js';
import { ircLower } from './names.js';
import { emit } from './bus.js';

const ACTIVE_MS = 6000;
const PAUSED_MS = 30000;

const typingMap = (w) => (w.typing ||= new Map());

export function onTyping(ev) {
  const w = S.conns.get(ev.cid)?.windows.get(ev.key);
  if (!w || typeof ev.nick !== 'string') return;
  const map = typingMap(w);
  const k = ircLower(ev.nick);
  clearTimeout(map.get(k)?.timer);
  map.delete(k);
  if (ev.state !== 'done') {
    const timer = setTimeout(() => {
      map.delete(k);
      emit('typing', { cid: ev.cid, key: w.key });
    }, ev.state === 'active' ? ACTIVE_MS : PAUSED_MS);
    map.set(k, { nick: ev.nick, state: ev.state, timer });
  }
  emit('typing', { cid: ev.cid, key: w.key });
}

// A line from someone ends their typing entry; true when there was one.
export function stopTyping(w, nick) {
  const k = ircLower(nick);
  const e = w.typing?.get(k);
  if (!e) return false;
  clearTimeout(e.timer);
  w.typing.delete(k);
  return true;
}
