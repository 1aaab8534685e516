// "Search all history": the indexed chat logs searched with filters, newest first, a page at a
// time; a hit shows the lines around it from its log and opens its window.
import { S } from './state.js';
import { api } from './api.js';
import { el, isShown } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { openDialog } from './dialogs.js';
import { setActive } from './changes.js';
import { markedParts, hitTarget } from './hist_rules.js';

const PAGE = 50;
let next = 0; // `before` for the older page; 0: none
let asked = null; // the query the hits shown answer
let seq = 0; // answers to an older request are dropped

export const historyOpen = () => isShown(E.dlgHistory);

function fields() {
  return {
    q: E.histQ.value,
    network: E.histNet.value.trim(),
    window: E.histWin.value.trim(),
    nick: E.histNick.value.trim(),
    from: E.histFrom.value,
    to: E.histTo.value,
    limit: PAGE,
  };
}

function marked(text, into) {
  for (const p of markedParts(text)) into.append(p.mark ? el('mark', '', p.text) : p.text);
  return into;
}

function note(text) {
  E.histStatus.textContent = text;
}

function hitEl(h) {
  const row = el('div', 'hhit');
  row.tabIndex = 0;
  row.dataset.id = String(h.id);
  row.append(el('div', 'hwhere', `${h.network} · ${h.window} · ${h.time}`));
  const text = el('div', 'htext');
  if (h.prefix) text.append(el('span', 'hprefix', h.prefix + ' '));
  row.append(marked(h.text, text));
  const pick = () => openHit(h, row);
  row.addEventListener('click', pick);
  row.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') pick();
  });
  return row;
}

async function runSearch(more) {
  const body = more ? { ...asked, before: next } : fields();
  if (!more) {
    asked = body;
    E.histHits.replaceChildren();
    E.histCtx.replaceChildren();
  }
  const mine = ++seq;
  note('Searching…');
  const r = await api('history', body);
  if (mine !== seq) return;
  if (r.error || !Array.isArray(r.hits)) {
    next = 0;
    E.histMore.disabled = true;
    note(r.error || 'The search did not answer.');
    return;
  }
  for (const h of r.hits) E.histHits.append(hitEl(h));
  next = Number(r.next) || 0;
  E.histMore.disabled = !next;
  const count = E.histHits.children.length;
  const shown = count ? `${count}${next ? '+' : ''} line${count === 1 && !next ? '' : 's'} found, newest first` : 'Nothing found';
  note(r.rebuilding ? `${shown} — the index is being made from the logs, so some are still missing.` : shown + '.');
}

// The hit's window comes forward behind the dialog (a closed private chat opens again); its
// log's lines around it show beside the hits, so a closed channel is read here.
async function openHit(h, row) {
  for (const r of E.histHits.querySelectorAll('.hhit.sel')) r.classList.remove('sel');
  row.classList.add('sel');
  const t = hitTarget([...S.conns.values()], h);
  if (t?.query && !S.conns.get(t.cid)?.windows.has(t.key)) api('input', { cid: t.cid, key: '*', text: '/query ' + t.query });
  else if (t) setActive(t.cid, t.key);
  const ctx = await api('historyctx', { id: h.id });
  if (!row.classList.contains('sel')) return;
  const box = E.histCtx;
  box.replaceChildren(el('div', 'hctxtitle', `${ctx.network ?? h.network} · ${ctx.window ?? h.window} — from the log`));
  if (ctx.error || !Array.isArray(ctx.lines)) {
    box.append(el('div', 'mempty', ctx.error || 'The log could not be read.'));
    return;
  }
  ctx.lines.forEach((line, i) => {
    const d = el('div', i === ctx.at ? 'hctx hat' : 'hctx');
    d.textContent = line;
    box.append(d);
  });
  box.querySelector('.hat')?.scrollIntoView({ block: 'center' });
}

export function openHistory() {
  openDialog(E.dlgHistory);
  E.histQ.focus();
  E.histQ.select();
  // The networks the logs are under, offered in the network field.
  E.histNets.replaceChildren(
    ...[...S.conns.values()].map((c) => {
      const o = el('option');
      o.value = c.name;
      return o;
    }),
  );
}

export function wireHistory() {
  E.histForm.addEventListener('submit', (e) => {
    e.preventDefault();
    if (E.histQ.value.trim()) runSearch(false);
    else note('Type what to look for: words, "a phrase" or the start of a word and *.');
  });
  E.histMore.addEventListener('click', () => next && runSearch(true));
  E.histReindex.addEventListener('click', () => {
    api('reindex');
    note('Making the index again from the chat logs…');
  });
  on('history', ({ rebuilding, lines }) => {
    if (!historyOpen()) return;
    if (rebuilding) note('Making the index again from the chat logs…');
    else if (asked) runSearch(false);
    else note(`The index holds ${lines} lines from the chat logs.`);
  });
}
