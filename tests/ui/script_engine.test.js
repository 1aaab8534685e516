// The script engine end to end in Node: script events in, POSTs out. Only the POST boundary is
// stubbed; parsing, dispatch, expansion, the runner and its limits are the real ones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createEngine } from '../../ui/script_engine.js';
import { makeEngine, sev } from './script_world.js';

const classic = (code, name = 'test') => ({ name, lang: 'vesk', enabled: true, code });
const js = (code, name = 'jstest') => ({ name, lang: 'js', enabled: true, code });

test('a TEXT handler answers in a channel with the right command and window', async () => {
  const { engine, inputs } = await makeEngine(createEngine, { scripts: [classic('on *:TEXT:!hi:#:{ msg $chan hello $nick }')] });
  engine.handleEvent(sev('text', { text: '!hi' }));
  assert.deepEqual(inputs(), [{ cid: 'c1', key: '#room', text: '/msg #room hello bob' }]);
});

// Which events fire `on *:TEXT:!hello:#:{ ... }`, and the me/target/match rules around it.
const DISPATCH = [
  ['channel !hello', 'on *:TEXT:!hello:#:{ msg $chan Hello $nick! }', sev('text', { text: '!hello' }), ['/msg #room Hello bob!']],
  ['not in private', 'on *:TEXT:!hello:#:{ msg $chan Hello $nick! }', sev('text', { text: '!hello', target: 'me' }), []],
  ['not the user\'s own', 'on *:TEXT:!hello:#:{ msg $chan Hello $nick! }', sev('text', { text: '!hello', self: true }), []],
  ['private with ?', 'on *:TEXT:*:?:{ msg $nick got $1- }', sev('text', { text: 'hey you', target: 'me' }), ['/msg bob got hey you']],
  ['? skips channels', 'on *:TEXT:*:?:{ msg $nick x }', sev('text', { text: 'x' }), []],
  ['list filter, other case', 'on *:TEXT:*:#a,#b:{ say $chan }', sev('text', { text: 'x', target: '#A' }), ['/say #A']],
  ['list filter, second name', 'on *:TEXT:*:#a,#b:{ say $chan }', sev('text', { text: 'x', target: '#b' }), ['/say #b']],
  ['list filter skips others', 'on *:TEXT:*:#a,#b:{ say $chan }', sev('text', { text: 'x', target: '#c' }), []],
  ['match ignores case', 'on *:TEXT:*hi*:#:{ say yes }', sev('text', { text: 'oh HI there' }), ['/say yes']],
  ['match ignores formatting codes', 'on *:TEXT:*hi*:#:{ say yes }', sev('text', { text: 'oh h\x02i\x02 there' }), ['/say yes']],
  ['match misses', 'on *:TEXT:!hi:#:{ say yes }', sev('text', { text: '!hi there' }), []],
  ['match field is expanded', 'on *:TEXT:$me*:#:{ say mentioned }', sev('text', { text: 'me: look' }), ['/say mentioned']],
  ['CONNECT without me never runs', 'on *:CONNECT:{ join #x }', sev('connect', { self: true, target: '', nick: '' }), []],
  ['CONNECT with me runs', 'on me:*:CONNECT:{ join #x }', sev('connect', { self: true, target: '', nick: '' }), ['/join #x']],
  ['JOIN with a target filter', 'on *:JOIN:#room:{ msg $chan welcome $nick }', sev('join'), ['/msg #room welcome bob']],
  ['KICK gives $knick', 'on *:KICK:#:{ msg $chan bye $knick }', sev('kick', { victim: 'carol', text: 'spam' }), ['/msg #room bye carol']],
  ['NICK gives $newnick', 'on *:NICK:{ echo $nick is now $newnick }', sev('nick', { target: '', newnick: 'bobby' }), ['/echo bob is now bobby']],
  ['ACTION', 'on *:ACTION:*waves*:#:{ describe $chan waves back }', sev('action', { text: 'waves' }), ['/describe #room waves back']],
  ['another event does not fire it', 'on *:TEXT:*:#:{ say x }', sev('notice', { text: 'x' }), []],
  ['echo shows in the window with its colour', 'on *:TEXT:*:#:{ echo 4 -s got $1 }', sev('text', { text: 'one two' }), ['/echo \x0304got one']],
  ['remote text stays data', 'on *:TEXT:*:#:{ echo $1- }', sev('text', { text: '$me %x $calc(1+1) $?="q" | /quit' }), ['/echo $me %x $calc(1+1) $?="q" | /quit']],
  ['remote text is one command', 'on *:TEXT:*:#:{ msg $chan $1- }', sev('text', { text: 'a | /quit' }), ['/msg #room a | /quit']],
  ['$cr$lf never reach the wire', 'on *:TEXT:*:#:{ msg $chan a $cr$lf QUIT }', sev('text', { text: 'x' }), ['/msg #room a   QUIT']],
  ['if/elseif/else', 'on *:TEXT:*:#:{ if ($1 == a) say A | elseif ($1 == b) say B | else say other }', sev('text', { text: 'b' }), ['/say B']],
  ['if is case-insensitive ==', 'on *:TEXT:*:#:{ if (a == A) echo yes | else echo no }', sev('text', { text: 'x' }), ['/echo yes']],
  ['elseif after a true if is skipped', 'on *:TEXT:*:#:{ if (1) say one | elseif (1) say two }', sev('text', { text: 'x' }), ['/say one']],
  ['"else if" as two words goes to the runner as "if"', 'on *:TEXT:*:#:{ if (0) say a | else if (1) say b }', sev('text', { text: 'x' }), ['/if (1) say b']],
  ['halt stops the handler', 'on *:TEXT:*:#:{ say one | halt | say two }', sev('text', { text: 'x' }), ['/say one']],
  ['halt inside a block ends the enclosing ones', 'on *:TEXT:*:#:{ if (1) { say one | halt } | say two }', sev('text', { text: 'x' }), ['/say one']],
  ['var, inc and while', 'on *:TEXT:*:#:{ var %i = 0 | while (%i < 3) { inc %i | say %i } }', sev('text', { text: 'x' }), ['/say 1', '/say 2', '/say 3']],
  ['a "#" line in a body is a command; ";" a comment', 'on *:TEXT:*:#:{\n ; note\n #room hello\n}', sev('text', { text: 'x' }), ['/#room hello']],
];

