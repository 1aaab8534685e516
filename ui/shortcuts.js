// The page-wide keys: one listener ahead of every other, asking the rules which shortcut a key
// is. While a dialog is open only Escape counts.
import { S, allWinsOrdered, activeWin } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { isShown } from './dom.js';
import { closeDialogs, dialogOpen } from './dialogs.js';
import { closeSearch } from './search.js';
import { setActive } from './changes.js';
import { tabComplete } from './input.js';
import { view } from './chat_view.js';
import { doAct } from './actions.js';
import { shortcutFor, cycleIndex } from './shortcut_rules.js';

const isField = (e) => !!e && (e.matches?.('input, textarea, select, [contenteditable=""], [contenteditable=true]') || e.getAttribute?.('role') === 'listbox');

function activate(i) {
  const all = allWinsOrdered();
  if (i >= 0 && i < all.length) setActive(all[i].c.id, all[i].w.key);
}

function cycle(step) {
  const all = allWinsOrdered();
  const at = all.findIndex(({ c, w }) => S.active && c.id === S.active.cid && w.key === S.active.key);
  activate(cycleIndex(at, all.length, step));
}

function focusInputAtEnd() {
  const input = E.input;
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
}

const RUN = {
  closeDialogs,
  cycle: (s) => cycle(s.step),
  window: (s) => activate(s.n - 1),
  complete: (s) => {
    focusInputAtEnd();
    tabComplete(s.back);
  },
  closeSearch: () => closeSearch(),
  closeWindow: () => {
    const w = activeWin();
    if (w && w.key !== '*') api('closewin', { cid: S.active.cid, key: w.key });
  },
  page: (s) => {
    const log = E.log;
    view.touched = Date.now(); // the user's own scroll: the view stops following new lines
    const was = log.scrollTop;
    log.scrollTop += s.dir * log.clientHeight * 0.9;
    if (log.scrollTop < was) view.stuck = false;
  },
  nothing: () => {},
  typeInto: () => E.input.focus(),
};

function onKey(e) {
  if (e.isComposing) return;
  const k = { key: e.key, code: e.code, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey };
  const s = shortcutFor(k, { dialog: dialogOpen(), searchOpen: isShown(E.searchbar), inField: isField(document.activeElement) });
  if (!s) return;
  // The first match wins: no listener further on sees the key. A character typed outside the
  // fields only moves the focus, so the browser types it into the input box.
  if (!s.keepDefault) {
    e.preventDefault();
    e.stopPropagation();
  }
  if (s.act) doAct(s.act);
  else RUN[s.run](s);
}

export function wireShortcuts() {
  window.addEventListener('keydown', onKey, true);
}
