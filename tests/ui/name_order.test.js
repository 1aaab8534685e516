import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NameOrder } from '../../ui/name_order.js';
import { sortUsers } from '../../ui/nick_rules.js';

// Names whose order the natural comparison decides: digits as numbers, case, punctuation (names
// it holds equal, such as n1ck and n01ck, keep no particular order between them).
const pool = ['user2', 'User10', 'user1', 'Ünder', 'alice', 'Bob', 'carol_', '[away]zed', 'zed|afk', 'x-ray', 'mike', 'Mike2', 'n1ck', 'n10ck'];
const ranks = ['', '', '', '@', '+', '%', '~', '!'];

// A seeded sequence of member lists, each a join/part/rank change away from the one before.
function* lists(seed) {
  let x = seed;
  const rnd = (n) => ((x = (x * 1103515245 + 12345) % 2147483648), x % n);
  let users = pool.slice(0, 8).map((n) => [n, ranks[rnd(ranks.length)], 'h']);
  for (let step = 0; step < 60; step++) {
    const pick = pool[rnd(pool.length)];
    const at = users.findIndex((u) => u[0] === pick);
    if (at >= 0 && rnd(2)) users = users.filter((_, i) => i !== at);
    else if (at >= 0) users = users.map((u, i) => (i === at ? [u[0], ranks[rnd(ranks.length)], 'h'] : u));
    else users = [...users, [pick, ranks[rnd(ranks.length)], 'h']];
    yield users;
  }
}

test('the kept order gives what a fresh sort gives, change after change', () => {
  for (const prefix of ['~&@%+', '@+', undefined]) {
    for (const seed of [1, 7, 42]) {
      const order = new NameOrder();
      for (const users of lists(seed)) assert.deepEqual(order.sort(users, prefix), sortUsers(users, prefix));
    }
  }
});

test('a channel that emptied and filled again is rebuilt, not grown without end', () => {
  const order = new NameOrder();
  for (let round = 0; round < 5; round++) {
    const users = Array.from({ length: 600 }, (_, i) => [`r${round}n${i}`, '', 'h']);
    assert.deepEqual(order.sort(users), sortUsers(users));
  }
  assert.ok(order.names.length <= 2 * 600 + 1000 + 600);
});