test('dispatch of script events to classic handlers', async () => {
  for (const [name, code, ev, want] of DISPATCH) {
    const { engine, texts } = await makeEngine(createEngine, { scripts: [classic(code)] });
    engine.handleEvent(ev);
    assert.deepEqual(texts(), want, name);
  }
});

test('set, calc-looking values, inc/dec and unset in the store', async () => {
  const { engine, world, clock, posts } = await makeEngine(createEngine, {
    scripts: [classic('alias t { set %x 1 + 2 | set -u %d 2026-12-14 | set %n = 5 | inc %n | inc %n 0 | dec %m 2 | set %s hello world | unset %gone }')],
    stored: { vars: { gone: 'x', kept: 'y' }, other: 1 },
  });
  assert.equal(engine.tryCommand('/t', 'c1', '#room'), true);
  const vars = engine.vars();
  assert.deepEqual({ ...vars }, { kept: 'y', x: '3', d: '2000', n: '7', m: '-2', s: 'hello world' });
  assert.equal(world.conns().length, 1);
  clock.advance(799);
  assert.equal(posts.filter(([p]) => p === 'kvset').length, 0, 'saving waits 800 ms');
  clock.advance(1);
  const saved = posts.filter(([p]) => p === 'kvset');
  assert.equal(saved.length, 1, 'one save for the burst');
  assert.deepEqual(saved[0][1].data.vars, { kept: 'y', x: '3', d: '2000', n: '7', m: '-2', s: 'hello world' });
  assert.equal(saved[0][1].data.other, 1, 'what the store holds beyond vars and js survives');
});

