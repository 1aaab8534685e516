// The user-script engine in the page: the engine of script_engine.js wired to the page's state,
// its API, page-side commands, prompt and sounds; the popup menus and the two editors.
import { S, settings, activeWin } from './state.js';
import { ircLower } from './names.js';
import { api } from './api.js';
import { stripCodes } from './format.js';
import { sortUsers } from './nick_rules.js';
import { localCommand } from './local_commands.js';
import { promptAsync } from './dialogs.js';
import { beep } from './sounds.js';
import { on } from './bus.js';
import { popups } from './ctx_menu.js';
import { registerOpener } from './page_actions.js';
import { createEngine } from './script_engine.js';
import { openScriptsEditor, wireScriptsEditor } from './scripts_editor.js';
import { openPopupsEditor, wirePopupsEditor } from './popups_editor.js';

// What scripts may read of the page, live.
const world = {
  conn: (cid) => S.conns.get(cid) || null,
  conns: () => S.order.map((id) => S.conns.get(id)).filter(Boolean),
  active: () => (S.active && S.conns.has(S.active.cid) ? { cid: S.active.cid, key: S.active.key } : null),
  activeWin,
  users(cid, chan) {
    const c = S.conns.get(cid);
    const w = c?.windows.get(ircLower(chan));
    return w ? sortUsers(w.users || [], c.prefix) : null;
  },
  lower: ircLower,
  strip: stripCodes,
  now: () => new Date(),
  random: () => Math.random(),
  get version() {
    return S.version;
  },
  scripts: () => settings().scripts,
  popups: () => settings().popups,
};

function notify(title, body) {
  if ('Notification' in window && Notification.permission === 'granted') new Notification(title, { body, icon: 'icon.svg' });
}

// A script's commands reach the process in the order it ran them: API requests run side by side
// there, so each input request waits for the answer to the one before.
let inputs = Promise.resolve();
const post = (path, body) => (path === 'input' ? (inputs = inputs.then(() => api(path, body))) : api(path, body));

const engine = createEngine({
  world,
  post,
  localCommand,
  prompt: promptAsync,
  warn: (line) => console.warn(line),
  notify,
  beep,
  locks: navigator.locks,
});

window.Scripts = engine;
popups.items = (type, ctx) => engine.popupItems(type, ctx);
// The engine hears the process's script events and reloads with every new state or config.
on('sev', (ev) => engine.handleEvent(ev));
on('snapshot', () => engine.reload());
on('settings', ({ from }) => {
  if (from === 'process') engine.reload();
});
registerOpener('scripts', openScriptsEditor);
registerOpener('popups', openPopupsEditor);
wireScriptsEditor(engine);
wirePopupsEditor();
engine.start().then(() => {
  if (S.cfg) engine.reload();
});
