import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { elementIds } from '../../ui/elements.js';

const UI = new URL('../../ui/', import.meta.url);
const read = (name) => readFileSync(new URL(name, UI), 'utf8');

test('every id of the element table is in the page markup, once', () => {
  const markup = [...read('index.html').matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  const ids = elementIds();
  assert.ok(ids.length > 0);
  assert.equal(new Set(ids).size, ids.length, 'an id named twice in the table');
  const missing = ids.filter((id) => !markup.includes(id));
  assert.deepEqual(missing, [], 'ids in the table but not in index.html');
  const twice = ids.filter((id) => markup.indexOf(id) !== markup.lastIndexOf(id));
  assert.deepEqual(twice, [], 'ids given to two elements');
});

// Lookups by id anywhere but elements.js, with file and line.
function idLookups(name, text) {
  const out = [];
  text.split('\n').forEach((line, i) => {
    if (/getElementById\s*\(|(?<![\w$.])\$\(\s*['"`]|querySelector(All)?\(\s*['"`]#[\w-]+['"`]\s*\)/.test(line)) out.push(`${name}:${i + 1}: ${line.trim()}`);
  });
  return out;
}

test('no module but elements.js looks elements up by id', () => {
  const found = readdirSync(UI)
    .filter((f) => f.endsWith('.js') && f !== 'elements.js')
    .flatMap((f) => idLookups(f, read(f)));
  assert.deepEqual(found, []);
});

test('the lookup finder sees each form of lookup', () => {
  const cases = [
    ["const a = document.getElementById('x');", 1],
    ["const b = $('input');", 1],
    ['const c = document.querySelector("#log");', 1],
    ["const d = row.closest('#nicklist .nick');", 0],
    ['const e = E.input;', 0],
    ["const f = jq.$('x');", 0],
  ];
  for (const [src, n] of cases) assert.equal(idLookups('m.js', src).length, n, src);
});
