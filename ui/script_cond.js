// Conditions of the script language: || and &&, parentheses, "!", and comparisons whose operands
// are expanded (so text from the network is compared, never run).
import { expand, useCond } from './script_expand.js';
import { wild } from './script_wild.js';

const MAX_DEPTH = 100;

const lowerEq = (a, b) => a.toLowerCase() === b.toLowerCase();
const leadNum = (s) => {
  const m = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)/.exec(s);
  return m ? Number(m[0]) : null;
};
const numeric = (test) => (a, b) => {
  const x = leadNum(a);
  const y = leadNum(b);
  return x !== null && y !== null && test(x, y);
};
const member = (a, chan, ctx, world) => {
  const users = world.users(ctx.cid, chan) || [];
  const k = world.lower(a);
  return users.find((u) => world.lower(u[0]) === k) || null;
};
const hasRank = (u, ranks) => !!u && [...String(u[1] ?? '')].some((c) => ranks.includes(c));

// operator -> (a, b, ctx, world) -> boolean; a and b are expanded and trimmed.
const OPS = {
  '==': lowerEq,
  '===': (a, b) => a === b,
  '!=': (a, b) => !lowerEq(a, b),
  '>': numeric((x, y) => x > y),
  '<': numeric((x, y) => x < y),
  '>=': numeric((x, y) => x >= y),
  '<=': numeric((x, y) => x <= y),
  isin: (a, b) => b.toLowerCase().includes(a.toLowerCase()),
  isincs: (a, b) => b.includes(a),
  iswm: (a, b) => wild(a, b),
  isnum: (a) => /^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(a),
  isletter: (a) => /^[A-Za-z]+$/.test(a),
  ison: (a, b, ctx, world) => !!member(a, b, ctx, world),
  isop: (a, b, ctx, world) => hasRank(member(a, b, ctx, world), '~&@'),
  isvoice: (a, b, ctx, world) => hasRank(member(a, b, ctx, world), '+'),
};

// The position of the first `op` outside parentheses, or -1.
function topLevel(text, op) {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (depth === 0 && text.startsWith(op, i)) return i;
  }
  return -1;
}

// The index of the ")" that closes the "(" at 0, or -1.
function closing(text) {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')' && --depth === 0) return i;
  }
  return -1;
}

// The first operator word outside parentheses with blank space (or the end) around it.
function findOperator(text) {
  const re = /\s(!?)(===|==|!=|>=|<=|>|<|isincs|isin|iswm|isnum|isletter|ison|isop|isvoice)(?=\s|$)/gi;
  let depth = 0;
  let upto = 0;
  for (let m; (m = re.exec(text)); ) {
    for (; upto < m.index; upto++) depth += text[upto] === '(' ? 1 : text[upto] === ')' ? -1 : 0;
    if (depth !== 0) continue;
    const name = m[2].toLowerCase();
    if (m[1] && name === '!=') continue;
    return { at: m.index, len: m[0].length, name, neg: !!m[1] };
  }
  return null;
}

function evalAt(cond, ctx, world, depth) {
  const text = String(cond ?? '').trim();
  if (depth > MAX_DEPTH) return false;
  for (const [op, isOr] of [['||', true], ['&&', false]]) {
    const at = topLevel(text, op);
    if (at < 0) continue;
    const left = evalAt(text.slice(0, at), ctx, world, depth + 1);
    if (isOr ? left : !left) return left;
    return evalAt(text.slice(at + 2), ctx, world, depth + 1);
  }
  if (text.startsWith('(') && closing(text) === text.length - 1) return evalAt(text.slice(1, -1), ctx, world, depth + 1);
  if (text.startsWith('!') && !text.startsWith('!=')) return !evalAt(text.slice(1), ctx, world, depth + 1);
  const op = findOperator(text);
  if (op) {
    const a = expand(text.slice(0, op.at), ctx, world).trim();
    const b = expand(text.slice(op.at + op.len), ctx, world).trim();
    const r = OPS[op.name](a, b, ctx, world);
    return op.neg ? !r : r;
  }
  const v = expand(text, ctx, world).trim();
  return !(v === '' || v === '0' || v.toLowerCase() === '$false' || v === '$null');
}

export function evalCond(cond, ctx, world) {
  return evalAt(cond, ctx, world, 0);
}

useCond(evalCond);
