// The channel list's rules: filtering, sorting, the rows drawn and the footer. No DOM here.
import { stripCodes } from './format.js';

export const MAX_ROWS = 3000;

const text = (v) => String(v ?? '').toLowerCase();

// The items to show for the view state {filter, min, sort, dir}: `count` counts every item that
// passes, `rows` holds at most MAX_ROWS of them in order.
export function listView(items, { filter = '', min = 0, sort = 'users', dir = -1 }) {
  const q = String(filter).toLowerCase();
  const least = Number(min) || 0;
  const kept = items.filter(
    (it) => (Number(it.users) || 0) >= least && (!q || text(it.name).includes(q) || text(stripCodes(it.topic ?? '')).includes(q)),
  );
  const cmp =
    sort === 'users'
      ? (a, b) => (Number(a.users) || 0) - (Number(b.users) || 0)
      : (a, b) => text(a[sort]).localeCompare(text(b[sort]));
  kept.sort((a, b) => dir * cmp(a, b));
  return { count: kept.length, rows: kept.slice(0, MAX_ROWS) };
}

// A click on a column head: the same column turns round; a new one starts descending for users
// and ascending for text.
export function nextSort(sort, dir, col) {
  if (col === sort) return { sort, dir: -dir };
  return { sort: col, dir: col === 'users' ? -1 : 1 };
}

export const footerText = (count, total) => (total ? `${count} of ${total} channels` : 'Waiting for the server…');
