// The classic script language's text tools, as tables: expansion, arithmetic, conditions, masks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { expand, evalCond, calc, wild } from '../../ui/script_lang.js';
import { makeWorld, roomCtx } from './script_world.js';

const world = makeWorld();
world.globals.g = 'global';
world.globals.both = 'from global';
world.globals['n.'] = 'dotted';

const EXPAND = [
  ['plain text passes', 'no references', 'no references'],
  ['parameters', '$1|$2|$3|$4|', 'hello|there|world||'],
  ['parameter range to the end', '$2-', 'there world'],
  ['parameter range N to M', '$1-2', 'hello there'],
  ['range past the end', '$2-9', 'there world'],
  ['parameter 0 is empty', '[$0]', '[]'],
  ['identifiers', '$nick $chan $target $me $network $server', 'bob #room #room me TestNet irc.test'],
  ['address and site', '$address $site', 'bobu@bob.host bob.host'],
  ['text and parms', '$text/$parms', 'hello there world/hello there world'],
  ['null, version, active', '[$null] $version $active', '[] 1.2.3 #room'],
  ['time, date and ctime', '$time $date', '09:05:07 14/12/2026'],
  ['identifier case ignored', '$NICK', 'bob'],
  ['unknown identifier stays', '$nosuch $nick2 $nick_', '$nosuch $nick2 $nick_'],
  ['identifier ends at punctuation', '$nick, $nick! $nick.', 'bob, bob! bob.'],
  ['a lone $ and $?= stay', '$ $?="q" $', '$ $?="q" $'],
  ['global variable', '%g', 'global'],
  ['local wins over global', '%both', 'from local'],
  ['unknown variable stays', '%nosuch and %', '%nosuch and %'],
  ['a trailing dot belongs to the name', 'Count: %g.', 'Count: %g.'],
  ['so a dotted name can match', '%n.', 'dotted'],
  ['function calls', '$upper(abc) $lower(ABC) $len($nick)', 'ABC abc 3'],
  ['nested calls', '$upper($left($nick, 2))', 'BO'],
  ['calc', '$calc(1 + 2 * 3) $calc(2^3^2) $calc(1/0)', '7 512 0'],
  ['calc with a bare parenthesis stays as written', '$calc(2*(3+4))', '$calc(2*(3+4))'],
  ['only nested calls inside such a call are replaced', '$calc($len(ab)*(1+1)) %g', '$calc(2*(1+1)) global'],
  ['unknown function keeps the call with expanded arguments', '$nosuch($nick, 1)', '$nosuch(bob,1)'],
  ['unclosed call stays', '$upper(abc', '$upper(abc'],
  ['left and right', '$left(abcdef, 2) $left(abcdef, -2) $right(abcdef, 2) $right(abcdef, -2) [$right(abc, 0)]', 'ab abcd ef cdef []'],
  ['mid', '$mid(abcdef, 2, 3) $mid(abcdef, 3)', 'bcd cdef'],
  ['replace', '$replace(a-b-c, -, +) $replace(a-b-c, -)', 'a+b+c abc'],
  ['strip', '$strip(\x02bold\x02 \x0304red)', 'bold red'],
  ['gettok', '$gettok(a b c, 2, 32) $gettok(a b c, -1, 32) [$gettok(a b c, 0, 32)] [$gettok(a b c, 9, 32)]', 'b c [] []'],
  ['gettok with another separator', '$gettok(a.b.c, 2, 46) $gettok(a b, 1, 0)', 'b a'],
  ['numtok', '$numtok(a b c, 32) $numtok(, 32)', '3 0'],
  ['chr and asc', '$chr(65) $asc(A) $asc()', 'A 65 0'],
  ['rand with one and two arguments', '$rand(1, 3) $rand(10) $rand(0)', '2 6 0'],
  ['nick of a channel', '$nick(#room, 0) $nick(#room, 1) $nick(#room, 3) [$nick(#nowhere, 1)]', '4 bob dave []'],
  ['iif true and false', '$iif($nick == BOB, yes, no) $iif(1 > 2, yes, no) [$iif(0, a)]', 'yes no []'],
  ['date and time functions', '$date() $time()', '14/12/2026 09:05:07'],
  ['argument spaces are trimmed', '$upper(  x  )', 'X'],
];

test('expand', () => {
  for (const [name, text, want] of EXPAND) {
    const ctx = roomCtx({ locals: Object.assign(Object.create(null), { both: 'from local' }) });
    assert.equal(expand(text, ctx, world), want, name);
  }
});

