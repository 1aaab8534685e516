// Searching the active window: matching, marking, and the search bar.
import { S } from './state.js';
import { stripCodes } from './format.js';
import { show } from './dom.js';
import { E } from './elements.js';
import { renderLog } from './chat_view.js';

export function lineMatches(line, query) {
  if (!query) return true;
  return ((line.nick || '') + ' ' + stripCodes(line.text)).toLowerCase().includes(query.toLowerCase());
}

// Wraps every case-insensitive occurrence of the query in the element's text in <mark>.
export function markText(root, query) {
  const q = query.toLowerCase();
  if (!q) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n; (n = walker.nextNode()); ) nodes.push(n);
  for (let node of nodes) {
    for (let at = node.data.toLowerCase().indexOf(q); at >= 0; at = node.data.toLowerCase().indexOf(q)) {
      const hit = node.splitText(at);
      node = hit.splitText(q.length);
      const mark = document.createElement('mark');
      hit.replaceWith(mark);
      mark.append(hit);
    }
  }
}

export function openSearch() {
  show(E.searchbar, true);
  E.search.focus();
  E.search.select();
}

export function closeSearch(silent) {
  const was = !!S.search;
  show(E.searchbar, false);
  S.search = '';
  E.search.value = '';
  E.searchCount.textContent = '';
  if (silent) return;
  if (was) renderLog();
  E.input.focus();
}

export function wireSearch() {
  let timer = 0;
  const box = E.search;
  box.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      S.search = box.value.trim();
      if (!S.search) E.searchCount.textContent = '';
      renderLog();
    }, 150);
  });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeSearch();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      E.input.focus();
    }
  });
  E.searchClose.addEventListener('click', () => closeSearch());
}
