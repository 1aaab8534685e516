// The log: full renders, appends, day separators, staying at the bottom and the jump button.
// Appends never read layout: scrolling down is batched into one animation frame.
import { S, settings, activeWin, isActive, MAX_DOM_LINES } from './state.js';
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

export function renderLog() {
  drawnWith = drawSettings();
  const box = E.lines;
  const w = activeWin();
  const frag = document.createDocumentFragment();
  delete box.dataset.lastDay;
  if (!w) {
    const info = el('div', 'line k-info');
    info.append(formatIRC(`\x02Vesk\x02 ${S.version} — Fernwick Internet Relay Chat. ${S.url}`));
    box.replaceChildren(info);
    return;
  }
  const shown = S.search ? w.lines.filter((l) => lineMatches(l, S.search)) : w.lines.slice(-MAX_DOM_LINES);
  let prev = null;
  for (const line of shown) {
    const day = dayOf(line);
    if (prev !== null && day !== prev) frag.append(daySep(day));
    prev = day;
    frag.append(lineWithMarks(line, w));
  }
  box.replaceChildren(frag);
  if (prev !== null) box.dataset.lastDay = prev;
  if (S.search) E.searchCount.textContent = shown.length + (shown.length === 1 ? ' match' : ' matches');
  view.stuck = true;
  view.missed = 0;
  updateJump();
  scrollDown();
}

export function appendLine(line, win) {
  if (S.search && !lineMatches(line, S.search)) return;
  const box = E.lines;
  const wasStuck = view.stuck;
  const day = dayOf(line);
  if (box.dataset.lastDay && box.dataset.lastDay !== day) box.append(daySep(day));
  box.dataset.lastDay = day;
  box.append(lineWithMarks(line, win));
  while (box.children.length > MAX_DOM_LINES) box.firstElementChild.remove();
  if (wasStuck || line.self) {
    view.stuck = true;
    view.missed = 0;
    scrollDown();
  } else if (line.kind === 'msg' || line.kind === 'action' || line.kind === 'notice') {
    view.missed++;
  }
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
  b.textContent = n ? `↓ ${n} new message${n > 1 ? 's' : ''}` : '↓ Jump to latest';
}

const atBottom = (log) => log.scrollHeight - log.scrollTop - log.clientHeight < 40;

const FLASH_MS = 1600;

// Brings a drawn line to the middle of the log and flashes it; after the render's own scroll to
// the bottom, which runs in the next frame.
export function revealLine(id) {
  requestAnimationFrame(() => {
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
