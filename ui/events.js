// The event stream: every event type the process sends, applied to the page's state.
import { S, addConn, updConn, mkWin, pushLine, noteUnseen, addMention, isActive } from './state.js';
import { ircLower } from './names.js';
import { token } from './api.js';
import { $ } from './dom.js';
import { appendLine, renderLog } from './chat_view.js';
import { renderTree, renderTopic, renderNicks, renderStatus, renderTitle } from './nav.js';
import { setActive, renderAll, applySettings } from './shell.js';
import { openDialog } from './dialogs.js';
import { onTyping, stopTyping, renderTyping } from './typing.js';
import { alertUser, friendOnline } from './alerts.js';
import { isDarkTheme } from './colors.js';
import { mentionsOpen, renderMentions } from './mentions.js';
import { dccUpdate, dccPick, openTransfers, renderTransfers } from './transfers.js';
import { upProgress } from './sharing.js';
import { emit } from './bus.js';

const conn = (cid) => S.conns.get(cid);
const win = (cid, key) => conn(cid)?.windows.get(key);
const scripts = () => window.Scripts;
const byId = (items) => new Map((Array.isArray(items) ? items : []).filter((d) => d && d.id != null).map((d) => [String(d.id), d]));

function snapshot(ev) {
  const was = S.active;
  S.conns.clear();
  S.order.length = 0;
  S.cfg = ev.config || null;
  S.version = String(ev.version ?? '');
  S.dataDir = String(ev.dataDir ?? '');
  if (typeof ev.url === 'string' && ev.url) S.url = ev.url;
  S.dcc = byId(ev.dcc);
  const announced = new Map();
  for (const info of Array.isArray(ev.conns) ? ev.conns : []) {
    const c = addConn(info);
    announced.set(c.id, typeof info.active === 'string' ? info.active : '*');
  }
  applySettings();
  if (was && win(was.cid, was.key)) {
    S.active = was;
  } else if (S.order.length) {
    const c = conn(S.order[0]);
    const key = announced.get(c.id);
    S.active = { cid: c.id, key: c.windows.has(key) ? key : '*' };
  } else {
    S.active = null;
  }
  renderAll();
  renderTyping();
  renderTransfers();
  scripts()?.reload?.();
  if (!S.order.length && !sessionStorage.getItem('vesk-welcomed')) {
    sessionStorage.setItem('vesk-welcomed', '1');
    openDialog('dlg-servers');
  }
}

export function onLine(ev) {
  const c = conn(ev.cid);
  const w = c?.windows.get(ev.key);
  const line = ev.line;
  if (!w || !line || typeof line !== 'object' || !pushLine(w, line)) return;
  const active = isActive(c.id, w.key);
  if (line.nick && stopTyping(w, line.nick) && active) renderTyping();
  const focused = document.hasFocus();
  if (active) {
    appendLine(line, w);
  } else {
    noteUnseen(w, line);
    renderTree();
  }
  const mention = addMention(c, w, line);
  if (mention && mentionsOpen()) renderMentions();
  if (mention && (!focused || !active)) alertUser(c, w, line);
}

