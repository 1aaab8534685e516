import { test } from 'node:test';
import assert from 'node:assert/strict';
import { THEMES, themeFor, FONTS } from '../../ui/themes.js';
import { NICK_COLORS_DARK } from '../../ui/colors.js';
import { readThemes, contrast } from './theme_css.js';

const themes = readThemes();

const VARS = [
  'chrome', 'chrome2', 'chrome-fg', 'border', 'bg', 'fg', 'muted', 'sel', 'sel-fg', 'link', 'unread', 'hl', 'hl-bg', 'self', 'ts',
  'input-bg', 'topic-bg', 'tree-bg', 'k-join', 'k-part', 'k-quit', 'k-nick', 'k-mode', 'k-topic', 'k-kick', 'k-info', 'k-error',
  'k-notice', 'k-action', 'k-ctcp', 'k-motd', 'k-whois', 'k-raw', 'op', 'voice', 'halfop',
];

test('every theme of the table has a class that sets every colour variable, and no other class exists', () => {
  assert.deepEqual(Object.keys(themes).sort(), THEMES.map((t) => t.id).sort());
  for (const t of THEMES) assert.deepEqual(Object.keys(themes[t.id]).sort(), [...VARS].sort(), t.id);
});

// Values straight from the theme tables (ones kept as they are), one row per theme.
const SAMPLES = [
  ['classic', { chrome: '#ece9e3', bg: '#ffffff', fg: '#000000', sel: '#316ac5', link: '#0000fc', 'k-quit': '#00007f', 'hl-bg': '#fff2a8' }],
  ['dark', { chrome: '#202225', bg: '#1a1b1e', fg: '#dcddde', sel: '#5865f2', 'input-bg': '#26282c', 'k-mode': '#c792ea', voice: '#58a6ff' }],
  ['midnight', { chrome2: '#15243b', bg: '#0a1424', fg: '#d8e6f7', 'tree-bg': '#0c1728', 'hl-bg': '#3a2f0c', op: '#ff8f8f' }],
  ['fernwick', { chrome: '#fff4ec', bg: '#fffdfb', fg: '#2a1a14', sel: '#e0245e', self: '#5a4036', 'hl-bg': '#ffe2c2' }],
  ['ocean', { chrome: '#e6f1f8', bg: '#ffffff', fg: '#102a3a', link: '#0b6ab0', 'topic-bg': '#f4f9fc', 'tree-bg': '#ffffff' }],
  ['mint', { chrome: '#e7f5ee', fg: '#11301f', link: '#0f7f4c', 'k-notice': '#995000', halfop: '#8e44ad' }],
  ['rose', { chrome: '#fbe9ef', bg: '#fffbfc', fg: '#3a1222', sel: '#d6336c', link: '#c2185b', 'input-bg': '#fffbfc' }],
  ['lavender', { chrome: '#efeaf9', fg: '#261b42', sel: '#6c4fd1', link: '#5b3fc4', 'k-action': '#a020a0' }],
  ['solarlight', { chrome: '#eee8d5', bg: '#fdf6e3', fg: '#586e75', 'topic-bg': '#fdf6e3', hl: '#d7263d' }],
  ['contrast', { chrome: '#ffffff', border: '#000000', fg: '#000000', muted: '#444444', sel: '#0000cc', 'k-join': '#006400' }],
  ['nord', { chrome: '#2e3440', bg: '#2b303b', fg: '#e5e9f0', link: '#88c0d0', self: '#c9d1dc', 'hl-bg': '#4a3b10' }],
  ['dracula', { chrome: '#21222c', bg: '#1e1f29', fg: '#f8f8f2', sel: '#bd93f9', link: '#8be9fd', 'topic-bg': '#282a36' }],
  ['solardark', { chrome: '#073642', bg: '#002b36', fg: '#d3dcd9', 'k-motd': '#b4bcc8', voice: '#4dabf7' }],
  ['forest', { chrome: '#17231c', bg: '#121c16', fg: '#d5e4da', link: '#5ccf95', ts: '#86a493' }],
  ['sunset', { chrome: '#2a1720', bg: '#221219', fg: '#f6dfe5', sel: '#f0626b', link: '#ffa07a' }],
  ['hacker', { chrome: '#020a02', bg: '#000000', fg: '#39ff14', 'sel-fg': '#000000', 'hl-bg': '#0f3d0f', 'k-quit': '#9eff9e', 'k-ctcp': '#ffff55' }],
  ['amoled', { chrome: '#000000', chrome2: '#0b0b0b', bg: '#000000', fg: '#e6e6e6', link: '#5aa2ff', 'tree-bg': '#000000' }],
];
for (const [id, want] of SAMPLES) {
  test(`theme ${id} keeps the table's colours`, () => {
    for (const [k, v] of Object.entries(want)) assert.equal(themes[id][k], v, `${id} --${k}`);
  });
}

// Where each text colour is drawn, and the least contrast it must have there.
const TEXT = [
  ['fg', ['bg', 'tree-bg', 'topic-bg', 'input-bg', 'chrome2']],
  ['chrome-fg', ['chrome', 'chrome2']],
  ['sel-fg', ['sel']],
  ['muted', ['bg', 'tree-bg', 'chrome2']],
  ['ts', ['bg']],
  ['self', ['bg']],
  ['link', ['bg', 'topic-bg']],
  ['hl', ['bg', 'tree-bg']],
  ['unread', ['tree-bg']],
  ['op', ['tree-bg']], ['voice', ['tree-bg']], ['halfop', ['tree-bg']],
  ...VARS.filter((v) => v.startsWith('k-')).map((v) => [v, ['bg']]),
];

test('contrast of every text colour against every background it is drawn on is at least 4.5:1', () => {
  const rows = [];
  const failures = [];
  for (const t of THEMES) {
    const v = themes[t.id];
    let worst = { r: Infinity };
    for (const [fg, bgs] of TEXT) {
      for (const bg of bgs) {
        const r = contrast(v[fg], v[bg]);
        if (r < worst.r) worst = { r, pair: `${fg} on ${bg}` };
        if (r < 4.5) failures.push(`${t.id}: ${fg} ${v[fg]} on ${bg} ${v[bg]} = ${r.toFixed(2)}`);
      }
    }
    rows.push(`${t.id.padEnd(11)} body ${contrast(v.fg, v.bg).toFixed(2).padStart(5)}   worst ${worst.r.toFixed(2)} (${worst.pair})`);
  }
  console.log('theme       text on background\n' + rows.join('\n'));
  assert.deepEqual(failures, []);
});

test('the dark nick palette is readable on every dark theme', () => {
  for (const t of THEMES.filter((x) => x.dark)) {
    for (const c of NICK_COLORS_DARK) assert.ok(contrast(c, themes[t.id].bg) >= 4.5, `${c} on ${t.id}`);
  }
});

test('dark flags, fallbacks and the font list', () => {
  assert.deepEqual(THEMES.filter((t) => t.dark).map((t) => t.id),
    ['dark', 'midnight', 'nord', 'dracula', 'solardark', 'forest', 'sunset', 'hacker', 'amoled']);
  assert.equal(themeFor('nope').id, 'classic');
  assert.equal(FONTS.length, 24);
  assert.equal(FONTS[0], 'Consolas');
  assert.equal(FONTS.at(-1), 'Ebrima');
});
