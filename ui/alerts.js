// Drawing the user's attention to a mention or a friend coming online: the sound, the flashing
// title, the desktop window's flash and a desktop notification.
import { S, settings } from './state.js';
import { api } from './api.js';
import { on } from './bus.js';
import { setActive } from './changes.js';
import { beep } from './sounds.js';
import { flashTitle } from './title_flash.js';
import { mayNotify } from './notify_permission.js';
import { mentionNotice, flashText } from './alert_text.js';

// For a mention that arrived while the page was unfocused or showed another window.
export function alertUser(c, w, line) {
  if (settings().sounds) beep();
  if (document.hasFocus()) return;
  api('flash');
  flashTitle(flashText(w, line));
  if (!mayNotify()) return;
  const { title, body } = mentionNotice(w, line);
  // The tag makes a newer notification for the same window replace the older one.
  const n = new Notification(title, { body, icon: 'icon.svg', tag: c.id + w.key });
  n.onclick = () => {
    window.focus();
    setActive(c.id, w.key);
    n.close();
  };
}

export function friendOnline(c, nick) {
  if (settings().sounds) beep();
  if (!document.hasFocus() && mayNotify()) new Notification('Vesk – friend online', { body: nick + ' is online on ' + c.name, icon: 'icon.svg' });
}

export function wireAlerts() {
  on('line', ({ cid, key, line, active, mention }) => {
    if (!mention || (document.hasFocus() && active)) return;
    const c = S.conns.get(cid);
    alertUser(c, c.windows.get(key), line);
  });
  on('friend', ({ cid, nick }) => friendOnline(S.conns.get(cid), nick));
}