const HANDLERS = {
  snapshot,
  config(ev) {
    const wasDark = isDarkTheme();
    S.cfg = ev.config || null;
    applySettings();
    renderTree();
    renderNicks();
    // Nick colours in the log follow the theme's palette.
    if (isDarkTheme() !== wasDark) renderLog();
    scripts()?.reload?.();
  },
  connadd(ev) {
    if (!ev.conn || typeof ev.conn !== 'object') return;
    const c = addConn(ev.conn);
    if (ev.focus || !S.active) setActive(c.id, '*');
    else renderTree();
  },
  connremove(ev) {
    if (!conn(ev.cid)) return;
    S.conns.delete(ev.cid);
    S.order.splice(S.order.indexOf(ev.cid), 1);
    if (S.active?.cid !== ev.cid) return renderAll();
    S.active = null;
    if (S.order.length) setActive(S.order[0], '*');
    else renderAll();
  },
  conn(ev) {
    const c = conn(ev.conn?.id);
    if (!c) return;
    updConn(c, ev.conn);
    renderTree();
    renderStatus();
    if (isActive(c.id, '*')) renderTopic();
  },
  win(ev) {
    const c = conn(ev.cid);
    const info = ev.win;
    if (!c || !info || typeof info.key !== 'string') return;
    const old = c.windows.get(info.key);
    if (!old) {
      c.windows.set(info.key, mkWin(info));
    } else {
      const fresh = mkWin(info);
      for (const f of ['name', 'type', 'topic', 'modes', 'joined']) old[f] = fresh[f];
    }
    if (ev.focus) return setActive(c.id, info.key);
    renderTree();
    if (isActive(c.id, info.key)) {
      renderTopic();
      renderTitle();
    }
  },
  winclose(ev) {
    const c = conn(ev.cid);
    if (!c || ev.key === '*' || !c.windows.delete(ev.key)) return;
    if (isActive(c.id, ev.key)) setActive(c.id, '*');
    else renderTree();
  },
  winrename(ev) {
    const c = conn(ev.cid);
    const w = c?.windows.get(ev.key);
    if (!w || typeof ev.newKey !== 'string' || ev.newKey === '*') return;
    c.windows.delete(ev.key);
    w.key = ev.newKey;
    w.name = String(ev.name ?? ev.newKey);
    c.windows.set(w.key, w);
    const active = isActive(c.id, ev.key);
    if (active) S.active = { cid: c.id, key: w.key };
    renderTree();
    if (active) {
      renderTopic();
      renderTitle();
    }
  },
  focus(ev) {
    if (win(ev.cid, ev.key)) setActive(ev.cid, ev.key);
  },
  line: onLine,
  typing: onTyping,
  users(ev) {
    const w = win(ev.cid, ev.key);
    if (!w) return;
    w.users = Array.isArray(ev.users) ? ev.users.filter((u) => Array.isArray(u) && typeof u[0] === 'string') : [];
    renderTree(); // member counts
    if (isActive(ev.cid, ev.key)) {
      renderNicks();
      renderStatus();
    }
  },
  clear(ev) {
    const w = win(ev.cid, ev.key);
    if (!w) return;
    w.lines = [];
    if (isActive(ev.cid, ev.key)) renderLog();
  },
  // The channel-list and ban-list views draw from this state.
  chanlist(ev) {
    if (!conn(ev.cid)) return;
    S.list = { ...S.list, cid: ev.cid, items: Array.isArray(ev.items) ? ev.items : [], sel: null };
  },
  banlist(ev) {
    if (!conn(ev.cid)) return;
    S.bans = { cid: ev.cid, chan: String(ev.chan ?? ''), items: Array.isArray(ev.items) ? ev.items : [] };
  },
  dcc(ev) {
    dccUpdate(ev.d);
  },
  dccall(ev) {
    S.dcc = byId(ev.items);
    renderTransfers();
  },
  dccpick: dccPick,
  dcclist: openTransfers,
  upload: upProgress,
  // Script events reach the engine (and anything else listening) through the bus.
  sev(ev) {
    emit('sev', ev);
  },
  notify(ev) {
    const c = conn(ev.cid);
    if (!c || typeof ev.nick !== 'string') return;
    const k = ircLower(ev.nick);
    c.online = c.online.filter((n) => ircLower(n) !== k);
    if (ev.online) c.online.push(ev.nick);
    renderTree();
    if (ev.online && !ev.quiet) friendOnline(c, ev.nick);
  },
};

export function handle(ev) {
  if (!ev || typeof ev !== 'object' || !Object.hasOwn(HANDLERS, ev.t)) return;
  HANDLERS[ev.t](ev);
}

export function startEvents() {
  const es = new EventSource('/api/events?t=' + encodeURIComponent(token));
  const extra = $('st-extra');
  es.onopen = () => {
    extra.textContent = '';
  };
  es.onerror = () => {
    extra.textContent = 'Reconnecting to Vesk…';
  };
  es.onmessage = (m) => {
    try {
      handle(JSON.parse(m.data));
    } catch (err) {
      console.error('event dropped:', err);
    }
  };
  return es;
}
