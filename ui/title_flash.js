// The flashing document title of an alert: every 900 ms it swaps between the alert text and the
// normal title, until the page window gets the focus.
import { baseTitle } from './nav.js';

export const FLASH_MS = 900;
let timer = null;

export function flashTitle(text) {
  stopFlash();
  let on = false;
  timer = setInterval(() => {
    on = !on;
    document.title = on ? text : baseTitle();
  }, FLASH_MS);
}

export function stopFlash() {
  if (timer === null) return;
  clearInterval(timer);
  timer = null;
  document.title = baseTitle();
}

export const titleFlashing = () => timer !== null;

export function wireTitleFlash() {
  window.addEventListener('focus', stopFlash);
}
