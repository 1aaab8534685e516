// A made-up page for the script engine's Node tests: connection c1 "TestNet" (nick "me") with a
// status window, #room (bob is op, carol voiced, dave plain) and a private chat with bob.
import { ircLower } from '../../ui/names.js';
import { stripCodes } from '../../ui/format.js';
import { sortUsers } from '../../ui/nick_rules.js';

export function makeWorld({ scripts = [], popups = {} } = {}) {
  const win = (key, name, type, users = []) => [key, { key, name, type, users }];
  const c1 = {
    id: 'c1',
    name: 'TestNet',
    nick: 'me',
    host: 'irc.test',
    state: 'connected',
    prefix: '~&@%+',
    chantypes: '#&',
    windows: new Map([
      win('*', 'TestNet', 'status'),
      win('#room', '#room', 'channel', [['dave', '', 'd@h'], ['bob', '@', 'b@h'], ['carol', '+', 'c@h'], ['me', '', 'm@h']]),
      win('bob', 'bob', 'query'),
    ]),
  };
  const conns = new Map([['c1', c1]]);
  const w = {
    settings: { scripts, popups },
    activeKey: { cid: 'c1', key: '#room' },
    clock: new Date(2026, 11, 14, 9, 5, 7),
    conn: (cid) => conns.get(cid) || null,
    conns: () => [...conns.values()],
    active: () => (w.activeKey && conns.has(w.activeKey.cid) ? w.activeKey : null),
    activeWin: () => (w.active() ? conns.get(w.activeKey.cid).windows.get(w.activeKey.key) : null),
    users(cid, chan) {
      const c = conns.get(cid);
      const win = c?.windows.get(ircLower(chan));
      return win ? sortUsers(win.users, c.prefix) : null;
    },
    lower: ircLower,
    strip: stripCodes,
    now: () => w.clock,
    random: () => 0.5,
    version: '1.2.3',
    scripts: () => w.settings.scripts,
    popups: () => w.settings.popups,
    vars: () => w.globals,
    globals: Object.create(null),
  };
  return w;
}

// A context as a channel event in #room from bob would give.
export const roomCtx = (over = {}) => ({
  cid: 'c1',
  key: '#room',
  nick: 'bob',
  chan: '#room',
  target: '#room',
  me: 'me',
  network: 'TestNet',
  address: 'bobu@bob.host',
  newnick: '',
  victim: '',
  args: ['hello', 'there', 'world'],
  ...over,
});

// Timers driven by hand: advance(ms) runs what falls due, in order.
export function manualClock(start = 1_000_000) {
  let t = start;
  let ids = 0;
  const due = new Map(); // id -> {at, fn, every}
  const clock = {
    now: () => t,
    setTimeout: (fn, ms) => (due.set(++ids, { at: t + ms, fn, every: 0 }), ids),
    setInterval: (fn, ms) => (due.set(++ids, { at: t + ms, fn, every: ms }), ids),
    clearTimeout: (id) => due.delete(id),
    clearInterval: (id) => due.delete(id),
    pending: () => due.size,
    advance(ms) {
      const end = t + ms;
      for (;;) {
        let next = null;
        for (const [id, d] of due) if (d.at <= end && (!next || d.at < next[1].at)) next = [id, d];
        if (!next) break;
        const [id, d] = next;
        t = d.at;
        if (d.every) d.at += d.every;
        else due.delete(id);
        d.fn();
      }
      t = end;
    },
  };
  return clock;
}

// An engine over the made-up page whose only stub is the POST boundary: `posts` collects every
// request, kvget answers `stored`.
export async function makeEngine(createEngine, { scripts = [], popups = {}, stored = {}, answers = [], locks, warn } = {}) {
  const world = makeWorld({ scripts, popups });
  const clock = manualClock();
  const posts = [];
  const local = [];
  const engine = createEngine({
    world,
    post: async (path, body) => {
      posts.push([path, structuredClone(body)]);
      return path === 'kvget' ? { data: structuredClone(stored) } : {};
    },
    localCommand: (text) => {
      if (!/^\/(copy|search)\b/i.test(text)) return false;
      local.push(text);
      return true;
    },
    prompt: async () => (answers.length ? answers.shift() : null),
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
    locks,
    warn,
  });
  await engine.start();
  engine.reload(true);
  const inputs = () => posts.filter(([p]) => p === 'input').map(([, b]) => b);
  return { engine, world, clock, posts, inputs, texts: () => inputs().map((b) => b.text), local };
}

// A script event as the process sends it.
export const sev = (ev, fields = {}) => ({
  t: 'sev', cid: 'c1', ev, nick: 'bob', user: 'bobu', host: 'bob.host', target: '#room', text: '', self: false, me: 'me', network: 'TestNet', ...fields,
});
