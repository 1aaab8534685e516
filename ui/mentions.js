// The Mentions dialog: every message that named the user, newest first; a click jumps to it.
import { S } from './state.js';
import { formatIRC } from './rich_text.js';
import { el, isShown } from './dom.js';
import { E } from './elements.js';
import { on, emit } from './bus.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { setActive } from './changes.js';
import { revealLine } from './chat_view.js';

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
  revealLine(m.line.id);
}

export function wireMentions() {
  E.mentionsClear.addEventListener('click', () => {
    S.mentions.length = 0;
    emit('mentions', {});
  });
  on('mentions', () => {
    if (mentionsOpen()) renderMentions();
  });
}