test('aliases: context, -l, nesting limit, and tryCommand', async () => {
  const { engine, texts } = await makeEngine(createEngine, {
    scripts: [classic('alias greet msg $chan hi $1 from $me\nalias -l /q { say in $target nick $nick }\nalias loop { say x | loop }')],
  });
  assert.equal(engine.tryCommand('/greet  bob ', 'c1', '#room'), true);
  assert.equal(engine.tryCommand('/Q', 'c1', 'bob'), true);
  assert.equal(engine.tryCommand('/unknown x', 'c1', '#room'), false);
  assert.equal(engine.tryCommand('greet', 'c1', '#room'), false);
  assert.deepEqual(texts(), ['/msg #room hi bob from me', '/say in bob nick bob']);
  engine.tryCommand('/loop', 'c1', '#room');
  // Each level's "say x" runs one level deeper; the 14th level would be the 14th nested run.
  assert.equal(texts().filter((t) => t === '/say x').length, 13);
  assert.deepEqual(engine.errors, [], 'the nesting limit reports nothing');
});

test('the flood limit sends 20 in 2 s, reports once, and again 10 s after', async () => {
  const { engine, clock, texts } = await makeEngine(createEngine, {
    scripts: [classic('alias flood { var %i = 0 | while (%i < 50) { inc %i | msg #room n%i } }')],
  });
  engine.tryCommand('/flood', 'c1', '#room');
  const sent = () => texts().filter((t) => t.startsWith('/msg #room n'));
  const reports = () => texts().filter((t) => t.includes('too many commands'));
  assert.equal(sent().length, 20);
  assert.deepEqual(sent().slice(-1), ['/msg #room n20']);
  assert.deepEqual(reports(), ['/echo \x0304[Script: flood protection] A script sent too many commands at once - some were skipped.']);
  clock.advance(3000);
  engine.tryCommand('/flood', 'c1', '#room');
  assert.equal(sent().length, 40, 'a new window lets 20 more through');
  assert.equal(reports().length, 1, 'silent within 10 s of the report');
  clock.advance(10000);
  engine.tryCommand('/flood', 'c1', '#room');
  assert.equal(reports().length, 2);
  assert.equal(engine.errors.length, 2);
});

test('page-side commands come before script commands and the process', async () => {
  const { engine, texts, local } = await makeEngine(createEngine, { scripts: [classic('alias copy { say never }')] });
  engine.run('c1', '#room', '/copy $nick');
  assert.deepEqual(local, ['/copy $nick']);
  assert.deepEqual(texts(), []);
});

test('parse errors are reported with the script name, the rest still loads', async () => {
  const { engine, texts } = await makeEngine(createEngine, {
    scripts: [classic('on *:BOGUS:{ x }\non *:TEXT:x\nwhatever\non *:TEXT:*:#:{ say ok }', 'bad')],
  });
  assert.deepEqual(engine.errors, [
    '[Script: bad] unknown event "BOGUS" in: on *:BOGUS:{ x }',
    '[Script: bad] could not read: on *:TEXT:x',
    '[Script: bad] skipped line: whatever',
  ]);
  assert.ok(texts().every((t) => t.startsWith('/echo \x0304[Script: bad]')));
  engine.handleEvent(sev('text', { text: 'y' }));
  assert.equal(texts().at(-1), '/say ok');
});

test('the error list keeps the last 50; every report reaches the console, the status window in red and the collector', async () => {
  const warned = [];
  const { engine, world, inputs } = await makeEngine(createEngine, { warn: (line) => warned.push(line) });
  const collected = [];
  engine.onScriptError = (line) => collected.push(line);
  world.settings.scripts = [classic(Array.from({ length: 55 }, (_, i) => 'junk' + i).join('\n'), 'noisy')];
  engine.reload(true);
  const line = (i) => '[Script: noisy] skipped line: junk' + i;
  assert.equal(engine.errors.length, 50);
  assert.deepEqual([engine.errors[0], engine.errors.at(-1)], [line(5), line(54)]);
  assert.deepEqual(warned, collected);
  assert.equal(collected.length, 55);
  assert.deepEqual(inputs().at(-1), { cid: 'c1', key: '*', text: '/echo \x0304' + line(54) });
  // A collector that throws is not the script's fault: the report still goes out.
  engine.onScriptError = () => {
    throw new Error('collector');
  };
  world.settings.scripts = [classic('junkX', 'noisy')];
  engine.reload(true);
  assert.equal(engine.errors.at(-1), '[Script: noisy] skipped line: junkX');
});

