// The channel list: the server's answer to LIST, filtered, sorted by a column, and joined with a
// double click or Join. At most MAX_ROWS rows are drawn; the footer counts every match.
import { S } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { el, isShown } from './dom.js';
import { on } from './bus.js';
import { formatIRC } from './rich_text.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { listView, nextSort, footerText } from './chanlist_rules.js';

const COLS = [
  ['name', 'Channel'],
  ['users', 'Users'],
  ['topic', 'Topic'],
];
const V = {};

function build() {
  const body = E.dlgList.querySelector('.dbody');
  const bar = el('div', 'clbar');
  V.filter = el('input');
  V.filter.type = 'search';
  V.filter.placeholder = 'Filter by name or topic';
  V.filter.setAttribute('aria-label', 'Filter by name or topic');
  V.min = el('input');
  V.min.type = 'number';
  V.min.min = 0;
  V.min.className = 'clmin';
  const minLabel = el('label', null, 'Min users ');
  minLabel.append(V.min);
  for (const f of [V.filter, V.min]) f.addEventListener('input', draw);
  bar.append(V.filter, minLabel);
  V.head = el('div', 'clrow clhead');
  for (const [col, label] of COLS) {
    const h = el('button', 'clcol c-' + col, label);
    h.type = 'button';
    h.dataset.col = col;
    h.addEventListener('click', () => {
      Object.assign(S.list, nextSort(S.list.sort, S.list.dir, col));
      draw();
    });
    V.head.append(h);
  }
  V.rows = el('div', 'clrows');
  V.rows.setAttribute('role', 'listbox');
  V.rows.addEventListener('click', (e) => {
    const row = e.target.closest('.clrow');
    if (!row) return;
    S.list.sel = row.dataset.name;
    for (const r of V.rows.querySelectorAll('.clrow.sel')) r.classList.remove('sel');
    row.classList.add('sel');
  });
  V.rows.addEventListener('dblclick', (e) => {
    const row = e.target.closest('.clrow');
    if (row) join(row.dataset.name);
  });
  body.replaceChildren(bar, V.head, V.rows);
}

function draw() {
  if (!V.rows) return;
  const { items, sort, dir, sel } = S.list;
  const { rows, count } = listView(items, { filter: V.filter.value, min: V.min.value, sort, dir });
  for (const h of V.head.children) {
    h.classList.toggle('sorted', h.dataset.col === sort);
    h.dataset.dir = h.dataset.col === sort ? (dir < 0 ? '▼' : '▲') : '';
  }
  const frag = document.createDocumentFragment();
  for (const it of rows) {
    const name = String(it.name ?? '');
    const row = el('div', 'clrow' + (name === sel ? ' sel' : ''));
    row.dataset.name = name;
    row.setAttribute('role', 'option');
    const topic = el('span', 'c-topic');
    formatIRC(String(it.topic ?? ''), topic);
    row.append(el('b', 'c-name', name), el('span', 'c-users', String(Number(it.users) || 0)), topic);
    frag.append(row);
  }
  V.rows.replaceChildren(frag);
  E.clFoot.textContent = footerText(count, items.length);
}

// Opens (or refreshes) the list for connection `cid` with `items`, or empty while waiting.
export function openList(cid, items) {
  S.list.cid = cid;
  S.list.items = Array.isArray(items) ? items : [];
  showList();
}

// Shows S.list: opened with an empty filter when it was closed, else redrawn.
function showList() {
  if (!V.rows) build();
  if (!isShown(E.dlgList)) {
    S.list.sel = null;
    V.filter.value = '';
    V.min.value = '';
    openDialog(E.dlgList);
    V.filter.focus();
  }
  draw();
}

function join(name) {
  if (!name || !S.list.cid) return;
  api('input', { cid: S.list.cid, key: '*', text: '/join ' + name });
  closeDialogs();
}

function refresh() {
  S.list.items = [];
  draw();
  if (S.list.cid) api('input', { cid: S.list.cid, key: '*', text: '/list' });
}

export function wireChanlist() {
  E.clJoin.addEventListener('click', () => join(S.list.sel));
  E.clRefresh.addEventListener('click', refresh);
  // A list from the server is already in S.list.
  on('list', showList);
}
