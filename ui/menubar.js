// The menu bar and the toolbar, drawn from the tables below. Every element with data-act
// anywhere in the page runs its action when clicked; data-setting puts a tick on a menu item
// while that setting is not false (drawn by the shell with the other settings).
import { E } from './elements.js';
import { el, svgIcon } from './dom.js';
import { hasOpener } from './page_actions.js';
import { doAct } from './actions.js';

// [label, action, hint, setting]; '-' is a separator. Items whose action needs a dialog another
// part of the page provides (`needs`) show only once that dialog exists.
const MENUS = {
  file: [
    ['Connect…', 'servers', 'Alt+E'],
    ['Reconnect', 'reconnect'],
    ['Disconnect', 'disconnect'],
    '-',
    ['Options…', 'options', 'Alt+O'],
    '-',
    ['Exit', 'exit'],
  ],
  view: [
    ['Server & channel list', 'toggleTree', '', 'showTree'],
    ['Topic bar', 'toggleTopic', '', 'showTopic'],
    ['Nicklist', 'toggleNicks', '', 'showNicklist'],
    ['Treebar on the right', 'toggleTreeSide', '', 'treeRight'],
    ['Image & video previews', 'toggleImages', '', 'showImages'],
    '-',
    ['Themes & fonts…', 'themes'],
    ['Reset layout', 'resetLayout'],
    '-',
    ['Bigger text', 'fontUp', 'Ctrl +'],
    ['Smaller text', 'fontDown', 'Ctrl -'],
    ['Clear window', 'clear'],
  ],
  tools: [
    ['Join channel…', 'join', 'Ctrl+J'],
    ['Channels list…', 'chanlist'],
    ['Mentions…', 'mentions', 'Ctrl+M'],
    ['Search window', 'search', 'Ctrl+F'],
    ['Search all history…', 'searchHistory', 'Ctrl+Shift+F'],
    ['Private message…', 'query'],
    '-',
    ['Set away / back', 'away'],
    ['Change nick…', 'nick'],
    '-',
    ['Open logs folder', 'logs'],
    ['Share a file…', 'share', 'Ctrl+Shift+U'],
    ['DCC transfers…', 'transfers', 'Ctrl+Shift+T'],
    '-',
    ['Scripts editor…', 'scripts', 'Alt+R'],
    ['Popups editor…', 'popups', 'Alt+P'],
    ['Friends list…', 'friends'],
    ['Aliases…', 'aliases'],
    ['Ignore list…', 'ignorelist'],
  ],
  help: [
    ['Commands', 'help'],
    ['Layout info (for support)', 'layoutinfo'],
    ['About Vesk', 'about'],
  ],
};

// [action, icon, tooltip]; '|' separates groups.
const TOOLS = [
  ['servers', 'ic-plug', 'Connect to a server'],
  ['disconnect', 'ic-unplug', 'Disconnect'],
  '|',
  ['toggleTree', 'ic-sidebar', 'Show / hide the server and channel list'],
  ['options', 'ic-gear', 'Options'],
  '|',
  ['join', 'ic-hash', 'Join a channel'],
  ['chanlist', 'ic-list', 'Channels list'],
  ['query', 'ic-chat', 'Private message'],
  ['mentions', 'ic-at', 'Mentions (Ctrl+M)'],
  ['search', 'ic-search', 'Search this window (Ctrl+F)'],
  ['friends', 'ic-heart', 'Friends list'],
  ['share', 'ic-upload', 'Share a file'],
  ['scripts', 'ic-code', 'Scripts editor (Alt+R)'],
  ['popups', 'ic-popup', 'Popups editor (Alt+P)'],
  '|',
  ['logs', 'ic-folder', 'Logs folder'],
  ['about', 'ic-info', 'About Vesk'],
];

// The editors come with the script engine; their entries wait for its dialogs.
const NEEDS = { scripts: 'scripts', popups: 'popups' };

function menuItem([label, act, hint, setting]) {
  const item = el('div', 'mitem');
  item.dataset.act = act;
  item.setAttribute('role', 'menuitem');
  if (setting) item.dataset.setting = setting;
  if (NEEDS[act]) item.dataset.needs = NEEDS[act];
  item.append(el('span', 'mtick'), el('span', 'mlabel', label), el('span', 'mhint', hint || ''));
  return item;
}

function buildMenus() {
  for (const menu of E.menubar.querySelectorAll('.menu')) {
    const drop = el('div', 'mdrop');
    drop.setAttribute('role', 'menu');
    for (const entry of MENUS[menu.dataset.menu] ?? []) drop.append(entry === '-' ? el('hr') : menuItem(entry));
    menu.append(drop);
  }
}

function buildTools() {
  const bar = E.tools;
  bar.replaceChildren();
  for (const entry of TOOLS) {
    if (entry === '|') {
      bar.append(el('span', 'tsep'));
      continue;
    }
    const [act, icon, tip] = entry;
    const b = el('button', 'tool');
    b.type = 'button';
    b.dataset.act = act;
    b.title = tip;
    b.setAttribute('aria-label', tip);
    if (NEEDS[act]) b.dataset.needs = NEEDS[act];
    b.append(svgIcon(icon));
    bar.append(b);
  }
}

// Shows the entries whose dialog exists; a separator with nothing after it in its group hides too.
export function refreshAvailability() {
  for (const e of document.querySelectorAll('[data-needs]')) e.classList.toggle('hidden', !hasOpener(e.dataset.needs));
}

const openMenu = () => E.menubar.querySelector('.menu.open');
function setOpen(menu) {
  for (const m of E.menubar.querySelectorAll('.menu')) m.classList.toggle('open', m === menu);
  if (menu) refreshAvailability();
}

export function wireMenus() {
  buildMenus();
  buildTools();
  refreshAvailability();
  // The script engine's editors register after this module has run.
  window.addEventListener('load', refreshAvailability);
  document.addEventListener('mousedown', (e) => {
    const menu = e.target.closest?.('#menubar .menu');
    if (!menu) {
      if (!e.target.closest?.('.mdrop')) setOpen(null);
      return;
    }
    if (e.target.closest('.mdrop')) return;
    e.preventDefault(); // the input box keeps the focus
    setOpen(menu.classList.contains('open') ? null : menu);
  });
  E.menubar.addEventListener('mouseover', (e) => {
    const menu = e.target.closest('.menu');
    if (menu && openMenu() && openMenu() !== menu) setOpen(menu);
  });
  document.addEventListener('click', (e) => {
    const item = e.target.closest?.('[data-act]');
    if (!item || item.classList.contains('hidden')) return;
    setOpen(null);
    doAct(item.dataset.act);
  });
}
