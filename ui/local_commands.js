// Commands the page handles itself, without the process: dialogs, exit, sharing, search,
// clipboard and Channel Central.
import { S } from './state.js';
import { ircLower } from './names.js';
import { E } from './elements.js';
import { openSearch } from './search.js';
import { setActive } from './changes.js';
import { openPage, exitApp } from './page_actions.js';

// Activates the command's window first when a script or popup ran it for another one.
function focus(cid, key) {
  if (!S.active || S.active.cid !== cid || S.active.key !== key) setActive(cid, key);
}

function channelCentral(rest, cid, key) {
  const c = S.conns.get(cid);
  if (!c) return;
  const named = /^[#&]/.test(rest) ? rest.split(/\s+/, 1)[0] : '';
  const w = named ? c.windows.get(ircLower(named)) : c.windows.get(key);
  if (w?.type !== 'channel') return;
  const banField = rest.split(/\s+/).some((word) => /^bans?$/i.test(word));
  openPage('channel', { cid, key: w.key, banField });
}

function search(rest, cid, key) {
  focus(cid, key);
  openSearch();
  if (!rest) return;
  const box = E.search;
  box.value = rest;
  box.dispatchEvent(new Event('input'));
}

// name -> (rest, cid, key)
const LOCAL = {
  options: () => openPage('options'),
  about: () => openPage('about'),
  servers: () => openPage('servers'),
  exit: exitApp,
  quitall: exitApp,
  upload: (rest, cid, key) => {
    focus(cid, key);
    openPage('share');
  },
  scripts: () => openPage('scripts'),
  remote: () => openPage('scripts'),
  popups: () => openPage('popups'),
  search,
  copy: (rest) => {
    if (rest) navigator.clipboard?.writeText(rest).catch(() => {});
  },
  channel: channelCentral,
};
LOCAL.share = LOCAL.upload;

// True when the page handled the text. Without cid and key it works on the active window.
export function localCommand(text, cid, key) {
  const m = /^\/(\S+)(?:\s+([\s\S]*))?$/.exec(String(text ?? '').trim());
  if (!m) return false;
  const run = Object.hasOwn(LOCAL, m[1].toLowerCase()) ? LOCAL[m[1].toLowerCase()] : null;
  if (!run) return false;
  if (cid === undefined && key === undefined) {
    cid = S.active?.cid;
    key = S.active?.key;
  }
  run((m[2] ?? '').trim(), cid, key);
  return true;
}
