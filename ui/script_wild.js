// Wildcard masks of the script language: "*" any run (line breaks too), "?" one character,
// everything else itself; the whole text must match; letter case is ignored.
// Iterative with one backtrack point, so no mask can take more than linear-times-star steps.
const SURROGATE = /[\uD800-\uDFFF]/;

export function wild(mask, text) {
  // Strings index by UTF-16 unit; only text with surrogate pairs needs splitting into characters.
  const lp = String(mask ?? '').toLowerCase();
  const lt = String(text ?? '').toLowerCase();
  const pairs = SURROGATE.test(lp) || SURROGATE.test(lt);
  const p = pairs ? Array.from(lp) : lp;
  const t = pairs ? Array.from(lt) : lt;
  let i = 0;
  let j = 0;
  let star = -1;
  let mark = 0;
  while (j < t.length) {
    if (i < p.length && (p[i] === '?' || (p[i] !== '*' && p[i] === t[j]))) {
      i++;
      j++;
    } else if (i < p.length && p[i] === '*') {
      star = i++;
      mark = j;
    } else if (star >= 0) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.length && p[i] === '*') i++;
  return i === p.length;
}
