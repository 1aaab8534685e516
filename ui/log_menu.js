// Right-click in the chat log: nicks get the nick menu, channel names and links their fixed
// menus, anything else the window's menu.
import { E } from './elements.js';
import { activeConn, activeWin } from './state.js';
import { showMenu, openPopup } from './ctx_menu.js';
import { windowPopup } from './window_menu.js';
import { openExternal } from './external.js';
import { openViewer } from './line_el.js';
import { isImageURL } from './links.js';
import { sendInput } from './send.js';

const copy = (text) => navigator.clipboard?.writeText(text).catch(() => {});

export function channelLinkMenu(ev, chan) {
  showMenu(ev, [
    { title: chan },
    { sep: true },
    { label: 'Join ' + chan, action: () => sendInput('/join ' + chan) },
    { label: 'Copy', action: () => copy(chan) },
  ]);
}

export function linkMenu(ev, url, isPreview) {
  const entries = [{ title: 'Link' }, { sep: true }, { label: 'Open in browser', action: () => openExternal(url) }];
  if (isPreview || isImageURL(url)) entries.push({ label: 'View image', action: () => openViewer(url) });
  entries.push({ label: 'Copy link', action: () => copy(url) });
  showMenu(ev, entries);
}

function onContextMenu(e) {
  const c = activeConn();
  const w = activeWin();
  if (!c || !w) return;
  const t = e.target;
  const nk = t.closest('.nk');
  if (nk?.dataset.nick) {
    const nick = nk.dataset.nick;
    const chan = w.type === 'channel' ? w.name : '';
    return openPopup(e, 'nicklist', nick, { cid: c.id, key: w.key, args: [nick], nick, chan, target: w.name });
  }
  const chan = t.closest('.chanlink');
  if (chan?.dataset.chan) return channelLinkMenu(e, chan.dataset.chan);
  const link = t.closest('a, img.preview, .ytwrap');
  const url = link?.dataset.url || link?.getAttribute?.('href');
  if (url) return linkMenu(e, url, link.matches('img.preview'));
  windowPopup(e, c, w);
}

export function wireLogMenu() {
  E.log.addEventListener('contextmenu', onContextMenu);
}