test('reload: unchanged list does nothing, timers stop, disabled scripts do not load', async () => {
  const { engine, world, clock, texts } = await makeEngine(createEngine, {
    scripts: [classic('alias tick { timer 0 1 say tick $1 }'), { ...classic('on *:TEXT:*:#:{ say off }'), enabled: false }],
  });
  engine.tryCommand('/tick a', 'c1', '#room');
  clock.advance(2500);
  assert.deepEqual(texts(), ['/say tick a', '/say tick a']);
  engine.handleEvent(sev('text', { text: 'x' }));
  assert.equal(texts().length, 2, 'a disabled script has no handlers');
  engine.reload();
  clock.advance(1000);
  assert.equal(texts().length, 3, 'an unchanged list keeps the timers');
  world.settings.scripts = [classic('; nothing')];
  engine.reload();
  clock.advance(5000);
  assert.equal(texts().length, 3, 'a reload stops them');
});

test('timer repetitions, the 200 ms floor and a copy of the context', async () => {
  const { engine, clock, texts } = await makeEngine(createEngine, { scripts: [classic('alias t { var %v = $1 | timer 3 0.05 say %v $nick }')] });
  engine.tryCommand('/t x', 'c1', '#room');
  clock.advance(199);
  assert.deepEqual(texts(), []);
  clock.advance(1000);
  assert.deepEqual(texts(), ['/say x ', '/say x ', '/say x ']);
});

// An engine on a hand-driven clock whose kvget is answered by the test: `answer(data)`.
async function engineAwaitingStore(scripts) {
  const { makeWorld, manualClock } = await import('./script_world.js');
  const clock = manualClock();
  let answer;
  const engine = createEngine({
    world: makeWorld({ scripts }),
    post: (p) => (p === 'kvget' ? new Promise((r) => (answer = r)) : Promise.resolve({})),
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
  });
  const started = engine.start();
  return { engine, clock, started, answer: (data) => answer(data) };
}

test('a store that has not arrived postpones loading once by 400 ms', async () => {
  const { engine, clock, started, answer } = await engineAwaitingStore([classic('alias a say a')]);
  engine.reload();
  assert.equal(engine.tryCommand('/a', 'c1', '#room'), false);
  clock.advance(400);
  assert.equal(engine.tryCommand('/a', 'c1', '#room'), true);
  answer({ data: { vars: { k: 'v' } } });
  await started;
  assert.equal(engine.vars().k, 'v');
});

test('a load held back for the store runs as soon as the store arrives', async () => {
  const { engine, clock, started, answer } = await engineAwaitingStore([classic('alias a say a')]);
  engine.reload();
  assert.equal(engine.tryCommand('/a', 'c1', '#room'), false);
  answer({ data: {} });
  await started;
  assert.equal(engine.tryCommand('/a', 'c1', '#room'), true, 'no wait for the timer once the store is here');
  clock.advance(400);
  assert.equal(engine.tryCommand('/a', 'c1', '#room'), true, 'the cancelled timer loads nothing twice');
});

test('only the primary page handles events; aliases work everywhere', async () => {
  const locks = { request: () => new Promise(() => {}) }; // another page holds the lock
  const { engine, texts } = await makeEngine(createEngine, { scripts: [classic('on *:TEXT:*:#:{ say x }\nalias a say a')], locks });
  assert.equal(engine.primary, false);
  engine.handleEvent(sev('text', { text: 'x' }));
  engine.tryCommand('/a', 'c1', '#room');
  assert.deepEqual(texts(), ['/say a']);
});

