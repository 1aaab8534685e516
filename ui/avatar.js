// A round avatar for a nick: the letter is drawn by the style sheet from data-l, so it stays out
// of the entry's text.
import { avatarColor, avatarLetter } from './colors.js';
import { el } from './dom.js';

export function avatarEl(nick, cls) {
  const a = el('span', 'avatar' + (cls ? ' ' + cls : ''));
  a.dataset.l = avatarLetter(nick);
  a.style.background = avatarColor(nick);
  return a;
}
