// Desktop notifications need the browser's permission; the page asks only right after the user
// did something (sent a line, connected, confirmed Options), never out of the blue.
import { settings } from './state.js';

export function askNotifyPermission() {
  if (!settings().notify || !('Notification' in window) || Notification.permission !== 'default') return;
  Notification.requestPermission().catch(() => {});
}

export const mayNotify = () => !!settings().notify && 'Notification' in window && Notification.permission === 'granted';
