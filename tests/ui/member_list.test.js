// Member lists kept by changes: the worker's change, applied to the page's list, and the nick
// list's order kept by it, each against the whole list done afresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { membersByNick, diffMembers, applyDiff, indexOf } from '../../ui/member_diff.js';
import { MemberList } from '../../ui/member_list.js';
import { sortUsers } from '../../ui/nick_rules.js';

// A reproducible sequence of member lists: joins, parts, prefix, host, away and account changes (no two nicks equal but for case, as on IRC).
function* lists(seed, steps = 60) {
  let x = seed;
  const rnd = (n) => ((x = (x * 1103515245 + 12345) % 2147483648), x % n);
  let users = Array.from({ length: 200 }, (_, i) => ['nick' + i, ['', '', '+', '@'][i % 4], 'h' + i]);
  for (let s = 0; s < steps; s++) {
    users = users.filter(() => rnd(10) > 0);
    for (let k = rnd(30); k-- > 0; ) users.push([['Guest', 'bob', 'zed', 'Ärne', 'a_'][rnd(5)] + rnd(400), ['', '+', '@', '%'][rnd(4)], 'g']);
    users = [...membersByNick(users.map((u) => (rnd(20) ? u : [u[0], ['', '+', '@'][rnd(3)], 'moved'])))].map(([, u]) => u);
    // Away and account state come and go without the prefix or host changing.
    users = users.map((u) => (rnd(15) ? u : u[3] ? u.slice(0, 3) : [...u, rnd(2) ? { away: true } : { account: 'acct' + rnd(9) }]));
    yield users;
  }
}

const byNick = (users) => [...users].sort((a, b) => (a[0] < b[0] ? -1 : 1));

test('a change applied to the list before gives the list after', () => {
  for (const seed of [1, 2, 3]) {
    let prev = new Map();
    const held = [];
    const index = indexOf(held);
    for (const users of lists(seed)) {
      const next = membersByNick(users);
      const { add, del } = diffMembers(prev, next);
      applyDiff(held, index, add, del);
      assert.deepEqual(byNick(held), byNick(users));
      assert.deepEqual(index, indexOf(held));
      prev = next;
    }
  }
});

test('the nick list order kept by changes is the order sorted afresh', () => {
  for (const [seed, prefix] of [[4, '~&@%+'], [5, '@+'], [6, undefined]]) {
    const kept = new MemberList();
    let prev = null;
    for (const users of lists(seed)) {
      if (!prev) kept.reset(users, prefix);
      else {
        const { add, del } = diffMembers(prev, membersByNick(users));
        kept.apply(add, del);
      }
      assert.deepEqual(kept.sorted, sortUsers(users, prefix));
      prev = membersByNick(users);
    }
  }
});

test('a change to a list never sorted waits for the whole list', () => {
  const kept = new MemberList();
  kept.apply([['a', '', '']], []);
  assert.equal(kept.sorted, null);
});
