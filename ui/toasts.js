// Toasts stacked at the bottom right. A toast with the id of a shown one replaces it.
import { $, el } from './dom.js';

const timers = new Map(); // toast id -> removal timer

const find = (id) => [...$('toasts').children].find((t) => t.dataset.id === id) || null;

export function removeToast(id) {
  clearTimeout(timers.get(id));
  timers.delete(id);
  find(id)?.remove();
}

// spec: {id, icon, title (bold), lines: [text], warn, kind ('ok'|'bad'|''), buttons: [[label, fn]],
// close (a "×"), ttl (ms until it goes by itself)}. Every text goes in as text.
export function showToast(spec) {
  const t = el('div', 'toast' + (spec.kind ? ' ' + spec.kind : ''));
  t.dataset.id = spec.id;
  t.append(el('span', 'ticon', spec.icon));
  const body = el('div', 'tbody');
  if (spec.title) body.append(el('b', 'ttitle', spec.title));
  for (const line of spec.lines || []) body.append(el('div', 'tline', line));
  if (spec.warn) body.append(el('div', 'twarn', spec.warn));
  if (spec.buttons?.length) {
    const row = el('div', 'tbtns');
    for (const [label, fn] of spec.buttons) {
      const b = el('button', null, label);
      b.addEventListener('click', () => {
        removeToast(spec.id);
        fn();
      });
      row.append(b);
    }
    body.append(row);
  }
  t.append(body);
  if (spec.close) {
    const x = el('span', 'tclose', '×');
    x.title = 'Close';
    x.addEventListener('click', () => removeToast(spec.id));
    t.append(x);
  }
  const old = find(spec.id);
  clearTimeout(timers.get(spec.id));
  timers.delete(spec.id);
  if (old) old.replaceWith(t);
  else $('toasts').append(t);
  if (spec.ttl) timers.set(spec.id, setTimeout(() => removeToast(spec.id), spec.ttl));
  return t;
}
