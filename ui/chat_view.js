// The log: renders, appends, day separators, staying at the bottom and the jump button.
// Only the newest lines are drawn until the user scrolls back; appends never read layout, a burst
// of them is drawn once per animation frame, and scrolling down is batched into one frame.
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

const drawn = { matches: null, firstId: null, firstDay: null, pending: [], syncCount: 0, flushQueued: false };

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
  const box = E.lines;
  while (box.firstElementChild?.classList.contains('daysep')) box.firstElementChild.remove();
  const first = box.firstElementChild;
  const line = first && source()[lowerBound(source(), Number(first.dataset.id))];
  drawn.firstId = first ? Number(first.dataset.id) : null;
  drawn.firstDay = line ? dayOf(line) : null;
}

// Draws the newest lines of the source afresh.
function drawTail() {
  const box = E.lines;
  const w = activeWin();
  const src = source();
  const { frag, lastDay } = buildLines(src.slice(-TAIL), w, null);
  box.replaceChildren(frag);
  if (lastDay != null) box.dataset.lastDay = lastDay;
  else delete box.dataset.lastDay;
  noteFirst();
}

export function renderLog() {
  drawnWith = drawSettings();
  drawn.pending = [];
  const box = E.lines;
  const w = activeWin();
  if (!w) {
    drawn.matches = null;
    const info = el('div', 'line k-info');
    info.append(formatIRC(`\x02Vesk\x02 ${S.version} — Fernwick Internet Relay Chat. ${S.url}`));
    box.replaceChildren(info);
    delete box.dataset.lastDay;
    drawn.firstId = null;
    return;
  }
  drawn.matches = S.search ? w.lines.filter((l) => lineMatches(l, S.search)) : null;
  drawTail();
  if (S.search) {
    const n = drawn.matches.length;
    E.searchCount.textContent = n + (n === 1 ? ' match' : ' matches');
  }
  view.stuck = true;
  view.missed = 0;
  updateJump();
  scrollDown();
}

// Draws up to `count` earlier lines above the first drawn one, keeping what is on screen in place.
// False when every line is drawn already.
function drawEarlier(count) {
  const box = E.lines;
  const src = source();
  if (drawn.firstId == null) return false;
  const end = lowerBound(src, drawn.firstId);
  if (end === 0) return false;
  const start = Math.max(0, end - count);
  const { frag, lastDay } = buildLines(src.slice(start, end), activeWin(), null);
  if (drawn.firstDay != null && lastDay !== drawn.firstDay) frag.append(daySep(drawn.firstDay));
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
  if (drawn.firstId == null || id >= drawn.firstId) return;
  drawEarlier(lowerBound(src, drawn.firstId) - lowerBound(src, id) + 20);
}

function trimTop() {
  const box = E.lines;
  const keep = view.stuck ? FOLLOW_KEEP : KEEP;
  if (box.children.length <= keep) return;
  let n = box.children.length - keep;
  while (n-- > 0) box.firstElementChild.remove();
  noteFirst();
}

function drawAppended(lines, win) {
  const box = E.lines;
  const { frag, lastDay } = buildLines(lines, win, box.dataset.lastDay ?? null);
  box.append(frag);
  if (lastDay != null) box.dataset.lastDay = lastDay;
  if (drawn.firstId == null) noteFirst();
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
// Scrolls to the bottom once per frame, however many lines arrived in it.
export function scrollDown() {
  if (scrollQueued) return;
  scrollQueued = true;
  requestAnimationFrame(() => {
    scrollQueued = false;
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
    const row = E.lines.querySelector(`.line[data-id="${CSS.escape(String(id))}"]`);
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
  on('line', ({ cid, key, line, active }) => {
    if (active) appendLine(line, S.conns.get(cid).windows.get(key));
  });
  on('clear', ({ cid, key }) => {
    if (isActive(cid, key)) renderLog();
  });
  on('search', renderLog);
  on('settings', () => {
    if (drawSettings() !== drawnWith) renderLog();
  });
  // A preview image that loaded grows its line ('load' does not bubble, so it is caught on the way down).
  E.lines.addEventListener('load', keepBottom, true);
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
