// Drawing the user's attention to a mention or a friend coming online: the sound, the flashing
// title, the desktop window's flash and a desktop notification.
import { settings } from './state.js';
import { api } from './api.js';
import { setActive } from './shell.js';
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
