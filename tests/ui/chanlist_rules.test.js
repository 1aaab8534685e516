import { test } from 'node:test';
import assert from 'node:assert/strict';
import { listView, nextSort, footerText, MAX_ROWS } from '../../ui/chanlist_rules.js';

const ITEMS = [
  { name: '#beta', users: 5, topic: 'Second \x02things\x02' },
  { name: '#Alpha', users: 50, topic: 'first' },
  { name: '#gamma', users: 1, topic: '' },
  { name: '#delta', users: 12, topic: 'Alpha and more' },
];
const names = (v) => v.rows.map((r) => r.name);

const VIEWS = [
  [{}, ['#Alpha', '#delta', '#beta', '#gamma']],
  [{ dir: 1 }, ['#gamma', '#beta', '#delta', '#Alpha']],
  [{ sort: 'name', dir: 1 }, ['#Alpha', '#beta', '#delta', '#gamma']],
  [{ sort: 'topic', dir: 1 }, ['#gamma', '#delta', '#Alpha', '#beta']],
  [{ filter: 'ALPHA' }, ['#Alpha', '#delta']],
  [{ filter: 'things' }, ['#beta']],
  [{ filter: '\x02' }, []],
  [{ min: 5 }, ['#Alpha', '#delta', '#beta']],
  [{ min: '13', filter: 'a' }, ['#Alpha']],
  [{ min: '' }, ['#Alpha', '#delta', '#beta', '#gamma']],
];
for (const [state, want] of VIEWS) {
  test(`listView ${JSON.stringify(state)}`, () => {
    const v = listView(ITEMS, state);
    assert.deepEqual(names(v), want);
    assert.equal(v.count, want.length);
  });
}

test('5000 items draw 3000 rows while the count holds all that pass', () => {
  const items = Array.from({ length: 5000 }, (_, i) => ({ name: '#c' + i, users: i % 700, topic: i % 2 ? 'odd' : 'even' }));
  const all = listView(items, {});
  assert.equal(all.rows.length, MAX_ROWS);
  assert.equal(all.count, 5000);
  assert.equal(all.rows[0].users, 699);
  assert.equal(footerText(all.count, items.length), '5000 of 5000 channels');
  const odd = listView(items, { filter: 'odd' });
  assert.equal(odd.count, 2500);
  assert.equal(odd.rows.length, 2500);
});

test('a column head turns its own sort round; a new column starts by its kind', () => {
  const CASES = [
    [['users', -1, 'users'], { sort: 'users', dir: 1 }],
    [['users', -1, 'name'], { sort: 'name', dir: 1 }],
    [['name', 1, 'name'], { sort: 'name', dir: -1 }],
    [['name', -1, 'users'], { sort: 'users', dir: -1 }],
    [['users', 1, 'topic'], { sort: 'topic', dir: 1 }],
  ];
  for (const [[s, d, c], want] of CASES) assert.deepEqual(nextSort(s, d, c), want);
});

test('the footer waits for the server while there are no items', () => {
  assert.equal(footerText(0, 0), 'Waiting for the server…');
  assert.equal(footerText(0, 7), '0 of 7 channels');
});
