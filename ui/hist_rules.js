// The indexed history's rules, no DOM: a hit's text with its matched words, the log's name form
// of a network or window, and which window a hit belongs to.
import { ircLower } from './names.js';

const ON = '\u0001';
const OFF = '\u0002';

// [{text, mark}] in order; the process puts \u0001 before and \u0002 after each matched word.
export function markedParts(text) {
  const out = [];
  let mark = false;
  let cur = '';
  for (const ch of String(text ?? '')) {
    if (ch === ON || ch === OFF) {
      if (cur) out.push({ text: cur, mark });
      cur = '';
      mark = ch === ON;
    } else {
      cur += ch;
    }
  }
  if (cur) out.push({ text: cur, mark });
  return out;
}

// A name as the chat logs name their folders and files: the characters no file name may hold
// become "_", and a name of only dots and spaces becomes as many "_".
export function logName(name) {
  const s = String(name ?? '').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_');
  return /^[. ]*$/.test(s) ? '_'.repeat(Math.max(1, s.length)) : s;
}

// Where a hit leads, given the connections ([{id, name, chantypes, windows: Map}]):
// {cid, key} an open window; {cid, query} a private chat to open again; null when no connection
// logs under that network or the window is a closed channel (the log is shown instead).
export function hitTarget(conns, hit) {
  const net = String(hit?.network ?? '').toLowerCase();
  const c = conns.find((x) => logName(x.name).toLowerCase() === net);
  if (!c) return null;
  const win = String(hit.window ?? '');
  if (win === 'status') return { cid: c.id, key: '*' };
  for (const w of c.windows.values()) if (w.key !== '*' && logName(w.name).toLowerCase() === win.toLowerCase()) return { cid: c.id, key: w.key };
  const chantypes = c.chantypes || '#&';
  if (!win || chantypes.includes(win[0]) || win[0] === '=' || logName(win) !== win) return null;
  return { cid: c.id, query: win, key: ircLower(win) };
}
