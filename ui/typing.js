// Who is typing in each window, and the typing line under the log.
import { S, settings, activeWin, isActive } from './state.js';
import { ircLower } from './names.js';
import { avatarColor } from './colors.js';
import { $, el, show } from './dom.js';
import { keepBottom } from './chat_view.js';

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
      if (isActive(ev.cid, w.key)) renderTyping();
    }, ev.state === 'active' ? 6000 : 30000);
    map.set(k, { nick: ev.nick, state: ev.state, timer });
  }
  if (isActive(ev.cid, w.key)) renderTyping();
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

export function renderTyping() {
  const box = $('typing');
  const w = activeWin();
  const entries = w?.typing ? [...w.typing.values()] : [];
  const on = settings().showTyping !== false && entries.length > 0;
  show(box, on);
  $('logwrap').classList.toggle('typing-on', on);
  if (!on) return;
  const active = entries.filter((e) => e.state === 'active');
  const names = (active.length ? active : entries).map((e) => e.nick);
  const text = $('typingtext');
  text.replaceChildren();
  if (names.length > 3) {
    text.append('Several people are typing…');
  } else {
    names.forEach((n, i) => {
      if (i) text.append(i === names.length - 1 ? ' and ' : ', ');
      const b = el('b', null, n);
      b.style.color = avatarColor(n);
      text.append(b);
    });
    const one = names.length === 1;
    text.append(active.length ? (one ? ' is typing…' : ' are typing…') : one ? ' has stopped typing' : ' have stopped typing');
  }
  box.classList.toggle('paused', !active.length);
  keepBottom();
}
