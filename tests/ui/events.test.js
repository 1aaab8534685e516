// The event stream's handlers change the state and announce each change on the bus; no DOM.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

globalThis.location = { search: '?t=tok' };
globalThis.fetch = async () => ({ json: async () => ({}) });
const { S } = await import('../../ui/state.js');
const { on } = await import('../../ui/bus.js');
const { handle } = await import('../../ui/events.js');
const { setActive, saveSettings, selectNick } = await import('../../ui/changes.js');
const { isDarkTheme } = await import('../../ui/colors.js');

const TYPES = ['snapshot', 'settings', 'active', 'windows', 'topic', 'conn', 'friend', 'line', 'clear', 'members',
  'typing', 'mentions', 'nick', 'dcc', 'dccpick', 'dcclist', 'upload', 'list', 'bans', 'sev', 'queued', 'history',
  'replay'];
const heard = [];
for (const t of TYPES) on(t, (detail) => heard.push([t, detail]));
const types = () => heard.map(([t]) => t);

const conn = (id, windows) => ({
  id, name: 'Net' + id, nick: 'me', state: 'connected',
  windows: [{ key: '*', name: 'Net' + id, type: 'status' }, ...windows.map((k) => ({ key: k, name: k, type: 'channel', joined: true }))],
});
const line = (id, extra) => ({ id, time: 0, kind: 'msg', nick: 'bob', text: 'hi', ...extra });

beforeEach(() => {
  handle({ t: 'snapshot', config: { settings: {} }, conns: [{ ...conn('c1', ['#a', '#b']), active: '#a' }] });
  S.mentions.length = 0;
  heard.length = 0;
});

test('a snapshot replaces the state and picks the announced window', () => {
  handle({ t: 'snapshot', config: { settings: { theme: 'nord' } }, version: '9', conns: [{ ...conn('c2', ['#x']), active: '#x' }] });
  assert.deepEqual(types(), ['snapshot']);
  assert.deepEqual(S.order, ['c2']);
  assert.deepEqual(S.active, { cid: 'c2', key: '#x' });
  assert.equal(isDarkTheme(), true, 'the theme is known before any view draws');
});

test('a line for a window off screen counts as unread; one on screen does not', () => {
  handle({ t: 'line', cid: 'c1', key: '#b', line: line(1) });
  handle({ t: 'line', cid: 'c1', key: '#a', line: line(2) });
  handle({ t: 'line', cid: 'c1', key: '#a', line: line(2) }); // a repeat is dropped
  handle({ t: 'line', cid: 'c1', key: '#nope', line: line(3) });
  assert.deepEqual(heard.map(([t, d]) => [t, d.key, d.active]), [['line', '#b', false], ['line', '#a', true]]);
  assert.equal(S.conns.get('c1').windows.get('#b').unread, 1);
  assert.equal(S.conns.get('c1').windows.get('#a').unread, 0);
});

test('a highlighted line becomes a mention, announced with the line and on its own', () => {
  handle({ t: 'line', cid: 'c1', key: '#b', line: line(5, { hl: true }) });
  assert.deepEqual(types(), ['line', 'mentions']);
  assert.equal(heard[0][1].mention, S.mentions[0]);
  assert.equal(S.mentions.length, 1);
});

test('a line from someone typing ends their typing entry before the line is announced', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  handle({ t: 'typing', cid: 'c1', key: '#a', nick: 'Bob', state: 'active' });
  assert.equal(S.conns.get('c1').windows.get('#a').typing.size, 1);
  handle({ t: 'line', cid: 'c1', key: '#a', line: line(7) });
  assert.deepEqual(types(), ['typing', 'typing', 'line']);
  assert.equal(S.conns.get('c1').windows.get('#a').typing.size, 0);
});

test('a typing entry expires by itself and says so', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  handle({ t: 'typing', cid: 'c1', key: '#b', nick: 'carol', state: 'paused' });
  t.mock.timers.tick(29999);
  assert.equal(S.conns.get('c1').windows.get('#b').typing.size, 1);
  t.mock.timers.tick(1);
  assert.equal(S.conns.get('c1').windows.get('#b').typing.size, 0);
  assert.deepEqual(heard.map(([ty, d]) => [ty, d.key]), [['typing', '#b'], ['typing', '#b']]);
});

test('renaming the active window keeps it active under its new key', () => {
  handle({ t: 'winrename', cid: 'c1', key: '#a', newKey: '#c', name: '#C' });
  assert.deepEqual(S.active, { cid: 'c1', key: '#c' });
  assert.deepEqual(heard, [['windows', { cid: 'c1' }], ['topic', { cid: 'c1', key: '#c' }]]);
});

