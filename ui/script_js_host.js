// JavaScript scripts: each runs once per load as a strict-mode function of one parameter,
// `vesk`, the host object built here. The host's functions close over the engine; the page's
// API token is not among them, and a script gets no `token` global from us.
import { words } from './script_dispatch.js';

// The window of an optional connection and target: the target's window when it exists, else
// the status window.
function placeOf(eng, cid, target) {
  const c = eng.world.conn(cid) || eng.world.conn(eng.world.active()?.cid);
  if (!c) return null;
  const key = target ? eng.world.lower(target) : '*';
  return { cid: c.id, key: c.windows?.has(key) ? key : '*' };
}

const slash = (cmd) => {
  const t = String(cmd ?? '');
  return t.startsWith('/') ? t : '/' + t;
};

export function makeHost(script, eng) {
  const name = script.name;
  const { world } = eng;
  return Object.freeze({
    version: world.version,
    on(event, fn) {
      if (typeof fn === 'function') eng.addJsHandler(String(event).toLowerCase(), fn, name);
    },
    command(cmd, fn) {
      if (typeof fn === 'function') eng.addJsCommand(String(cmd).toLowerCase().replace(/^\//, ''), fn, name);
    },
    say(target, text, cid) {
      const p = placeOf(eng, cid, target);
      if (p) eng.run(p.cid, p.key, `/msg ${target} ${text}`, name);
    },
    run(command, cid, target) {
      if (cid || target) {
        const p = placeOf(eng, cid, target);
        if (p) eng.run(p.cid, p.key, slash(command), name);
      } else {
        eng.run('', '', slash(command), name);
      }
    },
    echo(text, cid, target) {
      const p = placeOf(eng, cid, target);
      if (p) eng.echo(p.cid, p.key, String(text));
    },
    timer(ms, fn, repeat) {
      if (typeof fn !== 'function') return 0;
      return eng.jsTimer(Number(ms) || 0, fn, !!repeat, name);
    },
    clearTimer: (id) => eng.clearTimer(id),
    notify: (title, body) => eng.notify(String(title ?? ''), String(body ?? '')),
    beep: () => eng.beep(),
    get store() {
      return eng.jsStore(name);
    },
    save: () => eng.saveSoon(),
    get vars() {
      return eng.vars();
    },
    active() {
      const a = world.active();
      const c = a && world.conn(a.cid);
      if (!c) return null;
      const w = c.windows?.get(a.key);
      return { cid: c.id, network: c.name, nick: c.nick, window: w?.name ?? '', type: w?.type ?? '' };
    },
    networks: () => world.conns().map((c) => ({ cid: c.id, name: c.name, nick: c.nick, state: c.state })),
    users(chan, cid) {
      const c = world.conn(cid) || world.conn(world.active()?.cid);
      return (world.users(c?.id, chan) || []).map((u) => ({ nick: u[0], prefix: u[1] ?? '', host: u[2] ?? '' }));
    },
    strip: (t) => world.strip(String(t ?? '')),
    color: (n, t) => '\x03' + String(n).padStart(2, '0') + String(t ?? '') + '\x03',
    bold: (t) => '\x02' + String(t ?? '') + '\x02',
  });
}

// The event object JS handlers share for one script event.
export function jsEvent(ev, base, eng) {
  const text = typeof ev.text === 'string' ? ev.text : '';
  return {
    type: String(ev.ev ?? ''),
    network: base.network,
    cid: base.cid,
    nick: base.nick,
    user: String(ev.user ?? ''),
    host: String(ev.host ?? ''),
    address: base.address,
    target: base.target,
    chan: base.chan,
    text,
    plain: eng.world.strip(text),
    args: words(text),
    self: !!ev.self,
    newnick: base.newnick,
    victim: base.victim,
    me: base.me,
    reply: (t) => eng.run(base.cid, base.key, `/msg ${base.reply} ${t}`, 'js'),
    run: (cmd) => eng.run(base.cid, base.key, slash(cmd), 'js'),
  };
}

// The context a JS command gets for the window it was typed in.
export function jsCommandContext(cid, key, eng) {
  const c = eng.world.conn(cid);
  const w = c?.windows?.get(key);
  const wname = w?.name ?? '';
  return {
    network: c?.name ?? '',
    cid,
    window: wname,
    chan: w?.type === 'channel' ? wname : '',
    nick: c?.nick ?? '',
    say(text) {
      if (w && w.type !== 'status') eng.run(cid, key, `/msg ${wname} ${text}`, 'js');
    },
    run: (cmd) => eng.run(cid, key, slash(cmd), 'js'),
    echo: (text) => eng.echo(cid, key, String(text)),
  };
}

// Runs one JS script's code with its host object; a throw is reported, what it registered stays.
export function loadJsScript(script, eng) {
  try {
    const fn = new Function('vesk', '"use strict";\n' + String(script.code ?? ''));
    fn(makeHost(script, eng));
  } catch (e) {
    eng.report(script.name, 'error: ' + (e?.message ?? String(e)));
  }
}
