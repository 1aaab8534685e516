// From a script event to the classic handlers it fires: the base context and the three filters
// (own actions, target, text match).
import { expand, wild } from './script_lang.js';

const str = (v) => (typeof v === 'string' ? v : v == null ? '' : String(v));
export const words = (text) => str(text).split(' ').filter(Boolean);

// The context every handler of this event starts from.
export function baseContext(ev, world) {
  const c = world.conn(ev.cid);
  const chantypes = c?.chantypes || '#&';
  const target = str(ev.target);
  const chan = target && chantypes.includes(target[0]) ? target : '';
  const reply = chan || str(ev.nick);
  let key = reply ? world.lower(reply) : '*';
  if (!c?.windows?.has(key)) key = '*';
  return {
    cid: str(ev.cid),
    key,
    reply,
    nick: str(ev.nick),
    chan,
    target,
    me: str(ev.me),
    network: str(ev.network),
    address: ev.user ? `${str(ev.user)}@${str(ev.host)}` : '',
    newnick: str(ev.newnick),
    victim: str(ev.victim),
    args: words(ev.text),
    locals: undefined,
    halt: false,
  };
}

function targetPasses(filter, base, world) {
  const f = filter.trim();
  if (f === '*') return true;
  if (f === '#') return !!base.chan;
  if (f === '?') return !base.chan;
  const name = world.lower(base.chan || base.target);
  return f.split(',').some((n) => world.lower(n.trim()) === name);
}

const HAS_TARGET = new Set(['TEXT', 'ACTION', 'NOTICE', 'JOIN', 'PART', 'KICK', 'TOPIC', 'INVITE']);
const HAS_MATCH = new Set(['TEXT', 'ACTION', 'NOTICE']);

// True when handler h takes the event; `plain` is the event's text without formatting codes.
export function handlerTakes(h, ev, base, plain, world) {
  if (ev.self && !h.me) return false;
  if (HAS_TARGET.has(h.event) && !targetPasses(h.target, base, world)) return false;
  if (HAS_MATCH.has(h.event) && !wild(expand(h.match, base, world), plain)) return false;
  return true;
}
