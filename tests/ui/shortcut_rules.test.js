import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shortcutFor, cycleIndex } from '../../ui/shortcut_rules.js';
import { browserToken, supportText } from '../../ui/layout_info.js';

const key = (combo) => {
  const parts = combo.split('+');
  const k = parts.pop() || '+';
  const code = /^[a-z]$/i.test(k) ? 'Key' + k.toUpperCase() : /^[0-9]$/.test(k) ? 'Digit' + k : '';
  return { key: k, code, ctrl: parts.includes('Ctrl'), alt: parts.includes('Alt'), shift: parts.includes('Shift'), meta: false };
};
const PLAIN = { dialog: false, searchOpen: false, inField: true };

// [key, context, answer]
const CASES = [
  ['Ctrl+Tab', PLAIN, { run: 'cycle', step: 1 }],
  ['Ctrl+Shift+Tab', PLAIN, { run: 'cycle', step: -1 }],
  ['Ctrl+PageDown', PLAIN, { run: 'cycle', step: 1 }],
  ['Ctrl+PageUp', PLAIN, { run: 'cycle', step: -1 }],
  ['Alt+1', PLAIN, { run: 'window', n: 1 }],
  ['Alt+9', PLAIN, { run: 'window', n: 9 }],
  ['Alt+0', PLAIN, null],
  ['Tab', { ...PLAIN, inField: false }, { run: 'complete', back: false }],
  ['Shift+Tab', { ...PLAIN, inField: false }, { run: 'complete', back: true }],
  ['Tab', PLAIN, null],
  ['Ctrl+f', PLAIN, { act: 'search' }],
  ['Ctrl+F', PLAIN, { act: 'search' }],
  ['Ctrl+m', PLAIN, { act: 'mentions' }],
  ['Ctrl+Shift+F', PLAIN, { act: 'searchHistory' }],
  ['Ctrl+Shift+f', { ...PLAIN, inField: false }, { act: 'searchHistory' }],
  ['Escape', { ...PLAIN, searchOpen: true }, { run: 'closeSearch' }],
  ['Escape', PLAIN, null],
  ['Alt+r', PLAIN, { act: 'scripts' }],
  ['Alt+p', PLAIN, { act: 'popups' }],
  ['Ctrl+Shift+U', PLAIN, { act: 'share' }],
  ['Ctrl+Shift+T', PLAIN, { act: 'transfers' }],
  ['Alt+o', PLAIN, { act: 'options' }],
  ['Alt+E', PLAIN, { act: 'servers' }],
  ['Ctrl+j', PLAIN, { act: 'join' }],
  ['Ctrl+=', PLAIN, { act: 'fontUp' }],
  ['Ctrl++', PLAIN, { act: 'fontUp' }],
  ['Ctrl+-', PLAIN, { act: 'fontDown' }],
  ['Ctrl+w', PLAIN, { run: 'closeWindow' }],
  ['PageUp', PLAIN, { run: 'page', dir: -1 }],
  ['PageDown', PLAIN, { run: 'page', dir: 1 }],
  ['F5', PLAIN, { run: 'nothing' }],
  ['x', { ...PLAIN, inField: false }, { run: 'typeInto', keepDefault: true }],
  ['x', PLAIN, null],
  ['Ctrl+b', PLAIN, null],
  ['Ctrl+k', PLAIN, null],
  ['ArrowUp', { ...PLAIN, inField: false }, null],
  // While a dialog is open only Escape counts, and it closes the dialog.
  ['Ctrl+f', { ...PLAIN, dialog: true }, null],
  ['Alt+1', { ...PLAIN, dialog: true }, null],
  ['Escape', { ...PLAIN, dialog: true, searchOpen: true }, { run: 'closeDialogs' }],
];
for (const [combo, ctx, want] of CASES) {
  test(`${combo} ${JSON.stringify(ctx)}`, () => assert.deepEqual(shortcutFor(key(combo), ctx), want));
}

// Letters go by what the key types; its position counts only where it types no Latin letter.
// [layout, key, code, answer] with Ctrl held.
const LAYOUTS = [
  ['AZERTY Ctrl+Z (undo) in the US W place', 'z', 'KeyW', null],
  ['AZERTY Ctrl+W in the US Z place', 'w', 'KeyZ', { run: 'closeWindow' }],
  ['AZERTY Ctrl+Shift+T', 'T', 'KeyT', { act: 'transfers' }],
  ['Cyrillic Ctrl+W place', 'ц', 'KeyW', { run: 'closeWindow' }],
  ['Cyrillic Ctrl+F place', 'а', 'KeyF', { act: 'search' }],
];
for (const [name, k, code, want] of LAYOUTS) {
  test(name, () => {
    const shift = k !== k.toLowerCase();
    assert.deepEqual(shortcutFor({ key: k, code, ctrl: true, alt: false, shift, meta: false }, PLAIN), want);
  });
}

test('window cycling wraps both ways and starts at an end when none is active', () => {
  const CYCLE = [
    [8, 9, 1, 0],
    [0, 9, -1, 8],
    [3, 9, 1, 4],
    [-1, 9, 1, 0],
    [-1, 9, -1, 8],
    [0, 0, 1, -1],
  ];
  for (const [at, count, step, want] of CYCLE) assert.equal(cycleIndex(at, count, step), want);
});

test('the support line names the layout and the browser token', () => {
  const text = supportText({
    version: '1.2', width: 1280, height: 800, dpr: 1, showTree: false, tree: { x: 10.4, w: 190.6 }, nicks: { x: 1100, w: 170 },
    treeRight: undefined, treeWidth: 0, nickWidth: 170, ua: 'Mozilla/5.0 (X11) Chrome/120.0.1 Safari/537.36 Edg/120.0.2',
  });
  assert.equal(text, 'Vesk 1.2 layout: window 1280x800 (zoom 1) | list HIDDEN at x=10 w=191 | userlist x=1100 w=170 | right=true saved=0/170 | Edg/120.0.2');
  assert.equal(browserToken('Mozilla/5.0 HeadlessChrome/130.0 Safari'), 'Chrome/130.0');
  assert.equal(browserToken('curl/8'), 'curl/8');
});
