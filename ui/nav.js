// Orientation around the log: topic bar, connection indicator and title.
import { settings, activeConn, activeWin, isActive } from './state.js';
import { formatIRC } from './rich_text.js';
import { stripCodes } from './format.js';
import { api } from './api.js';
import { el, show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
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

export function renderStatus() {
  const c = activeConn();
  E.stDot.className = c ? c.state : '';
  E.stConn.textContent = statusText(c);
  E.hdrstatus.title = statusTip(c);
  const lag = E.stLag;
  const on = lagShown(c);
  show(lag, on);
  lag.classList.remove('good', 'ok', 'bad');
  if (!on) return;
  lag.classList.add(lagClass(c.lag));
  lag.title = lagTip(c.lag);
  E.stLagv.textContent = lagText(c.lag);
}

export const baseTitle = () => titleFor(activeConn(), activeWin());

// The desktop window's title follows, once per change.
export function renderTitle() {
  const title = baseTitle();
  document.title = title;
  if (title !== lastTitle) {
    lastTitle = title;
    api('title', { title });
  }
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
  on('members', ({ cid, key }) => {
    if (isActive(cid, key)) renderStatus();
  });
  on('stream', ({ open }) => {
    E.stExtra.textContent = open ? '' : 'Reconnecting to Vesk…';
  });
}
