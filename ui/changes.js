// The page's own changes to its state: the active window, saved settings and the selected nick.
// Each updates state.js, tells the process where it has to know, and announces the change on the
// bus; the views redraw from there. No DOM here.
import { S, settings } from './state.js';
import { api } from './api.js';
import { whenIdle } from './idle.js';
import { emit } from './bus.js';
import { themeFor } from './themes.js';
import { setDarkTheme } from './colors.js';

// Nick colours follow the theme; set before any view draws with the new settings.
export function syncTheme() {
  setDarkTheme(themeFor(settings().theme).dark);
}

// `changed` in the announcement: another window than the one active before.
export function setActive(cid, key) {
  const w = S.conns.get(cid)?.windows.get(key);
  if (!w) return;
  const changed = !!S.active && (S.active.cid !== cid || S.active.key !== key);
  if (S.eventAt === null) S.pickedAt = performance.now(); // not from the event stream: the user's pick
  if (changed) S.search = ''; // a search belongs to the window it was made in
  S.active = { cid, key };
  w.unread = 0;
  w.hl = false;
  whenIdle(() => api('active', { cid, key })); // after the switch is painted
  emit('active', { cid, key, changed });
}

// No window is active any more (the last connection went).
export function clearActive() {
  S.active = null;
  emit('active', { cid: null, key: null, changed: false });
}

// The request's answer (the configuration the process kept) is returned for callers that report
// on it, as the script editors do.
export function saveSettings(patch) {
  if (!S.cfg) return Promise.resolve(null);
  S.cfg.settings = { ...settings(), ...patch };
  syncTheme();
  emit('settings', { from: 'page' });
  return api('config', { config: S.cfg });
}

// Stores settings the page already shows (a dragged panel width) without announcing them.
export function storeSettings(patch) {
  if (!S.cfg) return;
  S.cfg.settings = { ...settings(), ...patch };
  api('config', { config: S.cfg });
}

export function selectNick(nick) {
  S.selNick = nick;
  emit('nick', { nick });
}
