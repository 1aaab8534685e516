// The typing line under the log: who is typing in the active window (typing_state.js keeps
// the entries).
import { settings, activeWin, isActive } from './state.js';
import { avatarColor } from './colors.js';
import { el, show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { keepBottom } from './chat_view.js';
import { typingLine, nameJoiner } from './nav_text.js';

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

export function wireTyping() {
  on('typing', ({ cid, key }) => {
    if (isActive(cid, key)) renderTyping();
  });
  for (const type of ['snapshot', 'active', 'settings']) on(type, renderTyping);
}
