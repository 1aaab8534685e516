// Toasts stacked at the bottom right. A toast with the id of a shown one replaces it.
import { el } from './dom.js';
import { E } from './elements.js';

const timers = new Map(); // toast id -> removal timer

const find = (id) => [...E.toasts.children].find((t) => t.dataset.id === id) || null;

export function removeToast(id) {
  clearTimeout(timers.get(id));
  timers.delete(id);
  find(id)?.remove();
}

// opts: {id, icon, title (bold), lines: [text], warn, kind ('ok'|'bad'|''), buttons: [[label, fn]],
// close (a "×"), ttl (ms until it goes by itself)}. Every text goes in as text.
export function showToast(opts) {
  const t = el('div', 'toast' + (opts.kind ? ' ' + opts.kind : ''));
  t.dataset.id = opts.id;
  t.append(el('span', 'ticon', opts.icon));
  const body = el('div', 'tbody');
  if (opts.title) body.append(el('b', 'ttitle', opts.title));
  for (const line of opts.lines || []) body.append(el('div', 'tline', line));
  if (opts.warn) body.append(el('div', 'twarn', opts.warn));
  if (opts.buttons?.length) {
    const row = el('div', 'tbtns');
    for (const [label, fn] of opts.buttons) {
      const b = el('button', null, label);
      b.addEventListener('click', () => {
        removeToast(opts.id);
        fn();
      });
      row.append(b);
    }
    body.append(row);
  }
  t.append(body);
  if (opts.close) {
    const x = el('span', 'tclose', '×');
    x.title = 'Close';
    x.addEventListener('click', () => removeToast(opts.id));
    t.append(x);
  }
  const old = find(opts.id);
  clearTimeout(timers.get(opts.id));
  timers.delete(opts.id);
  if (old) old.replaceWith(t);
  else E.toasts.append(t);
  if (opts.ttl) timers.set(opts.id, setTimeout(() => removeToast(opts.id), opts.ttl));
  return t;
}
