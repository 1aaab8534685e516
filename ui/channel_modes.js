// Channel Central's rules: the channel's modes read into flags, key and limit, and the commands
// that turn the dialog's edits into one mode line and a topic. No DOM here.
import { stripCodes } from './format.js';

// The flags the dialog has checkboxes for, in the order their letters are sent.
export const FLAG_ORDER = ['n', 't', 'i', 'm', 's', 'p'];

// "+ntk secret" -> {flags: Set(n,t,k), key: 'secret', limit: ''}. Parameters go to k and l in the
// order those letters occur; other letters take none.
export function parseModes(text) {
  const words = String(text ?? '').trim().split(/\s+/).filter(Boolean);
  const letters = (words[0] ?? '').replace(/^\+/, '');
  const params = words.slice(1);
  let key = '';
  let limit = '';
  for (const ch of letters) {
    if (ch === 'k') key = params.shift() ?? '';
    else if (ch === 'l') limit = params.shift() ?? '';
  }
  return { flags: new Set(letters), key, limit };
}

// The mode text with its parameters for the edits `now` ({flags, key, limit}) against `was`
// (parseModes), or '' when nothing changed.
export function modeChange(was, now) {
  const plus = [];
  const minus = [];
  const plusArgs = [];
  const minusArgs = [];
  for (const f of FLAG_ORDER) {
    if (now.flags.has(f) === was.flags.has(f)) continue;
    (now.flags.has(f) ? plus : minus).push(f);
  }
  const key = String(now.key ?? '').trim();
  if (key !== was.key) {
    if (was.key) {
      minus.push('k');
      minusArgs.push(was.key);
    }
    if (key) {
      plus.push('k');
      plusArgs.push(key);
    }
  }
  const limit = String(now.limit ?? '').trim();
  if (limit !== String(was.limit)) {
    if (Number(limit) > 0) {
      plus.push('l');
      plusArgs.push(String(Number(limit)));
    } else if (was.limit) {
      minus.push('l');
    }
  }
  const modes = (plus.length ? '+' + plus.join('') : '') + (minus.length ? '-' + minus.join('') : '');
  return modes ? [modes, ...plusArgs, ...minusArgs].join(' ') : '';
}

// The commands Apply sends: the mode line when anything changed, the topic when it differs.
export function applyCommands(chan, was, now, topicWas, topicNow) {
  const out = [];
  const modes = modeChange(was, now);
  if (modes) out.push(`/mode ${chan} ${modes}`);
  const topic = String(topicNow ?? '').replace(/\n/g, ' ');
  if (topic !== stripCodes(topicWas ?? '')) out.push(`/topic ${chan} ${topic}`);
  return out;
}

// A member prefix that makes the user an operator of the channel.
export const isOperator = (prefix) => /[~&@%]/.test(String(prefix ?? ''));

// "by nick · date" of one ban; the setter is the text before "!", the date the ban's seconds.
export function banInfo(ban, dateText) {
  const by = String(ban.by ?? '').split('!')[0] || '?';
  const secs = Number(ban.time);
  return 'by ' + by + (ban.time !== '' && ban.time != null && Number.isFinite(secs) && secs > 0 ? ' · ' + dateText(secs * 1000) : '');
}