// Values from the network are inserted once and never looked at again.
const REMOTE = [
  ['$me', '$me'],
  ['%g', '%g'],
  ['$calc(1+1)', '$calc(1+1)'],
  ['$?="q"', '$?="q"'],
  ['a | /quit', 'a | /quit'],
  ['$1-', '$1-'],
  ['$upper($nick)', '$upper($nick)'],
];

test('a value is never expanded again', () => {
  for (const [remote, want] of REMOTE) {
    const ctx = roomCtx({ args: remote.split(' ') });
    assert.equal(expand('$1-', ctx, world), want, remote);
    assert.equal(expand('$upper($1-)', ctx, world), want.toUpperCase(), remote + ' through a function');
    ctx.locals = Object.assign(Object.create(null), { v: remote });
    assert.equal(expand('%v', ctx, world), want, remote + ' from a variable');
  }
});

const CALC = [
  ['1 + 2', '3'],
  ['2 + 3 * 4', '14'],
  ['(2 + 3) * 4', '20'],
  ['2^3^2', '512'],
  ['2^-1', '0.5'],
  ['-2^2', '0'],
  ['-(2)^2', '0'],
  ['-3 + -2', '-5'],
  ['10 % 3', '1'],
  ['7 / 2', '3.5'],
  ['10 / 3', '3.333333'],
  ['2 / 3', '0.666667'],
  ['0.1 + 0.2', '0.3'],
  ['2026-12-14', '2000'],
  ['1/0', '0'],
  ['0/0', '0'],
  ['5 % 0', '0'],
  ['2^2000', '0'],
  ['10^21', '1e+21'],
  ['1.50 * 2', '3'],
  ['.5 + .5', '1'],
  ['(1 + 2', '0'],
  ['1 + 2)', '0'],
  ['1 2', '0'],
  ['1..2', '0'],
  ['', '0'],
  ['abc', '0'],
  ['1e3', '0'],
  ['2 * x', '0'],
  ['((((((1))))))', '1'],
];

test('calc', () => {
  for (const [expr, want] of CALC) assert.equal(calc(expr), want, expr);
});

const COND = [
  ['a == A', true],
  ['a === A', false],
  ['a === a', true],
  ['a != A', false],
  ['a != b', true],
  ['a !== A', false],
  ['a !== b', true],
  ['10 > 9', true],
  ['10 < 9', false],
  ['10 >= 10', true],
  ['9 <= 10', true],
  ['10abc > 9', true],
  ['abc > 1', false],
  ['abc < 1', false],
  ['ell isin HELLO', true],
  ['ELL isincs hello', false],
  ['ell isincs hello', true],
  ['ell !isin hello', false],
  ['h*o iswm HELLO', true],
  ['h?o iswm hello', false],
  ['42 isnum', true],
  ['-4.5 isnum', true],
  ['4x isnum', false],
  ['abc isletter', true],
  ['ab1 isletter', false],
  ['bob ison #room', true],
  ['BOB ison #ROOM', true],
  ['zed ison #room', false],
  ['bob isop #room', true],
  ['carol isop #room', false],
  ['carol isvoice #room', true],
  ['bob isvoice #room', false],
  ['bob ison #nowhere', false],
  ['$nick == bob', true],
  ['$1 == hello && $2 == there', true],
  ['$1 == nope && $2 == there', false],
  ['$1 == nope || $2 == there', true],
  ['(a == b) || (c == c)', true],
  ['(a == b)', false],
  ['!(a == b)', true],
  ['!0', true],
  ['($1) == ($1)', true],
  ['($1) == ($2)', false],
  ['1', true],
  ['0', false],
  ['', false],
  ['$false', false],
  ['$FALSE', false],
  ['$null', false],
  ['%nosuch', true],
  ['%empty', false],
  ['$iif(a == a, x, y) == x', true],
];

test('evalCond', () => {
  for (const [cond, want] of COND) {
    const ctx = roomCtx({ locals: Object.assign(Object.create(null), { empty: '' }) });
    assert.equal(evalCond(cond, ctx, world), want, cond);
  }
});

const WILD = [
  ['*', '', true],
  ['*', 'anything', true],
  ['', '', true],
  ['', 'x', false],
  ['a?c', 'abc', true],
  ['a?c', 'ac', false],
  ['*hi*', 'oh HI there', true],
  ['!hi', '!hi', true],
  ['!hi', '!hi there', false],
  ['!hi*', '!hi there', true],
  ['*.txt', 'a.TXT', true],
  ['a*b*c', 'aXXbYYc', true],
  ['a*b*c', 'aXXbYY', false],
  ['*a', 'line\nbreak a', true],
  ['??', 'é✓', true],
  ['a**', 'a', true],
];

test('wild', () => {
  for (const [mask, text, want] of WILD) assert.equal(wild(mask, text), want, `${mask} ~ ${JSON.stringify(text)}`);
});
