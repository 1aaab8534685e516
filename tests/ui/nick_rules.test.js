import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  sortUsers, sortedUsers, filterUsers, shouldGroup, groupUsers, groupName, roleWord, roleTitle, opCount, opsText, nickTip, isAway,
} from '../../ui/nick_rules.js';

const nicks = (users) => users.map((u) => u[0]);
const plain = (...names) => names.map((n) => [n, '', '']);

const ORDER = [
  // description, members in server byte order, prefix string, expected order
  ['rank first, then the nick', [['a', '+', ''], ['b', '@', ''], ['c', '', ''], ['d', '@', '']], '~&@%+', ['b', 'd', 'a', 'c']],
  ['several prefixes count by the first', [['x', '+', ''], ['y', '@+', ''], ['z', '~@', '']], '~&@%+', ['z', 'y', 'x']],
  ['numbers in natural order', plain('user10', 'user2', 'user1'), '~&@%+', ['user1', 'user2', 'user10']],
  ['letter case ignored', plain('Zed', 'alice', 'Bob'), '~&@%+', ['alice', 'Bob', 'Zed']],
  ['accents ignored', plain('Zoe', 'Émile', 'eve', 'Ana'), '~&@%+', ['Ana', 'Émile', 'eve', 'Zoe']],
  ['the server decides the rank order', [['v', '+', ''], ['o', '@', '']], '+@', ['v', 'o']],
  ['an unlisted prefix after the listed ones, before none', [['n', '', ''], ['q', '!', ''], ['o', '@', '']], '@+', ['o', 'q', 'n']],
  ['an empty prefix string falls back to the usual ranks', [['v', '+', ''], ['o', '@', '']], '', ['o', 'v']],
];

test('sortUsers: rank by the server prefix string, then natural order ignoring case and accents', () => {
  for (const [what, users, prefix, want] of ORDER) assert.deepEqual(nicks(sortUsers(users, prefix)), want, what);
});

test('sortedUsers reads the connection prefix and the window members, and leaves them as they were', () => {
  const w = { users: [['b', '', ''], ['a', '%', '']] };
  assert.deepEqual(nicks(sortedUsers({ prefix: '~&@%+' }, w)), ['a', 'b']);
  assert.deepEqual(nicks(w.users), ['b', 'a']);
  assert.deepEqual(sortedUsers(null, null), []);
});

const GROUPING = [
  // description, members, filter text, grouped
  ['five members, one operator', [['op', '@', ''], ...plain('a', 'b', 'c', 'd')], '', true],
  ['eight plain members', plain('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'), '', false],
  ['nine plain members', plain('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'), '', true],
  ['two operators only', [['a', '@', ''], ['b', '@', '']], '', false],
  ['a filter never groups', [['op', '@', ''], ...plain('a')], 'a', false],
];

test('shouldGroup: more than eight members or more than one rank, and no filter', () => {
  for (const [what, users, filter, want] of GROUPING) assert.equal(shouldGroup(users, filter), want, what);
});

test('groupUsers follows the sorted list; group names and role words', () => {
  const users = sortUsers([['c', '', ''], ['a', '+', ''], ['b', '@', ''], ['d', '@', '']], '~&@%+');
  assert.deepEqual(
    groupUsers(users).map((g) => [groupName(g.rank), nicks(g.users)]),
    [['Operators', ['b', 'd']], ['Voiced', ['a']], ['Members', ['c']]],
  );
  assert.equal(groupName('!'), '!');
  const words = ['~', '&', '@', '%', '+', '', '!'].map((r) => [roleWord(r), roleTitle(r)]);
  assert.deepEqual(words, [
    ['owner', 'Owner'], ['admin', 'Admin'], ['operator', 'Operator'], ['half-op', 'Half-op'], ['voiced', 'Voiced'],
    ['member', 'Member'], ['member', 'Member'],
  ]);
});

test('filterUsers matches nick or host; operators count owners, admins and ops', () => {
  const users = [['Alice', '~', 'a@home.example'], ['bob', '&', 'b@xyz.net'], ['carol', '@', ''], ['dave', '%', ''], ['eve', '+', 'e@h']];
  assert.deepEqual(nicks(filterUsers(users, 'al')), ['Alice']);
  assert.deepEqual(nicks(filterUsers(users, 'xyz')), ['bob']);
  assert.deepEqual(filterUsers(users, 'nobody'), []);
  assert.equal(filterUsers(users, ''), users);
  assert.equal(opCount(users), 3);
  assert.deepEqual([0, 1, 2].map(opsText), ['0 ops', '1 op', '2 ops']);
});

test('nickTip: nick with host, role, and what the mouse does', () => {
  assert.equal(nickTip(['bob', '@', 'b@h']), 'bob  (b@h)\nOperator\nClick then Tab to mention · double-click to chat privately');
  assert.equal(nickTip(['eve', '', '']).split('\n').slice(0, 2).join('|'), 'eve|Member');
});

test('nickTip and isAway: away state and account when the server told them', () => {
  const cases = [
    [['bob', '', 'b@h', { away: true }], true, 'bob  (b@h)|Member|Away'],
    [['bob', '+', 'b@h', { account: 'bobacct' }], false, 'bob  (b@h)|Voiced|Logged in as bobacct'],
    [['bob', '', '', { away: true, account: 'b' }], true, 'bob|Member|Away|Logged in as b'],
    [['bob', '', '', {}], false, 'bob|Member|Click then Tab to mention · double-click to chat privately'],
    [['bob', '', '', 'junk'], false, 'bob|Member|Click then Tab to mention · double-click to chat privately'],
  ];
  for (const [u, away, tip] of cases) {
    assert.equal(isAway(u), away, JSON.stringify(u));
    assert.equal(nickTip(u).split('\n').slice(0, tip.split('|').length).join('|'), tip, JSON.stringify(u));
  }
});
