// Running parsed bodies: statements with their result register, and the built-in commands.
// Everything that leaves the script goes through `eng` (runner, echo, timers, store), so this
// file holds no state and no DOM.
import { expand, evalCond, calc, formatNumber } from './script_lang.js';

const MAX_ROUNDS = 500;
const LOOKS_LIKE_SUM = /^[\d\s+\-*/().%^]+$/;

// A value of set/var: expanded, and replaced by its result when it reads as arithmetic.
function value(raw, ctx, eng) {
  const v = expand(raw, ctx, eng.world);
  return LOOKS_LIKE_SUM.test(v) && /[+\-*/]/.test(v) ? calc(v) : v;
}

// "%name [=] value" -> [name, raw value], or null without the "%".
function assignment(text) {
  const m = /^%([A-Za-z0-9_.-]+)[ \t]*(?:=[ \t]*)?([\s\S]*)$/.exec(text.trim());
  return m ? [m[1], m[2]] : null;
}

const locals = (ctx) => (ctx.locals ??= Object.create(null));

function set(rest, ctx, eng) {
  const a = assignment(rest.replace(/^-[A-Za-z]+\s+/, ''));
  if (!a) return;
  eng.vars()[a[0]] = value(a[1], ctx, eng);
  eng.saveSoon();
}

function setLocals(rest, ctx, eng) {
  for (const part of rest.split(/,(?=\s*%)/)) {
    const a = assignment(part);
    if (a) locals(ctx)[a[0]] = value(a[1], ctx, eng);
  }
}

function unset(rest, ctx, eng) {
  const vars = eng.vars();
  for (const w of rest.split(/\s+/)) if (w) delete vars[w.replace(/^%/, '')];
  eng.saveSoon();
}

function step(sign) {
  return (rest, ctx, eng) => {
    const m = /^%([A-Za-z0-9_.-]+)(?:\s+([\s\S]*))?$/.exec(rest.trim());
    if (!m) return;
    const [, name, by] = m;
    const local = !!ctx.locals && Object.hasOwn(ctx.locals, name);
    const store = local ? ctx.locals : eng.vars();
    const cur = Number(Object.hasOwn(store, name) ? store[name] : 0);
    const n = Number(expand(by ?? '', ctx, eng.world).trim());
    const inc = by === undefined || !n || Number.isNaN(n) ? 1 : n;
    store[name] = formatNumber((Number.isNaN(cur) ? 0 : cur) + sign * inc);
    if (!local) eng.saveSoon();
  };
}

// The colour and switches are read from the written text, so expanded values never become them.
function echo(rest, ctx, eng) {
  let text = rest;
  let colour = '';
  const c = /^(\d{1,2})\s+/.exec(text);
  if (c) {
    colour = '\x03' + c[1].padStart(2, '0');
    text = text.slice(c[0].length);
  }
  text = text.replace(/^(?:-[A-Za-z]+\s+)+/, '');
  eng.echo(ctx.cid, ctx.key || '*', colour + expand(text, ctx, eng.world));
}

function timer(rest, ctx, eng) {
  const m = /^(\d+)\s+(\d+(?:\.\d+)?)\s+([\s\S]+)$/.exec(rest.trim());
  if (!m) return;
  const reps = Number(m[1]);
  const ms = Math.max(200, Number(m[2]) * 1000);
  const cmd = m[3];
  const base = { ...ctx, locals: ctx.locals ? Object.assign(Object.create(null), ctx.locals) : undefined };
  eng.timer(ms, reps, () => execCmd(cmd, { ...base, halt: false }, eng), ctx.script);
}

const halt = (_rest, ctx) => {
  ctx.halt = true;
};

// First word (lower case) -> (rest of the command, context, engine).
const COMMANDS = {
  halt,
  return: halt,
  haltdef: halt,
  set,
  var: setLocals,
  unset,
  inc: step(1),
  dec: step(-1),
  echo,
  timer,
};

export function execCmd(text, ctx, eng) {
  const cmd = String(text).trim().replace(/^\/+/, '').trim();
  if (!cmd) return;
  const m = /^(\S+)(?:\s+([\s\S]*))?$/.exec(cmd);
  const word = m[1].toLowerCase();
  if (Object.hasOwn(COMMANDS, word)) return COMMANDS[word](m[2] ?? '', ctx, eng);
  eng.run(ctx.cid, ctx.key, '/' + expand(cmd, ctx, eng.world), ctx.script);
}

export function execBlock(stmts, ctx, eng) {
  let reg = null;
  for (const st of stmts) {
    if (ctx.halt) return;
    switch (st.t) {
      case 'if':
        reg = evalCond(st.cond, ctx, eng.world);
        if (reg) execBlock(st.body, ctx, eng);
        break;
      case 'elseif':
        if (reg === false) {
          reg = evalCond(st.cond, ctx, eng.world);
          if (reg) execBlock(st.body, ctx, eng);
        }
        break;
      case 'else':
        if (reg === false) execBlock(st.body, ctx, eng);
        reg = null;
        break;
      case 'while':
        for (let n = 0; n < MAX_ROUNDS && !ctx.halt && evalCond(st.cond, ctx, eng.world); n++) execBlock(st.body, ctx, eng);
        reg = null;
        break;
      default:
        reg = null;
        execCmd(st.text, ctx, eng);
    }
  }
}
