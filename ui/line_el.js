// One chat line as an element: time stamp, nick, formatted text, marked nicks, search marks and
// previews. A loaded preview's 'load' event is caught by the log (it keeps the bottom in view).
import { settings } from './state.js';
import { formatIRC } from './rich_text.js';
import { nickColor } from './colors.js';
import { stripCodes } from './format.js';
import { isImageURL, youtubeId } from './links.js';
import { el } from './dom.js';
import { openExternal } from './external.js';

const pad2 = (n) => String(n).padStart(2, '0');

function nickEl(nick) {
  const s = el('span', 'nk', nick);
  s.dataset.nick = nick;
  return s;
}

// Skeletons per layout, cloned per line: one clone is much cheaper than building each node.
// Each is [time stamp, text before the nick, nick, text after it, text span].
const LAYOUTS = { msg: ['<', '> '], action: ['* ', ' '], notice: ['-', '- '] };
const skeletons = new Map();
function skeleton(layout) {
  let s = skeletons.get(layout);
  if (!s) {
    s = el('div', 'line');
    s.append(el('span', 'ts'));
    const around = LAYOUTS[layout];
    if (around) s.append(around[0], el('span', 'nk'), around[1]);
    s.append(el('span', 'txt'));
    skeletons.set(layout, s);
  }
  return s.cloneNode(true);
}

export function lineEl(line, win) {
  const set = settings();
  const kind = String(line.kind || 'info');
  const nick = typeof line.nick === 'string' ? line.nick : '';
  const layout = (kind === 'msg' || kind === 'notice') && !nick ? 'plain' : LAYOUTS[kind] ? kind : 'plain';
  const d = skeleton(layout);
  d.classList.add('k-' + kind.replace(/[^a-z]/g, ''));
  if (line.hl && !line.self && win.type !== 'query') d.classList.add('hl');
  if (line.self) d.classList.add('self');
  d.dataset.id = String(line.id);
  const when = new Date(Number(line.time) || 0);
  d.title = when.toLocaleString();
  const ts = d.firstChild;
  if (set.timestamps !== false) ts.textContent = `[${pad2(when.getHours())}:${pad2(when.getMinutes())}]`;
  else ts.remove();
  const txt = d.lastChild;
  if (layout !== 'plain') {
    const nk = txt.previousSibling.previousSibling;
    nk.dataset.nick = nick;
    nk.textContent = kind === 'msg' ? (line.mode || '') + nick : nick;
    if (kind === 'msg' && set.nickColors !== false) nk.style.color = nickColor(nick);
  }
  if (kind === 'gap') {
    txt.textContent = String(line.text ?? ''); // chathistory: a mark drawn as a separator
  } else if (kind === 'motd' || kind === 'raw' || kind === 'whois' || LAYOUTS[kind]) {
    formatIRC(line.text, txt);
  } else {
    txt.append('* ');
    formatIRC(line.text, txt);
    if (nick) nickify(txt, eventNames(nick, stripCodes(line.text)));
  }
  if (LAYOUTS[kind] && /https?:\/\//i.test(line.text)) addPreviews(d, txt);
  return d;
}

// The names an event line marks: its actor, a new nick, a kicked nick.
function eventNames(nick, text) {
  const names = [nick];
  const renamed = /is now known as (\S+)$/.exec(text);
  if (renamed) names.push(renamed[1]);
  const kicked = /^(\S+) was kicked by/.exec(text);
  if (kicked) names.push(kicked[1]);
  return names;
}

const NICK_CHAR = /[A-Za-z0-9_[\]{}\\`^|-]/;

// First whole-word occurrence of name in s, or -1.
function findName(s, name) {
  for (let i = s.indexOf(name); i >= 0; i = s.indexOf(name, i + 1)) {
    const before = i === 0 || !NICK_CHAR.test(s[i - 1]);
    const after = i + name.length >= s.length || !NICK_CHAR.test(s[i + name.length]);
    if (before && after) return i;
  }
  return -1;
}

// Turns the first occurrence of each name in the span's text (outside links) into a nick element.
export function nickify(span, names) {
  const todo = names.filter((n, i) => n && names.indexOf(n) === i);
  const walker = document.createTreeWalker(span, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest('a') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes = [];
  for (let n; (n = walker.nextNode()); ) nodes.push(n);
  for (let node of nodes) {
    for (let k = 0; k < todo.length && node; ) {
      const at = findName(node.data, todo[k]);
      if (at < 0) {
        k++;
        continue;
      }
      const name = todo[k];
      todo.splice(k, 1);
      const match = node.splitText(at);
      const rest = match.splitText(name.length);
      match.replaceWith(nickEl(name));
      node = rest; // only what follows the match stays searchable
      k = 0;
    }
    if (!todo.length) break;
  }
}

// Up to two previews from the line's links: images and YouTube thumbnails.
export function addPreviews(lineDiv, txt) {
  if (settings().showImages === false) return;
  let n = 0;
  for (const a of txt.querySelectorAll('a.link')) {
    if (n >= 2) break;
    const url = a.dataset.url;
    const yt = youtubeId(url);
    if (isImageURL(url)) {
      lineDiv.append(previewImg(url));
      n++;
    } else if (yt) {
      const wrap = el('span', 'ytwrap');
      wrap.title = 'Play on YouTube';
      wrap.dataset.url = url;
      const br = el('br');
      const img = lazyImg('https://i.ytimg.com/vi/' + yt + '/mqdefault.jpg', () => (br.remove(), wrap.remove()));
      wrap.append(img);
      wrap.addEventListener('click', () => openExternal(url));
      lineDiv.append(br, wrap);
      n++;
    }
  }
}

// A lazily loaded image sent without referrer; when it fails, `fail` runs, or else it removes
// itself.
function lazyImg(src, fail) {
  const img = el('img');
  img.loading = 'lazy';
  img.referrerPolicy = 'no-referrer';
  img.alt = '';
  img.addEventListener('error', () => (fail ? fail() : img.remove()));
  img.src = src;
  return img;
}

function previewImg(url) {
  const img = lazyImg(url);
  img.className = 'preview';
  img.dataset.url = url;
  img.addEventListener('click', () => openViewer(url));
  return img;
}

let viewer = null; // the open image viewer

export function openViewer(url) {
  viewer?.remove();
  const v = (viewer = el('div'));
  v.id = 'viewer';
  const img = el('img');
  img.referrerPolicy = 'no-referrer';
  img.alt = '';
  img.src = url;
  v.append(img);
  v.addEventListener('click', () => v.remove());
  document.body.append(v);
}

// Wraps every case-insensitive occurrence of the query in the element's text in <mark>.
export function markText(root, query) {
  const q = query.toLowerCase();
  if (!q) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n; (n = walker.nextNode()); ) nodes.push(n);
  for (let node of nodes) {
    for (let at = node.data.toLowerCase().indexOf(q); at >= 0; at = node.data.toLowerCase().indexOf(q)) {
      const hit = node.splitText(at);
      node = hit.splitText(q.length);
      const mark = document.createElement('mark');
      hit.replaceWith(mark);
      mark.append(hit);
    }
  }
}
