// Who is typing in each window, and the typing line under the log.
import { S, settings, activeWin, isActive } from './state.js';
import { ircLower } from './names.js';
import { avatarColor } from './colors.js';
import { el, show } from './dom.js';
import { E } from './elements.js';
import { keepBottom } from './chat_view.js';
import { typingLine, nameJoiner } from './nav_text.js';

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
  const box = E.typing;
  const w = activeWin();
  const entries = w?.typing ? [...w.typing.values()] : [];
  const on = settings().showTyping !== false && entries.length > 0;
  show(box, on);
  E.logwrap.classList.toggle('typing-on', on);
  if (!on) return;
  const { several, names, tail, paused } = typingLine(entries);
  const text = E.typingtext;
  text.replaceChildren();
  if (several) {
    text.append(several);
  } else {
    names.forEach((n, i) => {
      text.append(nameJoiner(i, names.length));
      const b = el('b', null, n);
      b.style.color = avatarColor(n);
      text.append(b);
    });
    text.append(tail);
  }
  box.classList.toggle('paused', paused);
  keepBottom();
}
