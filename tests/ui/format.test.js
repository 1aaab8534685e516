import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatRuns, runStyle, stripCodes, COLORS } from '../../ui/format.js';

const B = '\x02', C = '\x03', H = '\x04', O = '\x0f', I = '\x1d', U = '\x1f', S = '\x1e', M = '\x11', R = '\x16';

// Each run as [text, the styles that are set]; plain runs as [text].
function runs(text) {
  return formatRuns(text).map((r) => {
    const on = {};
    for (const k of ['bold', 'italic', 'underline', 'strike', 'mono', 'reverse']) if (r[k]) on[k] = true;
    if (r.fg) on.fg = r.fg;
    if (r.bg) on.bg = r.bg;
    return Object.keys(on).length ? [r.text, on] : [r.text];
  });
}

const CASES = [
  ['plain text', 'hello world', [['hello world']]],
  ['bold toggles around a word', `${B}word${B} more`, [['word', { bold: true }], [' more']]],
  ['italic', `${I}it`, [['it', { italic: true }]]],
  ['underline', `${U}un`, [['un', { underline: true }]]],
  ['strike-through', `${S}st`, [['st', { strike: true }]]],
  ['monospace', `${M}mo`, [['mo', { mono: true }]]],
  ['reverse', `${R}rv`, [['rv', { reverse: true }]]],
  ['reset ends all styling at once', `${B}${I}${C}4a${O}b`, [['a', { bold: true, italic: true, fg: '#ff0000' }], ['b']]],
  ['foreground and background', `${C}4,12hi`, [['hi', { fg: '#ff0000', bg: '#0000fc' }]]],
  ['99 is the default colour, background kept apart', `${C}4,12a${C}99,5hi`, [['a', { fg: '#ff0000', bg: '#0000fc' }], ['hi', { bg: '#7f0000' }]]],
  ['a lone foreground keeps the background', `${C}4,12a${C}3b`, [['a', { fg: '#ff0000', bg: '#0000fc' }], ['b', { fg: '#009300', bg: '#0000fc' }]]],
  ['code then a comma clears both colours, the comma shows', `${C}4,12a${C},5b`, [['a', { fg: '#ff0000', bg: '#0000fc' }], [',5b']]],
  ['a comma without digits stays as text', `${C}4,x`, [[',x', { fg: '#ff0000' }]]],
  ['three digits: two make the colour, the third shows', `${C}123`, [['3', { fg: '#0000fc' }]]],
  ['leading zero', `${C}04x`, [['x', { fg: '#ff0000' }]]],
  ['extended palette', `${C}16a${C}88b${C}98c`, [['a', { fg: '#470000' }], ['b', { fg: '#000000' }], ['c', { fg: '#ffffff' }]]],
  ['hex colours, either case', `${H}FF8800,000000x`, [['x', { fg: '#ff8800', bg: '#000000' }]]],
  ['hex foreground only', `${H}00ff00x`, [['x', { fg: '#00ff00' }]]],
  ['hex code without six digits clears colours', `${C}4a${H}12345x`, [['a', { fg: '#ff0000' }], ['12345x']]],
  ['bell and other controls are dropped, tab stays', `a\x07b\x01c\td\x7fe`, [['a'], ['b'], ['c\td\x7fe']]],
  ['empty text', '', []],
  ['absent text', undefined, []],
];

for (const [name, input, want] of CASES) {
  test(`formatRuns: ${name}`, () => assert.deepEqual(runs(input), want));
}

test('the colour table: 99 entries, classic and extended codes', () => {
  assert.equal(COLORS.length, 99);
  assert.equal(COLORS[0], '#ffffff');
  assert.equal(COLORS[15], '#d2d2d2');
  assert.equal(COLORS[16], '#470000');
  assert.equal(COLORS[52], '#ff0000');
  assert.equal(COLORS[87], '#ff94d3');
});

const STYLE_CASES = [
  ['plain run has no style', { text: 'x' }, null],
  ['bold italic', { bold: true, italic: true }, { fontWeight: 'bold', fontStyle: 'italic' }],
  ['underline and strike together', { underline: true, strike: true }, { textDecoration: 'underline line-through' }],
  ['monospace', { mono: true }, { fontFamily: 'Consolas, monospace' }],
  ['colours', { fg: '#ff0000', bg: '#0000fc' }, { color: '#ff0000', backgroundColor: '#0000fc' }],
  ['reverse without colours uses the theme', { reverse: true }, { color: 'var(--bg)', backgroundColor: 'var(--fg)' }],
  ['reverse swaps set colours', { reverse: true, fg: '#ff0000', bg: '#0000fc' }, { color: '#0000fc', backgroundColor: '#ff0000' }],
  ['reverse with a foreground only', { reverse: true, fg: '#ff0000' }, { color: 'var(--bg)', backgroundColor: '#ff0000' }],
];

for (const [name, run, want] of STYLE_CASES) {
  test(`runStyle: ${name}`, () => assert.deepEqual(runStyle(run), want));
}

const STRIP_CASES = [
  ['every toggle', `${B}a${I}b${U}c${S}d${M}e${R}f${O}g`, 'abcdefg'],
  ['colours with both numbers', `${C}4,12hi${C}`, 'hi'],
  ['a comma without digits stays', `${C}4,x`, ',x'],
  ['three digits keep the third', `${C}123`, '3'],
  ['hex colours', `${H}ff8800,000000x${H}ABCDEFy`, 'xy'],
  ['other control characters stay', 'a\x07b', 'a\x07b'],
  ['absent text', null, ''],
];

for (const [name, input, want] of STRIP_CASES) {
  test(`stripCodes: ${name}`, () => assert.equal(stripCodes(input), want));
}
