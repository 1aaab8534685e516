import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formSettings, ignoresFrom, friendsFrom, mergeOptions, probeText } from '../../ui/options_rules.js';
import { shownValue, readValue } from '../../ui/form_rules.js';

test('the form shows the two lists one entry per line', () => {
  const f = formSettings({ nick: 'me', ignores: ['a!*@*', 'b'], notifyList: ['bob', 'Bob'] });
  assert.equal(f.ignores, 'a!*@*\nb');
  assert.equal(f.notifyList, 'bob\nBob');
  assert.equal(f.nick, 'me');
  assert.equal(formSettings({}).ignores, '');
});

const FRIENDS = [
  ['bob\nBob\nalice alice', ['bob', 'Bob', 'alice']],
  ['  x ,y,,z\n\n x', ['x', 'y', 'z']],
  ['', []],
  ['\t\n', []],
];
for (const [text, want] of FRIENDS) {
  test(`friends from ${JSON.stringify(text)}`, () => assert.deepEqual(friendsFrom(text), want));
}

test('ignores are trimmed lines without blank ones, and keep inner blanks and duplicates as typed', () => {
  assert.deepEqual(ignoresFrom('  spam!*@*  \n\n\tbad guy\nx\nx\n'), ['spam!*@*', 'bad guy', 'x', 'x']);
});

test('OK merges the form over the settings it does not show', () => {
  const old = { nick: 'old', uploadKey: 'k', scripts: [{ name: 's' }], soundVolume: 70, ignores: [], notifyList: [] };
  const m = mergeOptions(old, { nick: 'new', soundVolume: '35', ignores: 'a\n', notifyList: 'bob Bob', logging: false });
  assert.deepEqual(m, { nick: 'new', uploadKey: 'k', scripts: [{ name: 's' }], soundVolume: 35, ignores: ['a'], notifyList: ['bob', 'Bob'], logging: false });
});

const CONTROLS = [
  ['checkbox', true, true, 'on', true],
  ['checkbox', 0, false, '', false],
  ['checkbox', 'yes', true, false, false],
  ['text', undefined, '', 'x', 'x'],
  ['text', 12, '12', ' a ', ' a '],
  ['number', 14, '14', '16', 16],
  ['number', null, '', '', 0],
  ['number', 3, '3', 'abc', 0],
  ['select-one', 'dark', 'dark', 'mint', 'mint'],
];
for (const [kind, value, shown, raw, read] of CONTROLS) {
  test(`a ${kind} shows ${JSON.stringify(value)} and reads ${JSON.stringify(raw)}`, () => {
    assert.equal(shownValue(kind, value), shown);
    assert.equal(readValue(kind, raw), read);
  });
}

const PROBES = [
  [{ ok: true, max: 15 * 1048576, user: 100 * 1048576, keep: 3600 }, '✓ Working - up to 15.0 MB per file, 100.0 MB per person, files kept 60 min'],
  [{ ok: true, max: 2048, user: 512, keep: null }, '✓ Working - up to 2.0 KB per file, 512 B per person, files kept 60 min'],
  [{ ok: true, max: 1, user: 1, keep: 90 }, '✓ Working - up to 1 B per file, 1 B per person, files kept 2 min'],
  [{ ok: false, error: 'connection refused' }, '✗ connection refused'],
  [{}, '✗ not reachable'],
];
for (const [answer, want] of PROBES) {
  test(`probe ${JSON.stringify(answer)}`, () => assert.equal(probeText(answer), want));
}