test('closing or removing what is on screen moves the active window', () => {
  handle({ t: 'winclose', cid: 'c1', key: '#a' });
  assert.deepEqual(S.active, { cid: 'c1', key: '*' });
  handle({ t: 'winclose', cid: 'c1', key: '#b' });
  handle({ t: 'connremove', cid: 'c1' });
  assert.equal(S.active, null);
  assert.deepEqual(heard, [
    ['active', { cid: 'c1', key: '*', changed: true }],
    ['windows', { cid: 'c1' }],
    ['active', { cid: null, key: null, changed: false }],
  ]);
});

test('setActive clears the new window\'s unread marks and a search of the old one', () => {
  const b = S.conns.get('c1').windows.get('#b');
  Object.assign(b, { unread: 3, hl: true });
  S.search = 'x';
  setActive('c1', '#a');
  assert.equal(S.search, 'x', 'the same window keeps its search');
  setActive('c1', '#b');
  assert.deepEqual([b.unread, b.hl, S.search], [0, false, '']);
  setActive('c1', '#gone');
  assert.deepEqual(heard, [['active', { cid: 'c1', key: '#a', changed: false }], ['active', { cid: 'c1', key: '#b', changed: true }]]);
});

test('settings from the process and from the page are told apart', () => {
  handle({ t: 'config', config: { settings: { theme: 'dracula' } } });
  assert.equal(isDarkTheme(), true);
  saveSettings({ theme: 'mint' });
  assert.equal(isDarkTheme(), false);
  assert.equal(S.cfg.settings.theme, 'mint');
  selectNick('bob');
  assert.equal(S.selNick, 'bob');
  assert.deepEqual(heard, [['settings', { from: 'process' }], ['settings', { from: 'page' }], ['nick', { nick: 'bob' }]]);
});

test('each remaining event type changes its state and is announced once', () => {
  const CASES = [
    [{ t: 'users', cid: 'c1', key: '#a', users: [['@op'], 7, ['v']] }, ['members'], () => assert.equal(S.conns.get('c1').windows.get('#a').users.length, 2)],
    [{ t: 'clear', cid: 'c1', key: '#a' }, ['clear'], () => assert.equal(S.conns.get('c1').windows.get('#a').lines.length, 0)],
    [{ t: 'conn', conn: { id: 'c1', name: 'New', state: 'connecting' } }, ['conn'], () => assert.equal(S.conns.get('c1').state, 'connecting')],
    [{ t: 'notify', cid: 'c1', nick: 'dave', online: true }, ['conn', 'friend'], () => assert.deepEqual(S.conns.get('c1').online, ['dave'])],
    [{ t: 'notify', cid: 'c1', nick: 'erin', online: true, quiet: true }, ['conn'], null],
    [{ t: 'win', cid: 'c1', win: { key: '#new', name: '#new', type: 'channel' } }, ['windows', 'topic'], () => assert.ok(S.conns.get('c1').windows.has('#new'))],
    [{ t: 'win', cid: 'c1', focus: true, win: { key: '#f', name: '#f', type: 'channel' } }, ['active'], () => assert.equal(S.active.key, '#f')],
    [{ t: 'dcc', d: { id: 4, state: 'offered' } }, ['dcc'], () => assert.equal(S.dcc.get('4').state, 'offered')],
    [{ t: 'dcc', d: { state: 'no id' } }, [], null],
    [{ t: 'dccall', items: [{ id: 1 }, { id: 2 }] }, ['dcc'], () => assert.deepEqual([...S.dcc.keys()], ['1', '2'])],
    [{ t: 'dccpick', cid: 'c1', nick: 'bob' }, ['dccpick'], null],
    [{ t: 'dccpick', cid: 'c1' }, [], null],
    [{ t: 'dcclist' }, ['dcclist'], null],
    [{ t: 'upload', id: 'u1', sent: 5, total: 10 }, ['upload'], null],
    [{ t: 'history', rebuilding: false, lines: 12 }, ['history'], () => assert.deepEqual(heard[0][1], { rebuilding: false, lines: 12 })],
    [{ t: 'chanlist', cid: 'c1', items: [{ name: '#z' }] }, ['list'], () => assert.equal(S.list.items.length, 1)],
    [{ t: 'banlist', cid: 'c1', chan: '#a', items: [] }, ['bans'], () => assert.equal(S.bans.chan, '#a')],
    [{ t: 'sev', name: 'x' }, ['sev'], null],
    [{ t: 'no such event' }, [], null],
  ];
  for (const [ev, expected, check] of CASES) {
    heard.length = 0;
    handle(ev);
    assert.deepEqual(types(), expected, ev.t);
    check?.();
  }
});

