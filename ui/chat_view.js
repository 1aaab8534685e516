// The log: renders, appends, day separators, staying at the bottom and the jump button.
// Only the newest lines are drawn until the user scrolls back; appends never read layout, a burst
// of them is drawn once per animation frame, and scrolling down is batched into one frame.
// The last few windows shown keep their drawn lines in a pane each, hidden while another window
// is active: switching back shows the pane again and draws only the lines that came meanwhile.
import { S, settings, activeWin, isActive, MAX_LINES } from './state.js';
import { formatIRC } from './rich_text.js';
import { el, show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { isDarkTheme } from './colors.js';
import { lineEl, markText } from './line_el.js';
import { lineMatches } from './search_match.js';

// stuck: the view follows new lines; missed: messages that arrived while it did not.
export const view = { stuck: true, missed: 0, touched: 0 };

const dayOf = (line) => new Date(Number(line.time) || 0).toDateString();

function daySep(day) {
  const d = el('div', 'daysep');
  d.append(el('span', null, day));
  return d;
}

function lineWithMarks(line, win) {
  const e = lineEl(line, win);
  if (S.search) markText(e.querySelector('.txt') || e, S.search);
  return e;
}

// The settings a drawn line depends on; the log redraws when they change.
const drawSettings = () => {
  const s = settings();
  return [isDarkTheme(), s.timestamps !== false, s.nickColors !== false, s.showImages !== false].join();
};
let drawnWith = '';

// What the log draws: the newest TAIL lines at a render, more above as the user scrolls back
// (CHUNK at a time, down to the first line the window holds). While the view follows new lines
// it keeps at most FOLLOW_KEEP elements, so a flood never grows the page; a view scrolled up
// keeps what it drew (bounded by the lines a window holds).
const TAIL = 150;
const CHUNK = 200;
const FOLLOW_KEEP = 300;
const KEEP = MAX_LINES + 100;
// Up to this many lines a frame are drawn as they come; more wait for the next frame, which
// draws only what will be seen.
const SYNC_PER_FRAME = 100;

const drawn = { matches: null, pending: [], syncCount: 0, flushQueued: false };

// A pane holds one window's drawn lines. firstId/firstDay: the first drawn line and its day;
// lastId: the newest line drawn; clean: drawn from the window's lines (not a search's hits) with
// the settings `with`. The pane shown carries the id "lines"; the others are hidden with
// `content-visibility: hidden`, which keeps their style and layout for when they come back.
const PANES = 4;
const panes = new Map(); // window -> pane, the one shown longest ago first
const paneOf = (box, win = null) => ({ box, win, firstId: null, firstDay: null, lastId: -1, clean: false, with: '' });
let pane = paneOf(null);

function newPane(win) {
  const box = el('div', 'pane idle');
  E.log.append(box);
  return paneOf(box, win);
}

function showPane(next) {
  if (next === pane) return;
  if (pane.box) {
    pane.box.removeAttribute('id');
    pane.box.classList.add('idle');
    if (!pane.win) pane.box.remove(); // the page without windows keeps nothing
  }
  next.box.classList.remove('idle');
  next.box.id = 'lines';
  pane = next;
}

// A window's own pane if kept, else a new one (the pane shown longest ago goes).
function paneFor(win) {
  let p = panes.get(win);
  if (p) {
    panes.delete(win);
  } else {
    if (panes.size >= PANES) {
      const [oldWin, old] = panes.entries().next().value;
      panes.delete(oldWin);
      if (old !== pane) old.box.remove();
    }
    p = newPane(win);
  }
  panes.set(win, p);
  return p;
}

// Forgets every hidden pane (the settings they were drawn with changed).
function dropHidden() {
  for (const [w, p] of panes) {
    if (p === pane) continue;
    panes.delete(w);
    p.box.remove();
  }
}

// The lines the log shows from: the window's, or while searching those that match.
const source = () => drawn.matches || activeWin()?.lines || [];

// Index of the first line with an id not below `id` (ids only grow within a window).
function lowerBound(lines, id) {
  let lo = 0;
  let hi = lines.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (Number(lines[mid].id) < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Elements for lines, with day separators between days; `prevDay` is the day before the first.
function buildLines(lines, win, prevDay) {
  const frag = document.createDocumentFragment();
  let prev = prevDay;
  for (const line of lines) {
    const day = dayOf(line);
    if (prev != null && day !== prev) frag.append(daySep(day));
    prev = day;
    frag.append(lineWithMarks(line, win));
  }
  return { frag, lastDay: prev };
}

function noteFirst() {
  const box = pane.box;
  while (box.firstElementChild?.classList.contains('daysep')) box.firstElementChild.remove();
  const first = box.firstElementChild;
  const line = first && source()[lowerBound(source(), Number(first.dataset.id))];
  pane.firstId = first ? Number(first.dataset.id) : null;
  pane.firstDay = line ? dayOf(line) : null;
}

// Draws the newest lines of the source afresh.
function drawTail() {
  const box = pane.box;
  const tail = source().slice(-TAIL);
  const { frag, lastDay } = buildLines(tail, activeWin(), null);
  box.replaceChildren(frag);
  pane.lastId = tail.length ? Number(tail.at(-1).id) : -1;
  if (lastDay != null) box.dataset.lastDay = lastDay;
  else delete box.dataset.lastDay;
  noteFirst();
}

export function renderLog() {
  drawnWith = drawSettings();
  drawn.pending = [];
  const w = activeWin();
  if (!w) {
    drawn.matches = null;
    showPane(newPane(null));
    const info = el('div', 'line k-info');
    info.append(formatIRC(`\x02Vesk\x02 ${S.version} — Fernwick Internet Relay Chat. ${S.url}`));
    pane.box.replaceChildren(info);
    return;
  }
  drawn.matches = S.search ? w.lines.filter((l) => lineMatches(l, S.search)) : null;
  const p = paneFor(w);
  const kept = p !== pane && p.clean && p.with === drawnWith && !S.search;
  showPane(p);
  view.stuck = true;
  view.missed = 0;
  if (kept) catchUp(w);
  else drawTail();
  pane.clean = !S.search;
  pane.with = drawnWith;
  if (S.search) {
    const n = drawn.matches.length;
    E.searchCount.textContent = n + (n === 1 ? ' match' : ' matches');
  }
  updateJump();
  scrollDown();
}

// A kept pane shown again: the lines that came while it was hidden are added (the newest drawn
// afresh when there are many, or when its lines left the window), and a pane left scrolled back
// drops what a following view does not keep.
function catchUp(w) {
  const src = w.lines;
  const from = lowerBound(src, pane.lastId + 1);
  if (!src.length || Number(src[0].id) > pane.lastId || src.length - from >= TAIL) return drawTail();
  if (from < src.length) drawAppended(src.slice(from), w);
  else trimTop();
}

// Draws up to `count` earlier lines above the first drawn one, keeping what is on screen in place.
// False when every line is drawn already.
function drawEarlier(count) {
  const box = pane.box;
  const src = source();
  if (pane.firstId == null) return false;
  const end = lowerBound(src, pane.firstId);
  if (end === 0) return false;
  const start = Math.max(0, end - count);
  const { frag, lastDay } = buildLines(src.slice(start, end), activeWin(), null);
  if (pane.firstDay != null && lastDay !== pane.firstDay) frag.append(daySep(pane.firstDay));
  const anchor = box.firstElementChild;
  const log = E.log;
  const top = anchor.getBoundingClientRect().top;
  box.prepend(frag);
  log.scrollTop += anchor.getBoundingClientRect().top - top;
  noteFirst();
  return true;
}

// Draws the log back to the line with this id, if the window still holds it.
function drawBackTo(id) {
  const src = source();
  if (pane.firstId == null || id >= pane.firstId) return;
  drawEarlier(lowerBound(src, pane.firstId) - lowerBound(src, id) + 20);
}

function trimTop() {
  const box = pane.box;
  const keep = view.stuck ? FOLLOW_KEEP : KEEP;
  if (box.children.length <= keep) return;
  let n = box.children.length - keep;
  while (n-- > 0) box.firstElementChild.remove();
  noteFirst();
}

function drawAppended(lines, win) {
  const box = pane.box;
  const { frag, lastDay } = buildLines(lines, win, box.dataset.lastDay ?? null);
  box.append(frag);
  if (lastDay != null) box.dataset.lastDay = lastDay;
  if (lines.length) pane.lastId = Math.max(pane.lastId, Number(lines.at(-1).id));
  if (pane.firstId == null) noteFirst();
  trimTop();
}

function flush() {
  drawn.flushQueued = false;
  drawn.syncCount = 0;
  const lines = drawn.pending;
  drawn.pending = [];
  if (!lines.length) return;
  const w = activeWin();
  if (!w) return;
  // A view that follows and got more than it keeps: only the newest lines are drawn.
  if (view.stuck && lines.length >= TAIL) drawTail();
  else drawAppended(lines, w);
  if (view.stuck) scrollDown();
}

function queueFlush() {
  if (drawn.flushQueued) return;
  drawn.flushQueued = true;
  requestAnimationFrame(flush);
}

export function appendLine(line, win) {
  if (S.search) {
    if (!lineMatches(line, S.search)) return;
    drawn.matches?.push(line);
  }
  if (line.self) view.stuck = true;
  if (view.stuck) view.missed = 0;
  else if (line.kind === 'msg' || line.kind === 'action' || line.kind === 'notice') view.missed++;
  if (drawn.pending.length || drawn.syncCount >= SYNC_PER_FRAME) {
    drawn.pending.push(line);
  } else {
    drawn.syncCount++;
    drawAppended([line], win);
    if (view.stuck) scrollDown();
  }
  queueFlush();
  updateJump();
}

let scrollQueued = false;
// Scrolls to the bottom once per frame, however many lines arrived in it; not when the user
// scrolled up meanwhile (their scroll is handled before the frame's callbacks).
export function scrollDown() {
  if (scrollQueued) return;
  scrollQueued = true;
  requestAnimationFrame(() => {
    scrollQueued = false;
    if (!view.stuck) return;
    const log = E.log;
    log.scrollTop = log.scrollHeight;
  });
}

export function keepBottom() {
  if (view.stuck) scrollDown();
}

export function updateJump() {
  const b = E.jumpbtn;
  show(b, !view.stuck);
  if (view.stuck) return;
  const n = view.missed;
  const text = n ? `↓ ${n} new message${n > 1 ? 's' : ''}` : '↓ Jump to latest';
  if (b.textContent !== text) b.textContent = text;
}

const atBottom = (log) => log.scrollHeight - log.scrollTop - log.clientHeight < 40;

const FLASH_MS = 1600;

// Brings a drawn line to the middle of the log and flashes it; after the render's own scroll to
// the bottom, which runs in the next frame.
export function revealLine(id) {
  requestAnimationFrame(() => {
    drawBackTo(Number(id));
    const row = pane.box.querySelector(`.line[data-id="${CSS.escape(String(id))}"]`);
    if (!row) return;
    row.scrollIntoView({ block: 'center' });
    row.classList.remove('flash');
    void row.offsetWidth; // restart the animation
    row.classList.add('flash');
    setTimeout(() => row.classList.remove('flash'), FLASH_MS);
    const log = E.log;
    view.stuck = atBottom(log);
    if (view.stuck) view.missed = 0;
    updateJump();
  });
}

export function wireLog() {
  const log = E.log;
  pane = paneOf(E.lines); // the page's own #lines is the first pane
  on('line', ({ cid, key, line, active }) => {
    if (active) appendLine(line, S.conns.get(cid).windows.get(key));
  });
  on('clear', ({ cid, key }) => {
    const w = S.conns.get(cid)?.windows.get(key);
    const p = w && panes.get(w);
    if (p) p.clean = false;
    if (isActive(cid, key)) renderLog();
  });
  on('search', renderLog);
  // chathistory: lines put before the first are drawn above it, what is on screen staying in
  // place; lines after the last are drawn as new ones. A hidden pane draws afresh when shown.
  on('replay', ({ cid, key, top, lines, active }) => {
    const w = S.conns.get(cid)?.windows.get(key);
    if (!w || !lines.length) return;
    if (!active) {
      const p = panes.get(w);
      if (p) p.clean = false;
      return;
    }
    if (S.search) return renderLog();
    if (!top) for (const line of lines) appendLine(line, w);
    else if (!drawEarlier(lines.length)) renderLog();
  });
  on('snapshot', dropHidden); // new window objects: the panes of the old ones are never shown again
  on('settings', () => {
    if (drawSettings() === drawnWith) return;
    dropHidden();
    renderLog();
  });
  // A preview image that loaded grows its line ('load' does not bubble, so it is caught on the way down).
  log.addEventListener('load', keepBottom, true);
  const touch = () => (view.touched = Date.now());
  for (const ev of ['wheel', 'touchmove', 'mousedown', 'keydown']) log.addEventListener(ev, touch, { passive: true });
  log.addEventListener('scroll', () => {
    // Near the top: the lines above come in before the user reaches them.
    if (log.scrollTop < log.clientHeight) drawEarlier(CHUNK);
    if (atBottom(log)) {
      view.stuck = true;
      view.missed = 0;
    } else if (Date.now() - view.touched < 1500) {
      view.stuck = false; // the user scrolled up to read
    } else if (view.stuck) {
      scrollDown(); // a layout shift, not the user
    }
    updateJump();
  });
  new ResizeObserver(keepBottom).observe(log);
  E.jumpbtn.addEventListener('click', () => {
    view.stuck = true;
    view.missed = 0;
    scrollDown();
    updateJump();
    E.input.focus();
  });
}
