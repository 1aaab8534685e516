// The functions of the script language ($name(args)), by lower-case name. Each gets its
// arguments already expanded and trimmed, and the call's context and world.
import { calc } from './script_calc.js';
import { clockTime, clockDate } from './script_clock.js';

const num = (s) => {
  const n = Number(String(s).trim());
  return Number.isFinite(n) ? Math.trunc(n) : NaN;
};
const int = (s, d = 0) => {
  const n = num(s);
  return Number.isNaN(n) ? d : n;
};

// The separator of $gettok/$numtok: the character with that code, a space for none or 0.
const sepOf = (c) => {
  const n = int(c);
  return n > 0 && n <= 0x10ffff ? String.fromCodePoint(n) : ' ';
};
const toks = (text, c) => (text === '' ? [] : text.split(sepOf(c)));

export const FUNCS = {
  rand(a, b, _c, _ctx, world) {
    const lo = b === undefined ? 1 : int(a);
    const hi = b === undefined ? int(a) : int(b);
    if (b === undefined && !hi) return '0';
    const [min, max] = lo <= hi ? [lo, hi] : [hi, lo];
    return String(min + Math.floor(world.random() * (max - min + 1)));
  },
  calc: (e) => calc(e),
  upper: (t = '') => t.toUpperCase(),
  lower: (t = '') => t.toLowerCase(),
  len: (t = '') => String(Array.from(t).length),
  left(t = '', n) {
    const a = Array.from(t);
    const k = int(n);
    return (k >= 0 ? a.slice(0, k) : a.slice(0, Math.max(0, a.length + k))).join('');
  },
  right(t = '', n) {
    const a = Array.from(t);
    const k = int(n);
    if (k === 0) return '';
    return (k > 0 ? a.slice(Math.max(0, a.length - k)) : a.slice(-k)).join('');
  },
  mid(t = '', start, n) {
    const a = Array.from(t);
    const from = Math.max(0, int(start, 1) - 1);
    return (n === undefined || n === '' ? a.slice(from) : a.slice(from, from + Math.max(0, int(n)))).join('');
  },
  replace: (t = '', old = '', neu = '') => (old === '' ? t : t.split(old).join(neu)),
  strip: (t = '', _b, _c, _ctx, world) => world.strip(t),
  gettok(t = '', n, c) {
    const list = toks(t, c);
    const k = int(n);
    if (k === 0) return '';
    const v = k > 0 ? list[k - 1] : list[list.length + k];
    return v ?? '';
  },
  numtok: (t = '', c) => String(toks(t, c).length),
  chr(n) {
    const k = int(n, -1);
    return k >= 0 && k <= 0x10ffff ? String.fromCodePoint(k) : '';
  },
  asc: (t = '') => String(t ? t.codePointAt(0) : 0),
  nick(chan = '', n, _c, ctx, world) {
    const users = world.users(ctx.cid, chan);
    if (!users) return '';
    const k = int(n);
    if (k === 0) return String(users.length);
    return users[k - 1]?.[0] ?? '';
  },
  date: (_a, _b, _c, _ctx, world) => clockDate(world.now()),
  time: (_a, _b, _c, _ctx, world) => clockTime(world.now()),
};

// Calls the named function with up to three arguments; null for an unknown name.
export function callFunc(name, args, ctx, world) {
  if (!Object.hasOwn(FUNCS, name)) return null;
  const [a, b, c] = args;
  return String(FUNCS[name](a, b, c, ctx, world) ?? '');
}