test('the count of lines waiting to be sent is kept per window, and a bad count or window is ignored', () => {
  const cases = [
    [{ cid: 'c1', key: '#b', n: 3 }, { '#a': undefined, '#b': 3 }, ['queued']],
    [{ cid: 'c1', key: '#b', n: 0 }, { '#a': undefined, '#b': 0 }, ['queued']],
    [{ cid: 'c1', key: '#a', n: 'many' }, { '#a': 0, '#b': undefined }, ['queued']],
    [{ cid: 'c1', key: '#gone', n: 2 }, { '#a': undefined, '#b': undefined }, []],
    [{ cid: 'c9', key: '#a', n: 2 }, { '#a': undefined, '#b': undefined }, []],
  ];
  for (const [ev, waiting, announced] of cases) {
    handle({ t: 'snapshot', config: { settings: {} }, conns: [{ ...conn('c1', ['#a', '#b']), active: '#a' }] });
    heard.length = 0;
    handle({ t: 'queued', ...ev });
    const c = S.conns.get('c1');
    assert.deepEqual({ '#a': c.windows.get('#a').waiting, '#b': c.windows.get('#b').waiting }, waiting, JSON.stringify(ev));
    assert.deepEqual(types(), announced, JSON.stringify(ev));
  }
});

test('a page that loads while lines wait shows their count from the snapshot', () => {
  handle({ t: 'snapshot', config: { settings: {} },
    conns: [{ ...conn('c1', ['#a', '#b']), active: '#a', queued: { '#b': 4, '#gone': 2, '#a': 'x' } }] });
  const c = S.conns.get('c1');
  assert.equal(c.windows.get('#b').waiting, 4);
  assert.equal(c.windows.get('#a').waiting, 0);
  assert.equal(c.windows.has('#gone'), false);
});

test('a focus the process asked for before the user picked a window does not undo the pick', () => {
  setActive('c1', '#b');
  const picked = S.pickedAt;
  S.eventAt = picked - 1; // arrived before the pick, handled after it
  handle({ t: 'focus', cid: 'c1', key: '#a' });
  handle({ t: 'win', cid: 'c1', focus: true, win: { key: '#c', name: '#c', type: 'channel', joined: true } });
  assert.deepEqual(S.active, { cid: 'c1', key: '#b' });
  assert.ok(S.conns.get('c1').windows.has('#c'), 'the window still comes');
  S.eventAt = picked + 1;
  handle({ t: 'focus', cid: 'c1', key: '#a' });
  S.eventAt = null;
  assert.deepEqual(S.active, { cid: 'c1', key: '#a' });
});

// chathistory
test('lines the server kept go on top only before the line they were fetched before', () => {
  const w = S.conns.get('c1').windows.get('#a');
  handle({ t: 'line', cid: 'c1', key: '#a', line: line(10) });
  handle({ t: 'line', cid: 'c1', key: '#a', line: line(11) });
  heard.length = 0;
  // Fetched before a line this page does not start with (it holds fewer): not taken.
  handle({ t: 'replay', cid: 'c1', key: '#a', top: true, before: 4, lines: [line(-2), line(-1)] });
  assert.deepEqual(w.lines.map((l) => l.id), [10, 11]);
  handle({ t: 'replay', cid: 'c1', key: '#a', top: true, before: 10, lines: [line(-2), line(-1)] });
  assert.deepEqual(w.lines.map((l) => l.id), [-2, -1, 10, 11]);
  handle({ t: 'replay', cid: 'c1', key: '#a', top: true, before: -2, lines: [], error: 'Disconnected' });
  assert.deepEqual(heard.map(([t, d]) => [t, d.top, d.lines.length, d.sent, d.error]), [
    ['replay', true, 0, 2, ''],
    ['replay', true, 2, 2, ''],
    ['replay', true, 0, 0, 'Disconnected'],
  ]);
});

test('missed lines count as unread off screen, without mentions; other replays count nothing', () => {
  const b = S.conns.get('c1').windows.get('#b');
  handle({ t: 'replay', cid: 'c1', key: '#b', lines: [line(20, { hl: true }), line(21)] });
  assert.equal(b.unread, 0);
  handle({ t: 'replay', cid: 'c1', key: '#b', news: true, lines: [line(21), line(22, { hl: true }), { id: 23, time: 0, kind: 'gap', text: 'Some messages may be missing' }] });
  assert.deepEqual(b.lines.map((l) => l.id), [20, 21, 22, 23]);
  assert.equal(b.unread, 1, 'the repeat and the mark are not unread');
  assert.equal(b.hl, true);
  assert.equal(S.mentions.length, 0);
  assert.deepEqual(types(), ['replay', 'replay', 'windows']);
});
