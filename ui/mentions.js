// The Mentions dialog: every message that named the user, newest first; a click jumps to it.
import { S } from './state.js';
import { formatIRC } from './rich_text.js';
import { el, isShown } from './dom.js';
import { E } from './elements.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { setActive } from './shell.js';
import { view, updateJump } from './chat_view.js';

const FLASH_MS = 1600;
const pad2 = (n) => String(n).padStart(2, '0');

function localTime(ms) {
  const d = new Date(Number(ms) || 0);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

const body = () => E.dlgMentions.querySelector('.dbody');
export const mentionsOpen = () => isShown(E.dlgMentions);

export function renderMentions() {
  const box = body();
  box.replaceChildren();
  if (!S.mentions.length) {
    box.append(el('div', 'mempty', 'Nobody has mentioned you yet. Messages with your nick or highlight words show up here.'));
    return;
  }
  for (let i = S.mentions.length - 1; i >= 0; i--) {
    const m = S.mentions[i];
    const line = m.line;
    const entry = el('div', 'mention');
    entry.append(el('div', 'mwhere', `${m.where} · ${localTime(line.time)}`));
    const text = el('div', 'mtext');
    text.append(line.kind === 'action' ? `* ${line.nick} ` : `<${line.nick}> `);
    formatIRC(line.text, text);
    entry.append(text);
    entry.addEventListener('click', () => jumpTo(m));
    box.append(entry);
  }
}

export function openMentions() {
  openDialog(E.dlgMentions);
  renderMentions();
}

// Activates the mention's window and, when its line is drawn, brings it to the middle and
// flashes it.
function jumpTo(m) {
  closeDialogs();
  setActive(m.cid, m.key);
  // After the render's own scroll to the bottom, which runs in the next frame.
  requestAnimationFrame(() => {
    const row = E.lines.querySelector(`.line[data-id="${CSS.escape(String(m.line.id))}"]`);
    if (!row) return;
    row.scrollIntoView({ block: 'center' });
    row.classList.remove('flash');
    void row.offsetWidth; // restart the animation
    row.classList.add('flash');
    setTimeout(() => row.classList.remove('flash'), FLASH_MS);
    const log = E.log;
    view.stuck = log.scrollHeight - log.scrollTop - log.clientHeight < 40;
    if (view.stuck) view.missed = 0;
    updateJump();
  });
}

export function wireMentions() {
  E.mentionsClear.addEventListener('click', () => {
    S.mentions.length = 0;
    renderMentions();
  });
}
