// Text expansion of the script language: %variables, $N parameters, $func(args) calls and
// $identifiers, replaced in one left-to-right scan. A value, once inserted, is never scanned
// again, so text that came from the network stays data whatever it holds.
import { callFunc } from './script_funcs.js';
import { identValue } from './script_idents.js';

const VAR_CHAR = /[A-Za-z0-9_.-]/;
const LETTER = /[A-Za-z]/;
const DIGIT = /[0-9]/;
const MAX_DEPTH = 24; // nested calls; deeper ones stay as written
const CALL = /\$([A-Za-z]+)\(/y;

// $iif evaluates a condition; cond.js, which itself expands, hands its evaluator in here.
let evalCond = () => false;
export function useCond(fn) {
  evalCond = fn;
}

// The call opening at i ("$name("), or null.
function callAt(text, i) {
  CALL.lastIndex = i;
  return CALL.exec(text);
}

// The local of that name, else the global, else undefined.
export function lookupVar(name, ctx, world) {
  if (ctx.locals && Object.hasOwn(ctx.locals, name)) return ctx.locals[name];
  const vars = world.vars();
  if (vars && Object.hasOwn(vars, name)) return vars[name];
  return undefined;
}

function param(args, n, range, m) {
  const list = Array.isArray(args) ? args : [];
  if (n < 1) return '';
  if (!range) return list[n - 1] ?? '';
  const end = m === null ? list.length : Math.min(m, list.length);
  return list.slice(n - 1, end).join(' ');
}

// Where the call whose "(" is at `open` closes, and whether its own argument list holds a
// parenthesis of no nested call; -1 when it never closes.
function callEnd(text, open) {
  const stack = [];
  let bare = false;
  for (let i = open + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '$') {
      const m = callAt(text, i);
      if (m) {
        stack.push('call');
        i += m[0].length - 1;
      }
    } else if (c === '(') {
      if (!stack.length) bare = true;
      stack.push('paren');
    } else if (c === ')') {
      if (!stack.length) return { end: i, bare };
      stack.pop();
    }
  }
  return { end: -1, bare };
}

// Splits an argument list at commas outside nested parentheses.
function splitArgs(text) {
  const out = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ',' && depth === 0) {
      out.push(text.slice(from, i));
      from = i + 1;
    }
  }
  out.push(text.slice(from));
  return out;
}

// Only the nested calls of a call left as written are replaced.
function callsOnly(text, ctx, world, depth) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    const m = text[i] === '$' ? callAt(text, i) : null;
    if (!m) {
      out += text[i++];
      continue;
    }
    const open = i + m[0].length - 1;
    const { end } = callEnd(text, open);
    if (end < 0) {
      out += m[0];
      i = open + 1;
      continue;
    }
    out += expandAt(text.slice(i, end + 1), ctx, world, depth);
    i = end + 1;
  }
  return out;
}

function call(name, inner, ctx, world, depth) {
  const lname = name.toLowerCase();
  const raw = splitArgs(inner);
  if (lname === 'iif') {
    const pick = evalCond(raw[0] ?? '', ctx, world) ? raw[1] : raw[2];
    return pick === undefined ? '' : expandAt(pick, ctx, world, depth + 1).trim();
  }
  const args = raw.map((a) => expandAt(a, ctx, world, depth + 1).trim());
  let v;
  try {
    v = callFunc(lname, args, ctx, world);
  } catch {
    return '';
  }
  return v === null ? '$' + name + '(' + args.join(',') + ')' : v;
}

function expandAt(text, ctx, world, depth) {
  text = String(text ?? '');
  if (!text.includes('$') && !text.includes('%')) return text;
  let out = '';
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i];
    if (c === '%') {
      let j = i + 1;
      while (j < n && VAR_CHAR.test(text[j])) j++;
      const v = j > i + 1 ? lookupVar(text.slice(i + 1, j), ctx, world) : undefined;
      out += v === undefined ? text.slice(i, j) : String(v);
      i = Math.max(j, i + 1);
      continue;
    }
    if (c !== '$') {
      const next = nextSpecial(text, i);
      out += text.slice(i, next);
      i = next;
      continue;
    }
    const d = text[i + 1];
    if (d !== undefined && DIGIT.test(d)) {
      let j = i + 1;
      while (j < n && DIGIT.test(text[j])) j++;
      const num = Number(text.slice(i + 1, j));
      let range = false;
      let m = null;
      if (text[j] === '-') {
        range = true;
        let k = j + 1;
        while (k < n && DIGIT.test(text[k])) k++;
        if (k > j + 1) m = Number(text.slice(j + 1, k));
        j = k;
      }
      out += param(ctx.args, num, range, m);
      i = j;
      continue;
    }
    if (d !== undefined && LETTER.test(d)) {
      let j = i + 1;
      while (j < n && LETTER.test(text[j])) j++;
      const name = text.slice(i + 1, j);
      if (text[j] === '(') {
        const { end, bare } = callEnd(text, j);
        // Too deep: the rest stays as written (scanning on would cost the square of the length).
        if (depth >= MAX_DEPTH) return out + text.slice(i);
        if (end < 0) {
          out += text.slice(i, j + 1);
          i = j + 1;
          continue;
        }
        const inner = text.slice(j + 1, end);
        out += bare ? '$' + name + '(' + callsOnly(inner, ctx, world, depth + 1) + ')' : call(name, inner, ctx, world, depth);
        i = end + 1;
        continue;
      }
      const after = text[j];
      const v = after !== undefined && /[0-9_]/.test(after) ? null : identValue(name.toLowerCase(), ctx, world);
      out += v === null ? text.slice(i, j) : v;
      i = j;
      continue;
    }
    out += '$';
    i++;
  }
  return out;
}

function nextSpecial(text, from) {
  for (let k = from + 1; k < text.length; k++) if (text[k] === '$' || text[k] === '%') return k;
  return text.length;
}

export function expand(text, ctx, world) {
  return expandAt(text, ctx, world, 0);
}
