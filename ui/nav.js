// Orientation around the log: topic bar, connection indicator and title.
import { settings, activeConn, activeWin, isActive } from './state.js';
import { formatIRC } from './rich_text.js';
import { stripCodes } from './format.js';
import { api } from './api.js';
import { el, show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { whenIdle } from './idle.js';
import { statusText, statusTip, lagShown, lagText, lagClass, lagTip, titleFor, topicStateText } from './nav_text.js';

let lastTitle = null; // the title last sent to the desktop window

export function renderTopic() {
  const t = E.topic;
  const c = activeConn();
  const w = activeWin();
  t.replaceChildren();
  t.title = '';
  if (!w) {
    t.append('Welcome to Vesk — Fernwick Internet Relay Chat. Use File › Connect to pick a server.');
  } else if (w.type === 'channel') {
    if (w.modes) t.append(el('span', 'dim', '[' + w.modes + '] '));
    if (w.topic) {
      t.append(formatIRC(w.topic));
      t.title = stripCodes(w.topic);
    } else {
      t.append(el('span', 'dim', w.joined ? '(no topic set)' : '(not in channel)'));
    }
  } else if (w.type === 'query') {
    t.append(`Private chat with ${w.name} on ${c.name}`);
  } else {
    t.append(`${c.name} · ${topicStateText(c)}`);
  }
}

// Writes only what changed: a write of the same text still costs the page a style pass.
const set = (e, prop, v) => e[prop] !== v && (e[prop] = v);

export function renderStatus() {
  const c = activeConn();
  set(E.stDot, 'className', c ? c.state : '');
  set(E.stConn, 'textContent', statusText(c));
  set(E.hdrstatus, 'title', statusTip(c));
  const lag = E.stLag;
  const on = lagShown(c);
  show(lag, on);
  if (!on) return;
  const cls = lagClass(c.lag);
  for (const k of ['good', 'ok', 'bad']) lag.classList.toggle(k, k === cls);
  set(lag, 'title', lagTip(c.lag));
  set(E.stLagv, 'textContent', lagText(c.lag));
}

export const baseTitle = () => titleFor(activeConn(), activeWin());

// The desktop window's title follows, once per change.
export function renderTitle() {
  titleQueued = false;
  const title = baseTitle();
  document.title = title;
  if (title !== lastTitle) {
    lastTitle = title;
    api('title', { title });
  }
}

// A switch sets the title after its frame is painted.
let titleQueued = false;
export function queueTitle() {
  if (titleQueued) return;
  titleQueued = true;
  whenIdle(() => titleQueued && renderTitle());
}

// The nick list is shown for channels only, unless switched off.
export function updateNickVisibility() {
  const on = settings().showNicklist !== false && activeWin()?.type === 'channel';
  show(E.nicks, on);
  show(E.splitNick, on);
}

export function wireNav() {
  on('conn', ({ cid }) => {
    renderStatus();
    if (isActive(cid, '*')) renderTopic();
  });
  on('topic', ({ cid, key }) => {
    if (!isActive(cid, key)) return;
    renderTopic();
    renderTitle();
  });
  on('stream', ({ open }) => {
    E.stExtra.textContent = open ? '' : 'Reconnecting to Vesk…';
  });
}
