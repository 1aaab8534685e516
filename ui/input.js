// The input box: its keys, per-window history, tab completion, pastes and the typing signal.
// Sent lines go on through send.js.
import { S, settings, activeConn, activeWin } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { selectNick } from './changes.js';
import { sendInput } from './send.js';
import { historyKey, historyFor, historyPush, historyUp, historyDown } from './history.js';
import { completeStep } from './completion.js';
import { sortedUsers } from './nick_rules.js';
import { createTypingSignal } from './typing_signal.js';
import { wirePaste } from './paste.js';
import { wirePalette, showPalette, hidePalette, hidePanels } from './palette.js';
import { openPage } from './page_actions.js';
import { askNotifyPermission } from './notify_permission.js';

const FORMAT_KEYS = { b: '\x02', u: '\x1f', i: '\x1d', o: '\x0f', r: '\x16' };
const CHAT_TYPES = new Set(['channel', 'query']);

let tabState = null;

const typing = createTypingSignal({
  post: (to, state) => api('typing', { cid: to.cid, key: to.key, state }),
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (id) => clearTimeout(id),
  enabled: () => settings().sendTyping !== false,
});

export const typingStop = (state) => typing.stop(state);

export function typingInput() {
  const w = activeWin();
  typing.input(E.input.value, w && CHAT_TYPES.has(w.type) ? { cid: S.active.cid, key: w.key } : null);
}

// A change of the box not made by the completion ends a completion cycle and feeds the typing
// signal.
function changed() {
  tabState = null;
  typingInput();
}

export function insertAtCursor(text) {
  const input = E.input;
  input.setRangeText(text, input.selectionStart, input.selectionEnd, 'end');
  changed();
}

export const resetTabCycle = () => {
  tabState = null;
};

function memberNicks(c, w) {
  return sortedUsers(c, w).map((u) => (Array.isArray(u) ? u[0] : u?.nick)).filter((n) => typeof n === 'string');
}

export function tabComplete(backwards) {
  const c = activeConn();
  const w = activeWin();
  if (!w) return;
  const input = E.input;
  const ctx = {
    win: w,
    members: memberNicks(c, w),
    myNick: c.nick,
    selNick: S.selNick,
    chantypes: c.chantypes,
    channels: [...c.windows.values()].filter((x) => x.type === 'channel').map((x) => x.name),
    aliases: settings().aliases,
  };
  const step = completeStep(input.value, input.selectionEnd, tabState, backwards, ctx);
  if (!step) return;
  input.value = step.value;
  input.setSelectionRange(step.caret, step.caret);
  if (step.nick) selectNick(step.nick);
  tabState = step.state;
  typingInput();
}

function browse(up) {
  const input = E.input;
  const h = historyFor(S.history, historyKey(S.active));
  if (!h.list.length) return false;
  const text = up ? historyUp(h, input.value) : historyDown(h, input.value);
  if (text !== null) {
    input.value = text;
    input.setSelectionRange(text.length, text.length);
    changed();
  }
  return true;
}

function enter(input) {
  const text = input.value;
  hidePalette();
  if (!text.trim()) return;
  historyPush(historyFor(S.history, historyKey(S.active)), text);
  input.value = '';
  tabState = null;
  typing.forget();
  sendInput(text);
  askNotifyPermission();
}

function onKey(e) {
  const input = e.currentTarget;
  if (!['Tab', 'Shift', 'Control', 'Alt'].includes(e.key)) tabState = null;
  if (e.isComposing) return;
  const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
  if (e.key === 'Enter') {
    e.preventDefault();
    enter(input);
  } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
    if (browse(e.key === 'ArrowUp')) e.preventDefault();
  } else if (e.key === 'Tab' && !e.ctrlKey) {
    e.preventDefault();
    tabComplete(e.shiftKey);
  } else if (ctrl && !e.shiftKey && FORMAT_KEYS[e.key.toLowerCase()]) {
    e.preventDefault();
    insertAtCursor(FORMAT_KEYS[e.key.toLowerCase()]);
  } else if (ctrl && !e.shiftKey && e.key.toLowerCase() === 'k') {
    e.preventDefault();
    insertAtCursor('\x03');
    showPalette();
  } else if (e.key === 'Escape') {
    hidePanels();
  }
}

export function wireInput() {
  const input = E.input;
  // A nick picked in the list starts the next completion afresh.
  on('nick', resetTabCycle);
  // Typing in one window ends when another becomes active.
  on('active', ({ changed }) => {
    if (changed) typing.stop('done');
  });
  input.addEventListener('keydown', onKey);
  input.addEventListener('input', changed);
  input.addEventListener('blur', () => {
    if (typing.typing()) typing.stop('paused');
  });
  wirePalette(insertAtCursor);
  wirePaste(input, {
    send: (text) => {
      tabState = null;
      typing.forget();
      sendInput(text);
    },
    share: (files) => openPage('share', { files }),
    confirm: (q) => confirm(q),
  });
}
