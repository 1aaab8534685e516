import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  lagText, lagClass, lagShown, lagTip, statusText, statusTip, titleFor, serverSub, treeLabel, treeTip, closeTip, badgeText,
  topicStateText, typingLine, nameJoiner,
} from '../../ui/nav_text.js';

const conn = (extra = {}) => ({ name: 'Net', host: 'irc.example', port: 6697, tls: true, nick: 'me', state: 'connected', lag: 0, away: false, ...extra });

test('lag meter: text and class by the lag', () => {
  const CASES = [
    // ms, text, class
    [1, '1 ms', 'good'],
    [250, '250 ms', 'good'],
    [299, '299 ms', 'good'],
    [300, '300 ms', 'ok'],
    [999, '999 ms', 'ok'],
    [1000, '1.0 s', 'bad'],
    [1234, '1.2 s', 'bad'],
    [15960, '16.0 s', 'bad'],
  ];
  for (const [ms, text, cls] of CASES) assert.deepEqual([lagText(ms), lagClass(ms)], [text, cls], String(ms));
  assert.equal(lagTip(1234), 'Lag (time for the server to answer): 1234 ms');
});

test('lag meter shows only while connected with a measured lag', () => {
  assert.equal(lagShown(conn({ lag: 40 })), true);
  assert.equal(lagShown(conn({ lag: 0 })), false);
  assert.equal(lagShown(conn({ lag: 40, state: 'connecting' })), false);
  assert.equal(lagShown(null), false);
});

test('connection indicator texts', () => {
  const CASES = [
    [null, 'Not connected', 'Connection'],
    [conn(), 'Net · me', 'Connected to irc.example:6697 (SSL) as me'],
    [conn({ away: true, tls: false }), 'Net · me (away)', 'Connected to irc.example:6697 as me'],
    [conn({ state: 'connecting' }), 'Net · connecting…', 'Net'],
    [conn({ state: 'disconnected' }), 'Net · not connected', 'Net'],
  ];
  for (const [c, text, tip] of CASES) assert.deepEqual([statusText(c), statusTip(c)], [text, tip]);
});

test('title: status, channel, and none', () => {
  const c = conn();
  assert.equal(titleFor(null, null), 'Vesk - Fernwick Internet Relay Chat');
  assert.equal(titleFor(c, { key: '*', name: 'Net' }), 'Vesk - [Net] Status');
  assert.equal(titleFor(c, { key: '#chan', name: '#Chan' }), 'Vesk - [Net] #Chan');
});

test('tree texts per window type', () => {
  const c = conn();
  const chan = { key: '#a', name: '#a', type: 'channel', joined: true, users: [1, 2, 3] };
  const parted = { ...chan, joined: false };
  const query = { key: 'bob', name: 'Bob', type: 'query' };
  const dcc = { key: '=bob', name: '=Bob', type: 'dcc' };
  const status = { key: '*', name: 'Net', type: 'status' };
  assert.deepEqual([treeLabel(c, status), treeTip(c, status), closeTip(status)], ['Net', 'Net — irc.example:6697 (SSL)', 'Close this server window']);
  assert.deepEqual([treeLabel(c, chan), treeTip(c, chan), closeTip(chan)], ['a', '#a · 3 users', 'Leave #a']);
  assert.equal(treeTip(c, parted), '#a (not joined)');
  assert.deepEqual([treeLabel(c, query), treeTip(c, query), closeTip(query)], ['Bob', 'Private chat with Bob', 'Close']);
  assert.equal(treeLabel(c, dcc), 'Bob');
  assert.deepEqual(
    [conn(), conn({ away: true }), conn({ state: 'connecting' }), conn({ state: 'disconnected' })].map(serverSub),
    ['me', 'me · away', 'connecting…', 'not connected'],
  );
  assert.deepEqual([1, 99, 100, 150].map(badgeText), ['1', '99', '99+', '99+']);
});

test('topic bar of status windows by state', () => {
  assert.equal(topicStateText(conn()), 'Connected to irc.example:6697 (SSL) as me');
  assert.equal(topicStateText(conn({ state: 'connecting', tls: false })), 'Connecting to irc.example:6697…');
  assert.equal(
    topicStateText(conn({ state: 'disconnected' })),
    'Not connected · irc.example:6697 — type /server or right-click the server to connect',
  );
});

// The line as the page writes it: names joined, then the tail.
function sentence(entries) {
  const t = typingLine(entries);
  if (t.several) return [t.several, t.paused];
  return [t.names.map((n, i) => nameJoiner(i, t.names.length) + n).join('') + t.tail, t.paused];
}

test('typing line texts', () => {
  const a = (nick) => ({ nick, state: 'active' });
  const p = (nick) => ({ nick, state: 'paused' });
  const CASES = [
    [[a('Ann')], 'Ann is typing…', false],
    [[a('Ann'), a('Bo')], 'Ann and Bo are typing…', false],
    [[a('Ann'), a('Bo'), a('Cy')], 'Ann, Bo and Cy are typing…', false],
    [[a('Ann'), a('Bo'), a('Cy'), a('Di')], 'Several people are typing…', false],
    [[p('Ann')], 'Ann has stopped typing', true],
    [[p('A'), p('B')], 'A and B have stopped typing', true],
    // Active typists hide the paused ones.
    [[p('Ann'), a('Bo'), p('Cy'), p('Di')], 'Bo is typing…', false],
    [[p('A'), p('B'), p('C'), p('D')], 'Several people are typing…', true],
  ];
  for (const [entries, text, paused] of CASES) assert.deepEqual(sentence(entries), [text, paused], text);
});
