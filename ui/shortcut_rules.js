// Which page-wide shortcut a key press is. No DOM here: the caller passes the key and the page's
// state ({dialog, searchOpen, inField}), and gets back what to do or null for "not ours".
//
// The answer is {act: name} for an action of the action table, or {run: name, ...} for the
// handful of things that are not actions (window cycling, Tab completion, scrolling, ...).

// The letter a key types, in lower case so Shift does not matter. Only a layout without Latin
// letters (Cyrillic, Greek, ...) falls back to the key's position: on AZERTY the key in the US
// "W" place types "z", and Ctrl+Z there is undo, not "close window".
const letterOf = (k) => {
  const key = String(k.key ?? '');
  if (/^[a-z]$/i.test(key)) return key.toLowerCase();
  return /^Key[A-Z]$/.test(k.code ?? '') ? k.code.slice(3).toLowerCase() : key.toLowerCase();
};

const ctrlOnly = (k) => k.ctrl && !k.alt && !k.meta;
const altOnly = (k) => k.alt && !k.ctrl && !k.meta;

// In table order; the first rule that matches wins.
const RULES = [
  [(k) => k.ctrl && !k.alt && k.key === 'Tab', (k) => ({ run: 'cycle', step: k.shift ? -1 : 1 })],
  [(k) => ctrlOnly(k) && !k.shift && k.key === 'PageDown', () => ({ run: 'cycle', step: 1 })],
  [(k) => ctrlOnly(k) && !k.shift && k.key === 'PageUp', () => ({ run: 'cycle', step: -1 })],
  [(k) => altOnly(k) && /^Digit[1-9]$/.test(k.code ?? ''), (k) => ({ run: 'window', n: Number(k.code.slice(5)) })],
  [(k, c) => k.key === 'Tab' && !k.ctrl && !k.alt && !k.meta && !c.inField, (k) => ({ run: 'complete', back: k.shift })],
  [(k) => ctrlOnly(k) && !k.shift && letterOf(k) === 'f', () => ({ act: 'search' })],
  [(k) => ctrlOnly(k) && k.shift && letterOf(k) === 'f', () => ({ act: 'searchHistory' })],
  [(k) => ctrlOnly(k) && !k.shift && letterOf(k) === 'm', () => ({ act: 'mentions' })],
  [(k, c) => k.key === 'Escape' && c.searchOpen, () => ({ run: 'closeSearch' })],
  [(k) => altOnly(k) && letterOf(k) === 'r', () => ({ act: 'scripts' })],
  [(k) => altOnly(k) && letterOf(k) === 'p', () => ({ act: 'popups' })],
  [(k) => ctrlOnly(k) && k.shift && letterOf(k) === 'u', () => ({ act: 'share' })],
  [(k) => ctrlOnly(k) && k.shift && letterOf(k) === 't', () => ({ act: 'transfers' })],
  [(k) => altOnly(k) && letterOf(k) === 'o', () => ({ act: 'options' })],
  [(k) => altOnly(k) && letterOf(k) === 'e', () => ({ act: 'servers' })],
  [(k) => ctrlOnly(k) && !k.shift && letterOf(k) === 'j', () => ({ act: 'join' })],
  [(k) => ctrlOnly(k) && (k.key === '=' || k.key === '+'), () => ({ act: 'fontUp' })],
  [(k) => ctrlOnly(k) && (k.key === '-' || k.key === '_'), () => ({ act: 'fontDown' })],
  [(k) => ctrlOnly(k) && !k.shift && letterOf(k) === 'w', () => ({ run: 'closeWindow' })],
  [(k) => !k.ctrl && !k.alt && !k.meta && (k.key === 'PageUp' || k.key === 'PageDown'), (k) => ({ run: 'page', dir: k.key === 'PageUp' ? -1 : 1 })],
  [(k) => k.key === 'F5', () => ({ run: 'nothing' })],
  // A printable character typed outside any field goes to the input box; the browser still types it.
  [(k, c) => !k.ctrl && !k.alt && !k.meta && !c.inField && [...String(k.key ?? '')].length === 1, () => ({ run: 'typeInto', keepDefault: true })],
];

export function shortcutFor(k, ctx) {
  if (ctx.dialog) return k.key === 'Escape' ? { run: 'closeDialogs' } : null;
  for (const [match, what] of RULES) if (match(k, ctx)) return what(k);
  return null;
}

// The index reached by stepping from `at` through `count` windows, wrapping round (-1: none active).
export function cycleIndex(at, count, step) {
  if (!count) return -1;
  if (at < 0) return step > 0 ? 0 : count - 1;
  return (at + step + count) % count;
}
