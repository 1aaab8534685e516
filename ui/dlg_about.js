// The About box: the icon, the name and version, and the product page.
import { S } from './state.js';
import { E } from './elements.js';
import { el } from './dom.js';
import { openDialog } from './dialogs.js';
import { registerOpener } from './page_actions.js';

export function openAbout() {
  const body = E.dlgAbout.querySelector('.dbody');
  const icon = el('img', 'abicon');
  icon.src = 'icon.svg';
  icon.alt = '';
  icon.width = icon.height = 72;
  const link = el('a', 'ablink', S.url);
  // Opened through the desktop by the page-wide link handling, on click or Enter.
  link.href = S.url;
  const text = el('div', 'abtext');
  text.append(
    el('h2', null, 'Vesk' + (S.version ? ' v' + S.version : '')),
    el('b', null, 'Fernwick Internet Relay Chat'),
    el('p', null, 'A modern IRC client for Windows: multiple servers, SSL/TLS, SASL, IRC colours, image & video previews, emoji, mentions, friends list, aliases, search and chat logs.'),
    link,
  );
  body.replaceChildren(icon, text);
  openDialog(E.dlgAbout);
  E.aboutOk.focus();
}

export function wireAbout() {
  registerOpener('about', openAbout);
}
