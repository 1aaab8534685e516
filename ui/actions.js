// The page's named actions, one table: the menu bar, the toolbar, buttons carrying data-act and
// the keyboard shortcuts all end here.
import { S, settings, activeConn } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { prompt2 } from './dialogs.js';
import { saveSettings } from './changes.js';
import { sendInput } from './send.js';
import { openSearch } from './search.js';
import { openMentions } from './mentions.js';
import { openHistory } from './dlg_history.js';
import { openTransfers } from './transfers.js';
import { actionShare } from './sharing.js';
import { openPage, exitApp } from './page_actions.js';
import { openServers } from './dlg_servers.js';
import { openOptions } from './dlg_options.js';
import { openAbout } from './dlg_about.js';
import { openList } from './dlg_chanlist.js';
import { supportText } from './layout_info.js';

const toggle = (name) => () => saveSettings({ [name]: settings()[name] === false });
const withConn = (fn) => () => {
  const c = activeConn();
  return c ? fn(c) : openServers();
};
const fontSize = () => Number(settings().fontSize) || 14;

function layoutInfo() {
  const s = settings();
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left, w: r.width };
  };
  const text = supportText({
    version: S.version, width: window.innerWidth, height: window.innerHeight, dpr: window.devicePixelRatio,
    showTree: s.showTree, tree: box(E.tree), nicks: box(E.nicks), treeRight: s.treeRight,
    treeWidth: s.treeWidth, nickWidth: s.nickWidth, ua: navigator.userAgent,
  });
  navigator.clipboard?.writeText(text).catch(() => {});
  if (activeConn()) api('input', { cid: S.active.cid, key: S.active.key, text: '/echo ' + text + '   (copied to clipboard)' });
  else alert(text);
}

export const ACTIONS = {
  servers: openServers,
  options: () => openOptions('Identity'),
  about: openAbout,
  help: () => sendInput('/help'),
  exit: exitApp,
  disconnect: () => activeConn() && api('disconnect', { cid: activeConn().id }),
  reconnect: () => activeConn() && api('reconnect', { cid: activeConn().id }),
  toggleTree: toggle('showTree'),
  toggleTopic: () => saveSettings({ showTopic: settings().showTopic !== true }),
  toggleNicks: toggle('showNicklist'),
  toggleTreeSide: toggle('treeRight'),
  toggleImages: toggle('showImages'),
  themes: () => openOptions('Display'),
  resetLayout: () => {
    E.tree.style.width = '';
    E.nicks.style.width = '';
    saveSettings({ showTree: true, showNicklist: true, treeRight: true, treeWidth: 190, nickWidth: 170 });
  },
  fontUp: () => saveSettings({ fontSize: Math.min(32, fontSize() + 1) }),
  fontDown: () => saveSettings({ fontSize: Math.max(9, fontSize() - 1) }),
  clear: () => activeConn() && sendInput('/clear'),
  join: withConn(() =>
    prompt2('Join channel', 'Channel name (e.g. #Fernwick):', '#', (t) => t.trim() && sendInput('/join ' + t.trim())),
  ),
  chanlist: withConn((c) => {
    if (c.state !== 'connected') return alert('Connect to a server first.');
    openList(c.id, null);
    sendInput('/list');
  }),
  mentions: openMentions,
  search: openSearch,
  searchHistory: openHistory,
  query: withConn(() => prompt2('Private message', 'Nickname:', '', (t) => t.trim() && sendInput('/query ' + t.trim()))),
  away: () => {
    const c = activeConn();
    if (!c) return;
    if (c.away) return sendInput('/back');
    prompt2('Set away', 'Away message:', settings().awayMsg ?? '', (t) => sendInput('/away ' + t));
  },
  nick: () => {
    const c = activeConn();
    if (!c) return openOptions('Identity');
    prompt2('Change nickname', 'New nickname:', c.nick, (t) => t.trim() && sendInput('/nick ' + t.trim()));
  },
  logs: () => api('openlogs'),
  share: actionShare,
  transfers: openTransfers,
  scripts: () => openPage('scripts'),
  popups: () => openPage('popups'),
  friends: () => openOptions('Friends'),
  aliases: () => openOptions('Aliases'),
  ignorelist: () => openOptions('Logging & Ignore'),
  layoutinfo: layoutInfo,
};

export function doAct(name) {
  if (Object.hasOwn(ACTIONS, name)) ACTIONS[name]();
}
