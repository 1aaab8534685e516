// Arithmetic of the script language: + - * / % ^ and parentheses over decimal numbers.
// Anything malformed, infinite or not a number gives "0".
const ALLOWED = /^[\d\s+\-*/().%^]*$/;
const MAX_DEPTH = 200;

class Malformed extends Error {}

function tokens(text) {
  const out = [];
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (/\s/.test(c)) {
      i++;
    } else if (/[\d.]/.test(c)) {
      const m = /^(\d+(\.\d*)?|\.\d+)/.exec(text.slice(i));
      if (!m) throw new Malformed();
      out.push(Number(m[0]));
      i += m[0].length;
    } else {
      out.push(c);
      i++;
    }
  }
  return out;
}

function parser(toks) {
  let pos = 0;
  let depth = 0;
  const peek = () => toks[pos];
  const take = (op) => (toks[pos] === op ? (pos++, true) : false);

  // primary: number | "(" sum ")"; `raised` tells whether a "^" followed.
  function primary() {
    const t = toks[pos];
    if (typeof t === 'number') {
      pos++;
      return t;
    }
    if (t === '(') {
      pos++;
      if (++depth > MAX_DEPTH) throw new Malformed();
      const v = sum();
      depth--;
      if (!take(')')) throw new Malformed();
      return v;
    }
    throw new Malformed();
  }
  // power: primary ["^" exponent], grouping from the right; the exponent may carry signs.
  function power() {
    const base = primary();
    if (!take('^')) return { v: base, raised: false };
    let neg = false;
    for (let n = 0; peek() === '-' || peek() === '+'; n++) {
      if (toks[pos++] === '-') neg = !neg;
      if (n > MAX_DEPTH) throw new Malformed();
    }
    const e = power().v;
    return { v: base ** (neg ? -e : e), raised: true };
  }
  function product() {
    let v = unary();
    for (;;) {
      if (take('*')) v *= unary();
      else if (take('/')) v /= unary();
      else if (take('%')) v %= unary();
      else return v;
    }
  }
  // unary: signs, then a power; a minus directly before a raised number is ambiguous (-2^2), so
  // it makes the expression malformed.
  function unary() {
    let neg = false;
    let anyMinus = false;
    let signs = 0;
    while (peek() === '-' || peek() === '+') {
      if (toks[pos++] === '-') {
        neg = !neg;
        anyMinus = true;
      }
      if (++signs > MAX_DEPTH) throw new Malformed();
    }
    const p = power();
    if (anyMinus && p.raised) throw new Malformed();
    return neg ? -p.v : p.v;
  }
  function sum() {
    let v = product();
    for (;;) {
      if (take('+')) v += product();
      else if (take('-')) v -= product();
      else return v;
    }
  }
  return {
    run() {
      const v = sum();
      if (pos !== toks.length) throw new Malformed();
      return v;
    },
  };
}

// A finite number as the language writes it: at most six decimals, no trailing zeros.
export function formatNumber(v) {
  if (!Number.isFinite(v)) return '0';
  const r = Math.abs(v) < 1e21 ? Number(v.toFixed(6)) : v;
  return Object.is(r, -0) ? '0' : String(r);
}

export function calc(expr) {
  const text = String(expr ?? '');
  if (!ALLOWED.test(text)) return '0';
  try {
    return formatNumber(parser(tokens(text)).run());
  } catch (e) {
    if (e instanceof Malformed || e instanceof RangeError) return '0';
    throw e;
  }
}
