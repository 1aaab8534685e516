import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseModes, modeChange, applyCommands, isOperator, banInfo } from '../../ui/channel_modes.js';

const PARSE = [
  ['', [], '', ''],
  ['+nt', ['n', 't'], '', ''],
  ['nt', ['n', 't'], '', ''],
  ['+ntk secret', ['n', 't', 'k'], 'secret', ''],
  ['+ntlk 50 secret', ['n', 't', 'l', 'k'], 'secret', '50'],
  ['+kl secret 50', ['k', 'l'], 'secret', '50'],
  ['  +l   7  ', ['l'], '', '7'],
  ['+k', ['k'], '', ''],
];
for (const [text, flags, key, limit] of PARSE) {
  test(`parseModes ${JSON.stringify(text)}`, () => {
    const m = parseModes(text);
    assert.deepEqual([...m.flags], flags);
    assert.equal(m.key, key);
    assert.equal(m.limit, limit);
  });
}

const edit = (was, { add = [], drop = [], key, limit }) => {
  const flags = new Set(was.flags);
  for (const f of add) flags.add(f);
  for (const f of drop) flags.delete(f);
  return { flags, key: key ?? was.key, limit: limit ?? was.limit };
};

// [initial modes, edits, mode text]
const CHANGES = [
  ['+ntk old', { drop: ['t'], add: ['m'], key: 'new' }, '+mk-tk new old'],
  ['+ntl 50', { limit: '' }, '-l'],
  ['+ntl 50', { limit: '0' }, '-l'],
  ['+nt', { limit: '25' }, '+l 25'],
  ['+ntl 50', { limit: '60' }, '+l 60'],
  ['+nt', { key: 'pw' }, '+k pw'],
  ['+ntk pw', { key: '' }, '-k pw'],
  ['+ntk pw', { key: '  pw  ' }, ''],
  ['+nt', { add: ['p', 's', 'i'] }, '+isp'],
  ['+ntimsp', { drop: ['p', 'n'] }, '-np'],
  ['+nt', {}, ''],
  ['+ntr', { drop: ['r'] }, ''],
  ['', { add: ['n'], key: 'k1', limit: '9' }, '+nkl k1 9'],
  ['+ntkl old 5', { add: ['m'], key: 'new', limit: '' }, '+mk-kl new old'],
  ['+nt', { limit: 'lots' }, ''],
];
for (const [modes, edits, want] of CHANGES) {
  test(`modeChange ${modes} ${JSON.stringify(edits)} -> ${JSON.stringify(want)}`, () => {
    const was = parseModes(modes);
    assert.equal(modeChange(was, edit(was, edits)), want);
  });
}

test('Apply sends the mode line first, then a changed topic with line feeds as spaces', () => {
  const was = parseModes('+nt');
  assert.deepEqual(applyCommands('#c', was, edit(was, { add: ['m'] }), '\x02Hello\x02', 'Hello'), ['/mode #c +m']);
  assert.deepEqual(applyCommands('#c', was, edit(was, {}), 'Hello', 'new\ntopic'), ['/topic #c new topic']);
  assert.deepEqual(applyCommands('#c', was, edit(was, {}), '', ''), []);
});

test('operators are owners, admins, ops and half-ops', () => {
  assert.deepEqual(['~', '&', '@', '%', '+', '', '+@', undefined].map(isOperator), [true, true, true, true, false, false, true, false]);
});

test('a ban names its setter without the host, and its date when known', () => {
  const date = (ms) => `D${ms}`;
  assert.equal(banInfo({ mask: '*!*@x', by: 'op!u@h', time: '1700000000' }, date), 'by op · D1700000000000');
  assert.equal(banInfo({ mask: '*!*@x', by: 'irc.test', time: '' }, date), 'by irc.test');
  assert.equal(banInfo({ mask: '*!*@x', by: '', time: '0' }, date), 'by ?');
});
