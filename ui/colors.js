// Nick and avatar colours, and the avatar letter. The dark flag follows the theme (set by the
// settings code), so the page and Node tests call these with the nick alone.

export const NICK_COLORS = Object.freeze([
  '#c0392b', '#2980b9', '#27ae60', '#8e44ad', '#d35400', '#16a085', '#2c3e50', '#e84393',
  '#b8860b', '#0e7c86', '#6d4c41', '#5e35b1', '#00897b', '#c2185b', '#1565c0', '#558b2f',
]);
export const NICK_COLORS_DARK = Object.freeze([
  '#ff7675', '#74b9ff', '#55efc4', '#a29bfe', '#fab1a0', '#81ecec', '#ffeaa7', '#fd79a8',
  '#e37960', '#00cec9', '#fdcb6e', '#b39ddb', '#80cbc4', '#f48fb1', '#90caf9', '#c5e1a5',
]);

let dark = false;
export function setDarkTheme(flag) {
  dark = !!flag;
}
export const isDarkTheme = () => dark;

// h = h * mul + code (unsigned 32-bit) over the first UTF-16 unit of each code point.
function hash(nick, mul) {
  let h = 0;
  for (const ch of String(nick ?? '').toLowerCase()) h = (Math.imul(h, mul) + ch.charCodeAt(0)) >>> 0;
  return h;
}

export const nickColor = (nick) => (dark ? NICK_COLORS_DARK : NICK_COLORS)[hash(nick, 31) % 16];

export function avatarColor(nick) {
  const hue = hash(nick, 33) % 360;
  return dark ? `hsl(${hue}, 52%, 42%)` : `hsl(${hue}, 58%, 50%)`;
}

export function avatarLetter(nick) {
  const s = String(nick ?? '');
  const m = /[A-Za-z0-9]/.exec(s);
  if (m) return m[0];
  return s ? [...s][0] : '?';
}
