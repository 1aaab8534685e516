// The classic script parser: "on" handlers, aliases and menu blocks at top level, and bodies
// made of commands, if/elseif/else, while and blocks. Parsing never throws: problems come back
// as messages and the offending line is skipped.

// Event name -> the fields between it and the body.
export const EVENT_FIELDS = {
  TEXT: ['match', 'target'],
  ACTION: ['match', 'target'],
  NOTICE: ['match', 'target'],
  JOIN: ['target'],
  PART: ['target'],
  KICK: ['target'],
  TOPIC: ['target'],
  INVITE: ['target'],
  QUIT: [],
  NICK: [],
  CONNECT: [],
  DISCONNECT: [],
};

export const MENU_TYPES = ['nicklist', 'channel', 'query', 'status'];
const MAX_DEPTH = 64; // nested blocks; deeper text is kept as one command

const lineEnd = (text, i) => {
  const n = text.indexOf('\n', i);
  return n < 0 ? text.length : n;
};
const first60 = (text, i) => text.slice(i, lineEnd(text, i)).slice(0, 60);

// The index just past the "}" that matches the "{" at `open`, or the text's end.
export function matchBrace(text, open, o = '{', c = '}') {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === o) depth++;
    else if (text[i] === c && --depth === 0) return i + 1;
  }
  return text.length;
}

// A body starting at i (on the header's line): a braced block or the rest of the line.
// Returns {text, end}.
function readBody(text, i) {
  while (i < text.length && (text[i] === ' ' || text[i] === '\t')) i++;
  if (text[i] === '{') {
    const end = matchBrace(text, i);
    const close = text[end - 1] === '}' ? end - 1 : end;
    return { text: text.slice(i + 1, close), end };
  }
  const end = lineEnd(text, i);
  return { text: text.slice(i, end), end };
}

// A single command up to the line's end or the next "|".
function commandEnd(text, i) {
  let j = i;
  while (j < text.length && text[j] !== '\n' && text[j] !== '|') j++;
  return j;
}

// The body of an if/elseif/else/while: a braced block or one command.
function branchBody(text, i, depth) {
  while (i < text.length && (text[i] === ' ' || text[i] === '\t')) i++;
  if (text[i] === '{') {
    const end = matchBrace(text, i);
    const close = text[end - 1] === '}' ? end - 1 : end;
    return { body: parseBodyAt(text.slice(i + 1, close), depth + 1), end };
  }
  const end = commandEnd(text, i);
  const cmd = text.slice(i, end).trim();
  return { body: cmd ? [{ t: 'cmd', text: cmd }] : [], end };
}

const COND = /(if|elseif|while)[ \t]*\(/iy;
const ELSE = /else(?![A-Za-z0-9_])/iy;

function parseBodyAt(text, depth) {
  const out = [];
  if (depth > MAX_DEPTH) {
    const flat = text.replace(/\s+/g, ' ').trim();
    return flat ? [{ t: 'cmd', text: flat }] : [];
  }
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c) || c === '|') {
      i++;
      continue;
    }
    if (c === ';') {
      i = lineEnd(text, i);
      continue;
    }
    if (c === '{') {
      const end = matchBrace(text, i);
      const close = text[end - 1] === '}' ? end - 1 : end;
      out.push(...parseBodyAt(text.slice(i + 1, close), depth + 1));
      i = end;
      continue;
    }
    if (c === '}') {
      i++;
      continue;
    }
    COND.lastIndex = i;
    const m = COND.exec(text);
    if (m) {
      const open = i + m[0].length - 1;
      const close = matchBrace(text, open, '(', ')');
      const cond = text.slice(open + 1, text[close - 1] === ')' ? close - 1 : close);
      const { body, end } = branchBody(text, close, depth);
      out.push({ t: m[1].toLowerCase(), cond, body });
      i = end;
      continue;
    }
    ELSE.lastIndex = i;
    if (ELSE.exec(text)) {
      const { body, end } = branchBody(text, i + 4, depth);
      out.push({ t: 'else', body });
      i = end;
      continue;
    }
    const end = commandEnd(text, i);
    const cmd = text.slice(i, end).trim();
    if (cmd) out.push({ t: 'cmd', text: cmd });
    i = end;
  }
  return out;
}

