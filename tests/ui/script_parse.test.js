// The classic script parser: top-level items, their error reports, and body statements.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseScript, parseBody } from '../../ui/script_parse.js';

const ERRORS = [
  ['unknown event', 'on *:BOGUS:{ x }', ['unknown event "BOGUS" in: on *:BOGUS:{ x }']],
  ['unknown event in lower case', 'on me:*:bogus:#:x', ['unknown event "BOGUS" in: on me:*:bogus:#:x']],
  ['missing target field', 'on *:JOIN:{ x }', ['could not read: on *:JOIN:{ x }']],
  ['missing match and target', 'on *:TEXT:{ x }', ['could not read: on *:TEXT:{ x }']],
  ['no fields', 'on everything', ['could not read: on everything']],
  ['the report holds 60 characters', 'on *:NOPE:' + 'x'.repeat(100), ['unknown event "NOPE" in: on *:NOPE:' + 'x'.repeat(50)]],
  ['a field cannot cross a line', 'on *:TEXT:a\n:#:{ x }', ['could not read: on *:TEXT:a', 'skipped line: :#:{ x }']],
  ['stray text', 'hello world', ['skipped line: hello world']],
  ['menu without a brace', 'menu nicklist\n Foo:/bar', ['skipped line: menu nicklist', 'skipped line: Foo:/bar']],
  ['alias without a name', 'alias  ', ['skipped line: alias  ']],
  ['comments and blank lines', '; one\n# two\n\n   \n', []],
  ['"on" needs white space', 'on:*:TEXT', ['skipped line: on:*:TEXT']],
];

test('parse error reports', () => {
  for (const [name, code, want] of ERRORS) assert.deepEqual(parseScript(code, 's').errors, want, name);
});

test('the three handler forms, me, aliases and menu blocks', () => {
  const r = parseScript(
    [
      'on *:TEXT:!hi:#:{ msg $chan hi }',
      'on ME:5:join:#a,#b: say joined',
      'on *:QUIT:{',
      '  echo $nick left',
      '}',
      'alias -l /Greet msg $1 hi',
      'alias x { say x }',
      'alias x { say y }',
      'menu nicklist,query {',
      '  Hi:/say hi',
      '',
      '  .Sub:/x',
      '}',
      'menu * { All:/all }',
      'on *:NICK:',
    ].join('\r\n'),
    'demo',
  );
  assert.deepEqual(r.errors, []);
  assert.deepEqual(
    r.handlers.map((h) => [h.me, h.event, h.match, h.target, h.body, h.script]),
    [
      [false, 'TEXT', '!hi', '#', [{ t: 'cmd', text: 'msg $chan hi' }], 'demo'],
      [true, 'JOIN', '', '#a,#b', [{ t: 'cmd', text: 'say joined' }], 'demo'],
      [false, 'QUIT', '', '', [{ t: 'cmd', text: 'echo $nick left' }], 'demo'],
      [false, 'NICK', '', '', [], 'demo'],
    ],
  );
  assert.deepEqual(r.aliases.map(([n, a]) => [n, a.body]), [
    ['greet', [{ t: 'cmd', text: 'msg $1 hi' }]],
    ['x', [{ t: 'cmd', text: 'say x' }]],
    ['x', [{ t: 'cmd', text: 'say y' }]],
  ]);
  assert.deepEqual(r.menus, {
    nicklist: ['Hi:/say hi', '.Sub:/x', 'All:/all'],
    query: ['Hi:/say hi', '.Sub:/x', 'All:/all'],
    channel: ['All:/all'],
    status: ['All:/all'],
  });
});

const cmd = (text) => ({ t: 'cmd', text });
const BODIES = [
  ['"|" and lines separate commands', 'a | b\nc', [cmd('a'), cmd('b'), cmd('c')]],
  ['if with one command', 'if ($1 == x) say yes | say after', [{ t: 'if', cond: '$1 == x', body: [cmd('say yes')] }, cmd('say after')]],
  ['nested parentheses in a condition', 'IF ((a) == (b)) x', [{ t: 'if', cond: '(a) == (b)', body: [cmd('x')] }]],
  ['if/elseif/else with blocks', 'if (a) { x | y } elseif (b) { z } else { w }', [
    { t: 'if', cond: 'a', body: [cmd('x'), cmd('y')] },
    { t: 'elseif', cond: 'b', body: [cmd('z')] },
    { t: 'else', body: [cmd('w')] },
  ]],
  ['"else if" is an else with the command "if"', 'else if (a) b', [{ t: 'else', body: [cmd('if (a) b')] }]],
  ['while', 'while (%i < 3) { inc %i }', [{ t: 'while', cond: '%i < 3', body: [cmd('inc %i')] }]],
  ['"iffy" is a command', 'iffy(x) y', [cmd('iffy(x) y')]],
  ['"elsewhere" is a command', 'elsewhere now', [cmd('elsewhere now')]],
  ['a block in place, a stray brace ignored', '{ a | { b } } }', [cmd('a'), cmd('b')]],
  ['";" starts a comment only at a statement', '; note | x\nsay a;b', [cmd('say a;b')]],
  ['"#" is a command in a body', '#chan hi', [cmd('#chan hi')]],
  ['an unclosed block takes the rest', 'if (a) { x\ny', [{ t: 'if', cond: 'a', body: [cmd('x'), cmd('y')] }]],
];

test('body statements', () => {
  for (const [name, text, want] of BODIES) assert.deepEqual(parseBody(text), want, name);
});

test('a body must start on the header line; a missing "}" takes the rest', () => {
  const r = parseScript('alias a\n  say never\nalias b { say x\nalias c', 's');
  assert.deepEqual(r.aliases.map(([n, a]) => [n, a.body.map((s) => s.text)]), [['a', []], ['b', ['say x', 'alias c']]]);
  assert.deepEqual(r.errors, ['skipped line: say never']);
});
