// Random input through the parser, expansion, conditions and arithmetic: nothing throws and
// nothing hangs (the test's timeout bounds the run). Seeded, so a failure repeats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseScript } from '../../ui/script_parse.js';
import { parsePopups } from '../../ui/script_popups.js';
import { expand, evalCond, calc } from '../../ui/script_lang.js';
import { execBlock } from '../../ui/script_exec.js';
import { makeWorld, roomCtx } from './script_world.js';

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = [
  '$', '%', '(', ')', '{', '}', '|', ',', ':', ';', '#', '.', '-', '+', '*', '/', '^', '!', '=', '"', ' ', '\n', '\t',
  '$1', '$2-', '$1-3', '$nick', '$me', '$calc(', '$iif(', '$gettok(', '$mid(', '$rand(', '$nosuch(', '$upper(', '$len(',
  '%x', '%y.', 'on ', 'alias ', 'menu ', '*:TEXT:', 'if (', 'elseif (', 'else ', 'while (', ' == ', ' isin ', ' iswm ',
  ' && ', ' || ', 'set %x ', 'inc %x', 'echo 4 ', 'timer 1 1 ', 'halt', '$?="', '1', '2', '9', '0.5', 'a', 'B', 'é', '\x02', '\x03',
];

function randomText(next, max) {
  let s = '';
  const n = Math.floor(next() * max);
  for (let i = 0; i < n; i++) s += PIECES[Math.floor(next() * PIECES.length)];
  return s;
}

test('random input never throws or hangs', { timeout: 30000 }, () => {
  const next = rng(26);
  const world = makeWorld();
  world.globals.x = '$me|%y';
  const eng = {
    world,
    vars: () => world.globals,
    saveSoon() {},
    run() {},
    echo() {},
    timer() {},
  };
  for (let i = 0; i < 4000; i++) {
    const text = randomText(next, 60);
    const parsed = parseScript(text, 'fuzz');
    assert.ok(Array.isArray(parsed.errors));
    parsePopups(text);
    assert.equal(typeof expand(text, roomCtx(), world), 'string');
    assert.equal(typeof evalCond(text, roomCtx(), world), 'boolean');
    assert.equal(typeof calc(text), 'string');
    for (const h of parsed.handlers) execBlock(h.body, roomCtx(), eng);
    for (const [, a] of parsed.aliases) execBlock(a.body, roomCtx(), eng);
  }
});

test('deep nesting stays bounded', { timeout: 30000 }, () => {
  const world = makeWorld();
  for (const n of [100, 2000, 20000]) {
    assert.equal(typeof expand('$upper('.repeat(n) + 'x' + ')'.repeat(n), roomCtx(), world), 'string');
    assert.equal(calc('('.repeat(n) + '1' + ')'.repeat(n)), n > 200 ? '0' : '1');
    assert.equal(calc('-'.repeat(n) + '1'), n % 2 || n > 200 ? (n > 200 ? '0' : '-1') : '1');
    assert.equal(typeof evalCond('('.repeat(n) + '1' + ')'.repeat(n), roomCtx(), world), 'boolean');
    assert.ok(Array.isArray(parseScript('alias a ' + '{'.repeat(n) + 'x' + '}'.repeat(n)).aliases));
    assert.ok(Array.isArray(parseScript('alias a ' + 'if (1) {'.repeat(n)).aliases));
  }
});