export function parseBody(text) {
  return parseBodyAt(String(text ?? '').replace(/\r/g, ''), 0);
}

// "on" header: fields up to the body, on one line.
function parseOn(text, start, i, script, errors) {
  const headEnd = lineEnd(text, i);
  const fields = [];
  let j = i;
  const field = () => {
    const colon = text.indexOf(':', j);
    if (colon < 0 || colon >= headEnd) return null;
    const f = text.slice(j, colon);
    j = colon + 1;
    return f;
  };
  const bad = (msg) => {
    errors.push(msg + first60(text, start));
    return headEnd;
  };
  let f = field();
  if (f === null) return bad('could not read: ');
  let me = false;
  if (f.trim().toLowerCase() === 'me') {
    me = true;
    f = field();
    if (f === null) return bad('could not read: ');
  }
  const ev = field();
  if (ev === null) return bad('could not read: ');
  const name = ev.trim().toUpperCase();
  if (!Object.hasOwn(EVENT_FIELDS, name)) return bad(`unknown event "${name}" in: `);
  for (const kind of EVENT_FIELDS[name]) {
    const v = field();
    if (v === null) return bad('could not read: ');
    fields.push([kind, v]);
  }
  const body = readBody(text, j);
  const h = { me, event: name, match: '', target: '', body: parseBody(body.text), script };
  for (const [kind, v] of fields) h[kind] = v;
  return { handler: h, end: body.end };
}

function parseAlias(text, i) {
  const m = /[ \t]+(?:-l[ \t]+)?\/?([^\s]*)/y;
  m.lastIndex = i;
  const r = m.exec(text);
  const name = r ? r[1] : '';
  if (!name) return null;
  const body = readBody(text, m.lastIndex);
  return { name: name.toLowerCase(), body: parseBody(body.text), end: body.end };
}

function parseMenu(text, i) {
  const m = /[ \t]+([A-Za-z0-9_,*]+)[ \t]*\{/y;
  m.lastIndex = i;
  const r = m.exec(text);
  if (!r) return null;
  const open = m.lastIndex - 1;
  const end = matchBrace(text, open);
  const inner = text.slice(open + 1, text[end - 1] === '}' ? end - 1 : end);
  const lines = inner.split('\n').map((l) => l.trim()).filter(Boolean);
  const names = r[1].toLowerCase().split(',').flatMap((n) => (n === '*' ? MENU_TYPES : [n]));
  return { types: [...new Set(names.filter((n) => MENU_TYPES.includes(n)))], lines, end };
}

// Parses one script. Returns {handlers, aliases: [[name, {body, script}]], menus: {type: lines},
// errors: [message]}.
export function parseScript(code, script = '') {
  const text = String(code ?? '').replace(/\r/g, '');
  const out = { handlers: [], aliases: [], menus: {}, errors: [] };
  let i = 0;
  while (i < text.length) {
    if (/\s/.test(text[i])) {
      i++;
      continue;
    }
    if (text[i] === ';' || text[i] === '#') {
      i = lineEnd(text, i);
      continue;
    }
    const word = /[A-Za-z]+/y;
    word.lastIndex = i;
    const w = (word.exec(text)?.[0] ?? '').toLowerCase();
    const after = text[i + w.length];
    const spaced = after === ' ' || after === '\t';
    if (w === 'on' && spaced) {
      let j = i + 2;
      while (text[j] === ' ' || text[j] === '\t') j++;
      const r = parseOn(text, i, j, script, out.errors);
      if (typeof r === 'number') {
        i = r;
      } else {
        out.handlers.push(r.handler);
        i = r.end;
      }
      continue;
    }
    if (w === 'alias' && spaced) {
      const a = parseAlias(text, i + 5);
      if (a) {
        out.aliases.push([a.name, { body: a.body, script }]);
        i = a.end;
        continue;
      }
    }
    if (w === 'menu' && spaced) {
      const mb = parseMenu(text, i + 4);
      if (mb) {
        for (const t of mb.types) (out.menus[t] ??= []).push(...mb.lines);
        i = mb.end;
        continue;
      }
    }
    out.errors.push('skipped line: ' + first60(text, i));
    i = lineEnd(text, i);
  }
  return out;
}
