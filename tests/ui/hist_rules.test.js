import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markedParts, logName, hitTarget } from '../../ui/hist_rules.js';

test('a hit\'s text comes apart at its marks', () => {
  const CASES = [
    ['plain', [{ text: 'plain', mark: false }]],
    ['the \u0001fox\u0002 runs', [{ text: 'the ', mark: false }, { text: 'fox', mark: true }, { text: ' runs', mark: false }]],
    ['\u0001a\u0002\u0001b\u0002', [{ text: 'a', mark: true }, { text: 'b', mark: true }]],
    ['', []],
    [null, []],
  ];
  for (const [text, want] of CASES) assert.deepEqual(markedParts(text), want, String(text));
});

test('names take the log\'s file-name form', () => {
  for (const [name, want] of [['#chan', '#chan'], ['a/b:c', 'a_b_c'], ['..', '__'], ['', '_'], ['x\u0001y', 'x_y']]) assert.equal(logName(name), want, name);
});

test('a hit leads to its open window, a closed private chat, or nowhere', () => {
  const win = (key, name) => [key, { key, name }];
  const conns = [
    { id: 'c1', name: 'Libera', chantypes: '#&', windows: new Map([win('*', 'Libera'), win('#cpp', '#cpp'), win('bob', 'Bob')]) },
    { id: 'c2', name: 'a/b', chantypes: '#', windows: new Map([win('*', 'a/b')]) },
  ];
  const CASES = [
    [{ network: 'libera', window: '#CPP' }, { cid: 'c1', key: '#cpp' }],
    [{ network: 'Libera', window: 'status' }, { cid: 'c1', key: '*' }],
    [{ network: 'Libera', window: 'bob' }, { cid: 'c1', key: 'bob' }],
    [{ network: 'Libera', window: 'Carol' }, { cid: 'c1', query: 'Carol', key: 'carol' }],
    [{ network: 'Libera', window: '#gone' }, null],
    [{ network: 'Libera', window: '=dcc' }, null],
    [{ network: 'a_b', window: 'dave' }, { cid: 'c2', query: 'dave', key: 'dave' }],
    [{ network: 'EFnet', window: '#cpp' }, null],
  ];
  for (const [hit, want] of CASES) assert.deepEqual(hitTarget(conns, hit), want, JSON.stringify(hit));
});
