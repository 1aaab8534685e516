// The one context-menu widget (#ctx) every right-click menu of the page uses, and the hook the
// window and nick menus go through.
// Entries: {title}, {sep: true}, {label, action}, {label, sub: [entries]}.
import { el, show } from './dom.js';
import { E } from './elements.js';

function build(box, entries) {
  let last = null; // kind of the last entry added
  for (const e of entries) {
    if (e.sep) {
      if (last === null || last === 'sep') continue;
      box.append(el('div', 'csep'));
      last = 'sep';
      continue;
    }
    if (e.title != null) {
      box.append(el('div', 'ctitle', e.title));
    } else if (Array.isArray(e.sub)) {
      const item = el('div', 'citem csub', e.label);
      item.append(el('span', 'carrow', '›'));
      const list = el('div', 'clist');
      build(list, e.sub);
      item.append(list);
      item.addEventListener('mouseenter', () => item.classList.toggle('left', item.getBoundingClientRect().right + 180 > window.innerWidth));
      box.append(item);
    } else {
      const item = el('div', 'citem', e.label);
      item.addEventListener('click', (ev) => {
        ev.stopPropagation();
        hideMenu();
        e.action?.();
      });
      box.append(item);
    }
    last = 'item';
  }
  if (box.lastElementChild?.classList.contains('csep')) box.lastElementChild.remove();
}

export function showMenu(ev, entries) {
  ev.preventDefault?.();
  const box = E.ctx;
  box.replaceChildren();
  build(box, entries);
  show(box, true);
  box.style.left = '0px';
  box.style.top = '0px';
  const r = box.getBoundingClientRect();
  box.style.left = Math.max(0, Math.min(ev.clientX, window.innerWidth - r.width - 4)) + 'px';
  box.style.top = Math.max(0, Math.min(ev.clientY, window.innerHeight - r.height - 4)) + 'px';
}

export function hideMenu() {
  show(E.ctx, false);
}

// Menus made from the user's popup texts (window and nick menus) are built by the popup engine,
// which sets `popups.items` to (menu type, context) -> entries. Until it does, a right-click
// keeps the browser's own menu.
export const popups = { items: null };

// Every right-click on a tree entry, a nick or the log comes here with the menu type
// ("nicklist", "status", "channel", "query"), the heading and the popup context. Window menus
// offer the page's selection for copying first.
export function openPopup(ev, type, heading, ctx) {
  if (typeof popups.items !== 'function') return;
  const head = [{ title: heading }, { sep: true }];
  const selected = type === 'nicklist' ? '' : String(window.getSelection?.() ?? '');
  if (selected) head.push({ label: 'Copy selected text', action: () => navigator.clipboard?.writeText(selected).catch(() => {}) }, { sep: true });
  showMenu(ev, [...head, ...popups.items(type, ctx)]);
}

export function wireMenu() {
  document.addEventListener('mousedown', (e) => {
    if (!e.target.closest?.('#ctx')) hideMenu();
  });
}
