// What page-side commands open or start: named dialogs, sharing files, exiting. Dialogs and the
// share flow register their openers here as they are built; until then the user gets a notice
// instead of nothing.
import { api } from './api.js';
import { E } from './elements.js';
import { showToast } from './toasts.js';
import { openDialog } from './dialogs.js';

const TITLES = {
  options: 'Options',
  about: 'About',
  servers: 'Servers',
  scripts: 'Scripts',
  popups: 'Popups',
  channel: 'Channel Central',
  share: 'File sharing',
};

const openers = new Map([['about', () => openDialog(E.dlgAbout)]]);

// open(arg) is called for the named dialog or action from then on.
export function registerOpener(name, open) {
  openers.set(name, open);
}

export const hasOpener = (name) => openers.has(name);

// Opens the named dialog ("options", "servers", "scripts", "popups", "channel" with
// {cid, key, banField}) or starts the named action ("share" with {files} or nothing for the picker).
export function openPage(name, arg) {
  const open = openers.get(name);
  if (open) return open(arg);
  notice(`${TITLES[name] ?? name} is not available in this version yet.`);
}

// A short message in the corner that goes away by itself.
let notices = 0;
export function notice(text) {
  if (!E.toasts) return;
  showToast({ id: 'notice' + ++notices, icon: 'ℹ', lines: [text], ttl: 6000 });
}

export function exitApp() {
  if (!confirm('Quit Vesk? You will be disconnected from all servers.')) return;
  api('exit');
  setTimeout(() => window.close(), 400);
}
