import { test } from 'node:test';
import assert from 'node:assert/strict';
import { historyKey, historyFor, historyPush, historyUp, historyDown, MAX_HISTORY } from '../../ui/history.js';

test('Up on an empty history does nothing', () => {
  const h = historyFor(new Map(), '_');
  assert.equal(historyUp(h, 'typing'), null);
  assert.equal(historyDown(h, 'typing'), null);
});

test('Up, Up, Down, Down after two lines comes back to the draft', () => {
  const h = historyFor(new Map(), 'c1#test');
  historyPush(h, 'first');
  historyPush(h, 'second');
  const seen = [historyUp(h, 'draft'), historyUp(h, 'second'), historyUp(h, 'first'), historyDown(h, 'first'), historyDown(h, 'second')];
  assert.deepEqual(seen, ['second', 'first', 'first', 'second', 'draft']);
  assert.equal(h.pos, -1);
});

test('Down while not browsing keeps the box and saves the draft', () => {
  const h = historyFor(new Map(), 'k');
  historyPush(h, 'one');
  assert.equal(historyDown(h, 'half typed'), null);
  assert.equal(h.draft, 'half typed');
});

test('history keeps the newest 100 per window; sending ends browsing', () => {
  const map = new Map();
  const h = historyFor(map, historyKey({ cid: 'c1', key: '#a' }));
  for (let i = 1; i <= MAX_HISTORY + 5; i++) historyPush(h, 'l' + i);
  assert.equal(h.list.length, MAX_HISTORY);
  assert.equal(h.list[0], 'l6');
  historyUp(h, '');
  historyPush(h, 'new');
  assert.equal(h.pos, -1);
  assert.notEqual(historyFor(map, historyKey({ cid: 'c1', key: '#b' })), h);
  assert.equal(historyKey(null), '_');
  assert.equal(map.get('c1#a'), h);
});
