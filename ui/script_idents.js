// The identifiers of the script language ($name without parentheses), by lower-case name.
import { clockTime, clockDate } from './script_clock.js';

const words = (ctx) => (Array.isArray(ctx.args) ? ctx.args.join(' ') : '');

export const IDENTS = {
  nick: (ctx) => ctx.nick,
  chan: (ctx) => ctx.chan,
  target: (ctx) => ctx.target,
  me: (ctx, w) => w.conn(ctx.cid)?.nick || ctx.me,
  network: (ctx, w) => w.conn(ctx.cid)?.name || ctx.network,
  server: (ctx, w) => w.conn(ctx.cid)?.host,
  address: (ctx) => ctx.address,
  site: (ctx) => {
    const a = String(ctx.address ?? '');
    return a.includes('@') ? a.slice(a.indexOf('@') + 1) : '';
  },
  newnick: (ctx) => ctx.newnick,
  knick: (ctx) => ctx.victim,
  time: (_c, w) => clockTime(w.now()),
  date: (_c, w) => clockDate(w.now()),
  ctime: (_c, w) => String(Math.floor(w.now().getTime() / 1000)),
  active: (_c, w) => {
    const a = w.activeWin();
    if (!a) return '';
    return a.type === 'status' ? 'Status Window' : a.name;
  },
  null: () => '',
  cr: () => '\r',
  lf: () => '\n',
  version: (_c, w) => w.version,
  text: words,
  parms: words,
};

// The identifier's value, or null for an unknown name.
export function identValue(name, ctx, world) {
  if (!Object.hasOwn(IDENTS, name)) return null;
  return String(IDENTS[name](ctx, world) ?? '');
}
