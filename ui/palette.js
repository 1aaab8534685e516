// The colour palette and the emoji picker above the input bar. Pressing a cell never takes the
// focus from the input box: presses are handled on mousedown with the default prevented.
import { COLORS } from './format.js';
import { el, show, isShown } from './dom.js';
import { E } from './elements.js';

export const EMOJI = Object.freeze(
  ('😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 🙂 😉 😍 🥰 😘 😋 😛 😜 🤪 😎 🤩 🥳 😏 😒 😞 😔 😟 😕 🙁 😣 😖 😫 😩 🥺 😢 😭 ' +
    '😤 😠 😡 🤬 🤯 😳 🥵 🥶 😱 😨 😰 😓 🤗 🤔 🤭 🤫 🤥 😶 😐 😑 😬 🙄 😯 😴 🤤 😪 😵 🤐 🥴 🤢 🤮 🤧 😷 🤒 🤠 😈 ' +
    '👻 💀 🤖 👽 💩 🙈 🙉 🙊 ❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💔 💕 💖 💗 💯 💥 💫 💬 👋 🤚 ✋ 👌 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 ' +
    '👇 👍 👎 ✊ 👊 👏 🙌 🙏 💪 🌹 🌸 🌺 🌻 🌞 🌙 ⭐ 🔥 ⚡ 🌈 ☕ 🍵 🍺 🍻 🥂 🍰 🎂 🎉 🎊 🎁 🏆 ⚽ 🏏 🎵 🎶 📷 📱 ' +
    '💻 ⏰ ✅ ❌ ❓ ❗ 🇮🇳').split(' '),
);

const WHITE_DIGITS = new Set([1, 2, 3, 5, 6, 10, 12, 14]);
const FORMATS = [
  ['B', 'Bold', '\x02'],
  ['U', 'Underline', '\x1f'],
  ['I', 'Italic', '\x1d'],
  ['⌫', 'Reset', '\x0f'],
];

let insert = () => {}; // the input box's insertAtCursor, handed in by wirePalette

// A press that acts at once and leaves the focus where it is.
function onPress(node, fn) {
  node.addEventListener('mousedown', (e) => {
    e.preventDefault();
    if (e.button === 0) fn(e);
  });
}

// Above the input bar, its right edge `inset` px left of the bar's right end, never closer than
// 4 px to the window's left edge.
function place(panel, inset) {
  const bar = E.inputbar.getBoundingClientRect();
  panel.style.left = Math.max(4, bar.right - inset - panel.offsetWidth) + 'px';
  panel.style.top = Math.max(4, bar.top - 4 - panel.offsetHeight) + 'px';
}

function buildPalette(p) {
  const input = E.input;
  for (let n = 0; n < 99; n++) {
    const cell = el('div', 'pcell', n < 16 ? String(n) : null);
    cell.style.background = COLORS[n];
    if (n < 16) cell.style.color = WHITE_DIGITS.has(n) ? '#fff' : '#000';
    else cell.title = String(n);
    onPress(cell, () => {
      insert(n < 16 ? String(n).padStart(2, '0') : String(n));
      hidePalette();
    });
    p.append(cell);
  }
  for (const [label, title, code] of FORMATS) {
    const cell = el('div', 'pcell pfmt', label);
    cell.title = title;
    onPress(cell, () => {
      if (input.value.endsWith('\x03')) input.value = input.value.slice(0, -1);
      insert(code);
      hidePalette();
    });
    p.append(cell);
  }
}

export function showPalette() {
  const p = E.palette;
  if (!p.childElementCount) buildPalette(p);
  show(p, true);
  place(p, 0);
}

export const hidePalette = () => show(E.palette, false);

function buildEmoji(box) {
  for (const e of EMOJI) {
    const cell = el('div', 'ecell', e);
    onPress(cell, () => insert(e));
    box.append(cell);
  }
}

export function showEmoji(on = true) {
  const box = E.emoji;
  if (on && !box.childElementCount) buildEmoji(box);
  show(box, on);
  if (on) place(box, 40);
}

export const hidePanels = () => {
  hidePalette();
  showEmoji(false);
};

export function wirePalette(insertAtCursor) {
  insert = insertAtCursor;
  const input = E.input;
  onPress(E.colorbtn, () => {
    if (isShown(E.palette)) return hidePalette();
    input.focus();
    insert('\x03');
    showPalette();
  });
  onPress(E.emojibtn, () => {
    input.focus();
    showEmoji(!isShown(E.emoji));
  });
  // A press anywhere else closes each panel that is not its own or its button's.
  document.addEventListener('mousedown', (e) => {
    const inside = (...els) => els.some((x) => x.contains(e.target));
    if (!inside(E.palette, E.colorbtn)) hidePalette();
    if (!inside(E.emoji, E.emojibtn)) showEmoji(false);
  });
}