test('JS scripts: handlers in order, commands win over aliases, errors reported, store', async () => {
  const code = `
    vesk.on('text', (e) => e.reply('first ' + e.nick + ' ' + e.args.length + ' ' + e.plain));
    vesk.on('TEXT', (e) => { throw new Error('boom'); });
    vesk.command('hi', (args, c) => c.say('hi ' + args.join('+') + ' in ' + c.window + ' as ' + c.nick));
    vesk.command('count', () => { vesk.store.n = (vesk.store.n || 0) + 1; });
    vesk.command('info', (args, c) => c.echo(JSON.stringify([vesk.active(), vesk.networks(), vesk.users('#room').map((u) => u.nick), vesk.color(4, 'red'), vesk.bold('b'), vesk.version])));
  `;
  const second = `vesk.on('text', (e) => e.run('say second saw ' + e.self));`;
  const { engine, texts, posts, clock } = await makeEngine(createEngine, {
    scripts: [classic('alias hi say classic'), js(code), js(second, 'two'), js('this is not javascript', 'broken')],
  });
  assert.deepEqual(engine.errors, [`[Script: broken] error: Unexpected identifier 'is'`]);
  engine.handleEvent(sev('text', { text: 'a \x02b\x02', self: true }));
  assert.deepEqual(texts().slice(1), ['/msg #room first bob 2 a b', '/echo \x0304[Script: jstest] boom', '/say second saw true']);
  engine.tryCommand('/hi  x y', 'c1', '#room');
  assert.equal(texts().at(-1), '/msg #room hi x+y in #room as me');
  engine.tryCommand('/info', 'c1', '#room');
  assert.deepEqual(JSON.parse(texts().at(-1).slice('/echo '.length)), [
    { cid: 'c1', network: 'TestNet', nick: 'me', window: '#room', type: 'channel' },
    [{ cid: 'c1', name: 'TestNet', nick: 'me', state: 'connected' }],
    ['bob', 'carol', 'dave', 'me'],
    '\x0304red\x03',
    '\x02b\x02',
    '1.2.3',
  ]);
  engine.tryCommand('/count', 'c1', '#room');
  engine.tryCommand('/count', 'c1', '#room');
  clock.advance(15000);
  const saves = posts.filter(([p]) => p === 'kvset');
  assert.deepEqual(saves.at(-1)[1].data.js, { jstest: { n: 2 } }, 'the 15 s tick saves JS storage');
});

test('JS timers: repeat floor of 100 ms, cleared by reload, one-shot runs once', async () => {
  const code = `vesk.timer(50, () => vesk.run('say rep'), true); const id = vesk.timer(10, () => vesk.run('say once')); vesk.timer(20, () => vesk.run('say cleared')) && vesk.clearTimer(id + 1);`;
  const { engine, world, clock, texts } = await makeEngine(createEngine, { scripts: [js(code)] });
  clock.advance(99);
  assert.deepEqual(texts(), ['/say once']);
  clock.advance(201);
  assert.deepEqual(texts(), ['/say once', '/say rep', '/say rep', '/say rep']);
  world.settings.scripts = [];
  engine.reload();
  clock.advance(1000);
  assert.equal(texts().length, 4);
});

test('a JS script sees no token and cannot reach the engine\'s closures', async () => {
  const code = `vesk.command('peek', (a, c) => c.echo([typeof token, Object.keys(vesk).includes('token'), Object.isFrozen(vesk)].join(',')));`;
  const { engine, texts } = await makeEngine(createEngine, { scripts: [js(code)] });
  engine.tryCommand('/peek', 'c1', '#room');
  assert.equal(texts().at(-1), '/echo undefined,false,true');
});

test('popupItems: labels expanded, script menu lines appended, prompts and "|"', async () => {
  const { engine, texts, world } = await makeEngine(createEngine, {
    scripts: [classic('menu nicklist {\n Slap $1:/me slaps $1\n}')],
    popups: { nicklist: 'Whois $1:/whois $1\nKick...:/kick $1 $?="Reason for kicking $1"\nTwo:/me waves | /join #help' },
    answers: ['bye | /quit $me', null],
  });
  const ctx = { cid: 'c1', key: '#room', args: ['Bob'], nick: 'Bob', chan: '#room', target: '#room' };
  const items = engine.popupItems('nicklist', ctx);
  assert.deepEqual(items.map((i) => i.label), ['Whois Bob', 'Kick...', 'Two', 'Slap Bob']);
  await items[1].action();
  assert.deepEqual(texts(), ['/kick Bob bye | /quit $me'], 'the answer is one plain piece of text');
  await items[1].action();
  assert.equal(texts().length, 1, 'a cancelled prompt runs nothing');
  await items[2].action();
  assert.deepEqual(texts().slice(1), ['/me waves', '/join #help']);
  assert.deepEqual(engine.popupItems('status', ctx), []);
  world.settings.popups = {};
  assert.deepEqual(engine.popupItems('nicklist', ctx).map((i) => i.label), ['Slap Bob']);
});
