import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, mkWin, addConn, pushLine, noteUnseen, addMention, sortedWins, allWinsOrdered, MAX_MENTIONS } from '../../ui/state.js';

const line = (id, extra = {}) => ({ id, time: 0, kind: 'msg', text: 't' + id, ...extra });

test('pushLine drops repeats and trims 300 lines past 1500', () => {
  const w = mkWin({ key: '#a', name: '#a', type: 'channel' });
  for (let i = 1; i <= 1500; i++) assert.equal(pushLine(w, line(i)), true);
  assert.equal(pushLine(w, line(1500)), false);
  assert.equal(pushLine(w, line(7)), false);
  assert.equal(w.lines.length, 1500);
  assert.equal(pushLine(w, line(1501)), true);
  assert.equal(w.lines.length, 1201);
  assert.equal(w.lines[0].id, 301);
  assert.equal(w.lastId, 1501);
});

const UNSEEN = [
  // window type, line, unread after, hl after
  ['channel', line(1), 1, false],
  ['channel', line(1, { kind: 'action' }), 1, false],
  ['channel', line(1, { kind: 'notice' }), 1, false],
  ['channel', line(1, { kind: 'join' }), 0, false],
  ['channel', line(1, { self: true, hl: true }), 0, false],
  ['channel', line(1, { hl: true }), 1, true],
  ['channel', line(1, { kind: 'error' }), 0, false],
  ['status', line(1, { kind: 'error' }), 1, false],
];
for (const [type, l, unread, hl] of UNSEEN) {
  test(`unseen ${l.kind}${l.self ? ' (self)' : ''}${l.hl ? ' (hl)' : ''} in a ${type} window`, () => {
    const w = mkWin({ key: 'k', name: 'k', type });
    noteUnseen(w, l);
    assert.equal(w.unread, unread);
    assert.equal(w.hl, hl);
  });
}

test('mentions: highlighted messages of others, "Private: " for queries, newest 300 kept', () => {
  S.mentions.length = 0;
  const c = { id: 'c1', name: 'Net' };
  const q = mkWin({ key: 'bob', name: 'Bob', type: 'query' });
  const ch = mkWin({ key: '#a', name: '#a', type: 'channel' });
  assert.equal(addMention(c, ch, line(1)), null);
  assert.equal(addMention(c, ch, line(2, { hl: true, self: true })), null);
  assert.equal(addMention(c, ch, line(3, { hl: true, kind: 'join' })), null);
  assert.equal(addMention(c, q, line(4, { hl: true })).where, 'Private: Bob · Net');
  assert.equal(addMention(c, ch, line(5, { hl: true, kind: 'action' })).where, '#a · Net');
  for (let i = 0; i < MAX_MENTIONS; i++) addMention(c, ch, line(10 + i, { hl: true }));
  assert.equal(S.mentions.length, MAX_MENTIONS);
  assert.equal(S.mentions[0].line.id, 10);
  S.mentions.length = 0;
});

test('window order: status first, then channels, queries and direct chats by name', () => {
  S.conns.clear();
  S.order.length = 0;
  const c = addConn({
    id: 'c1',
    name: 'Net',
    windows: [
      { key: 'zed', name: 'zed', type: 'query' },
      { key: '=amy', name: '=amy', type: 'dcc' },
      { key: '#b', name: '#B', type: 'channel' },
      { key: 'al', name: 'Al', type: 'query' },
      { key: '#a', name: '#a', type: 'channel', lines: [line(9), line(4)] },
    ],
  });
  assert.deepEqual(sortedWins(c).map((w) => w.key), ['#a', '#b', 'al', 'zed', '=amy']);
  assert.deepEqual(allWinsOrdered().map(({ w }) => w.key), ['*', '#a', '#b', 'al', 'zed', '=amy']);
  // A connection without a status window gets one, named after it; lastId is the highest id held.
  assert.equal(c.windows.get('*').name, 'Net');
  assert.equal(c.windows.get('#a').lastId, 9);
  assert.equal(c.prefix, '~&@%+');
  assert.equal(c.chantypes, '#&');
  S.conns.clear();
  S.order.length = 0;
});

test('a window keyed "__proto__" is an ordinary window', () => {
  const c = addConn({ id: 'c9', name: 'N', windows: [{ key: '__proto__', name: '__proto__', type: 'query' }] });
  assert.equal(c.windows.get('__proto__').name, '__proto__');
  assert.equal(Object.getPrototypeOf({}), Object.prototype);
  S.conns.clear();
  S.order.length = 0;
});
