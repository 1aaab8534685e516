import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isServerLine, parseServerLine } from '../../ui/server_line.js';

const CASES = [
  ['/server irc.example.net 6697 ssl', { host: 'irc.example.net', port: 6697, name: 'irc.example.net', tls: true }],
  ['/server irc.example.net:6697', { host: 'irc.example.net', port: 6697, name: 'irc.example.net', tls: false }],
  ['/SERVER irc.example.net', { host: 'irc.example.net', port: 6667, name: 'irc.example.net', tls: false }],
  ['  /server   irc.example.net   +6697  ', { host: 'irc.example.net', port: 6697, name: 'irc.example.net', tls: true }],
  ['/server irc.example.net 6697 -TLS', { host: 'irc.example.net', port: 6697, name: 'irc.example.net', tls: true }],
  ['/server irc.example.net:7000 6697', { host: 'irc.example.net', port: 6697, name: 'irc.example.net', tls: false }],
  ['/server irc.example.net:', { host: 'irc.example.net', port: 6667, name: 'irc.example.net', tls: false }],
  ['/server ', null],
  ['/server :6697', null],
  ['/server irc.example.net abc', { error: 'Invalid port abc: use a number from 1 to 65535' }],
  ['/server irc.example.net 70000', { error: 'Invalid port 70000: use a number from 1 to 65535' }],
];

for (const [text, want] of CASES) {
  test(`parseServerLine ${JSON.stringify(text)}`, () => assert.deepEqual(parseServerLine(text), want));
}

test('only "/server" followed by white space is the server line', () => {
  assert.deepEqual(['/server x', '/Server\tx', '/servers', '/server', 'hello'].map(isServerLine), [true, true, false, false, false]);
});
