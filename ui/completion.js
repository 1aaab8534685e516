// Tab completion: which words are offered for the word before the caret, and one step of a
// completion cycle. Pure: the caller hands in the window's members, lines and names.
import { ircLower } from './names.js';

export const COMMANDS = Object.freeze([
  '/join', '/part', '/msg', '/query', '/me', '/nick', '/whois', '/topic', '/kick', '/ban', '/kb', '/op', '/deop',
  '/voice', '/devoice', '/mode', '/notice', '/away', '/back', '/quit', '/list', '/server', '/ctcp', '/ping',
  '/version', '/ignore', '/unignore', '/notify', '/aliases', '/clear', '/close', '/invite', '/names', '/ns', '/cs',
  '/raw', '/help', '/cycle', '/disconnect', '/reconnect', '/options',
]);

const SPEAKER_KINDS = new Set(['msg', 'action', 'notice']);

// "/name" for every alias line of the user's alias text, comments and blank lines skipped.
export function aliasCommands(text) {
  const out = [];
  for (const raw of String(text ?? '').split('\n')) {
    const line = raw.trim();
    if (!line || line[0] === ';' || line[0] === '#') continue;
    const name = line.split(/[\s=]/, 1)[0].replace(/^\//, '').toLowerCase();
    if (name) out.push('/' + name);
  }
  return out;
}

// The nicks that could be meant: the members in nick-list order without the user, or the peer of
// a private chat.
export function nickPool(win, memberNicks, myNick) {
  if (win.type === 'query') return [win.name];
  if (win.type !== 'channel') return [];
  const me = ircLower(myNick);
  return memberNicks.filter((n) => ircLower(n) !== me);
}

// Distinct nicks that spoke in the window, newest first, limited to the pool (in the pool's
// spelling) and without the user.
export function recentSpeakers(lines, pool, myNick, limit) {
  const inPool = new Map(pool.map((n) => [ircLower(n), n]));
  const me = ircLower(myNick);
  const out = [];
  const seen = new Set();
  for (let i = lines.length - 1; i >= 0 && out.length < limit; i--) {
    const l = lines[i];
    if (!l.nick || l.self || !SPEAKER_KINDS.has(l.kind)) continue;
    const k = ircLower(l.nick);
    if (k === me || seen.has(k) || !inPool.has(k)) continue;
    seen.add(k);
    out.push(inPool.get(k));
  }
  return out;
}

function uniqueBy(list, fold) {
  const seen = new Set();
  return list.filter((x) => {
    const k = fold(x);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

const startsWithFolded = (s, word, fold) => fold(s).startsWith(fold(word));

// The candidates for `word` and whether they are nicks (a nick at the start of the box gets ": ").
// ctx: {win, members (nicks in nick-list order), myNick, selNick, chantypes, channels (names),
// aliases (the alias text)}.
export function completionCandidates(word, ctx) {
  const { win, members = [], myNick = '', selNick = '', chantypes = '#&', channels = [], aliases = '' } = ctx;
  if (word === '') {
    const pool = nickPool(win, members, myNick);
    const at = selNick ? pool.findIndex((n) => ircLower(n) === ircLower(selNick)) : -1;
    if (at >= 0) return { cands: [...pool.slice(at), ...pool.slice(0, at)], nicks: true };
    const recent = recentSpeakers(win.lines ?? [], pool, myNick, 30);
    return { cands: uniqueBy([...recent, ...pool], ircLower), nicks: true };
  }
  if (word[0] === '/') {
    const all = uniqueBy([...COMMANDS, ...aliasCommands(aliases)], (s) => s.toLowerCase());
    return { cands: all.filter((c) => startsWithFolded(c, word, (s) => s.toLowerCase())), nicks: false };
  }
  if (chantypes.includes(word[0])) {
    return { cands: channels.filter((c) => startsWithFolded(c, word, (s) => s.toLowerCase())), nicks: false };
  }
  const pool = win.type === 'query' ? [win.name] : win.type === 'channel' ? members : [];
  const recent = recentSpeakers(win.lines ?? [], pool, myNick, 50);
  const me = ircLower(myNick);
  const cands = uniqueBy([...recent, ...pool], ircLower).filter(
    (n) => ircLower(n) !== me && startsWithFolded(n, word, ircLower),
  );
  return { cands, nicks: true };
}

// One Tab (or Shift+Tab) press. state is null to start a cycle; then ctx gives the candidates.
// Returns {value, caret, state, nick} (nick: the completed nick, if any), or null when there is
// nothing to complete.
export function completeStep(value, caret, state, backwards, ctx) {
  let st = state;
  if (!st) {
    const start = value.lastIndexOf(' ', caret - 1) + 1;
    const { cands, nicks } = completionCandidates(value.slice(start, caret), ctx);
    if (!cands.length) return null;
    st = { start, end: caret, cands, nicks, i: backwards ? cands.length : -1, atStart: start === 0 };
  }
  const n = st.cands.length;
  const i = (((st.i + (backwards ? -1 : 1)) % n) + n) % n;
  const cand = st.cands[i];
  const text = cand + (st.nicks && st.atStart ? ': ' : ' ');
  const next = value.slice(0, st.start) + text + value.slice(st.end);
  const end = st.start + text.length;
  return { value: next, caret: end, state: { ...st, i, end }, nick: st.nicks ? cand : '' };
}
