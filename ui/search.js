// The search bar of the active window. The query lives in S.search; the log redraws on
// 'search', and a change of window ends the search (changes.js clears the query).
import { S } from './state.js';
import { show } from './dom.js';
import { E } from './elements.js';
import { on, emit } from './bus.js';

export { lineMatches } from './search_match.js';

function setQuery(query) {
  S.search = query;
  emit('search', { query });
}

export function openSearch() {
  show(E.searchbar, true);
  E.search.focus();
  E.search.select();
}

function resetBar() {
  show(E.searchbar, false);
  E.search.value = '';
  E.searchCount.textContent = '';
}

export function closeSearch(silent) {
  const was = !!S.search;
  resetBar();
  if (silent) {
    S.search = '';
    return;
  }
  if (was) setQuery('');
  E.input.focus();
}

export function wireSearch() {
  let timer = 0;
  const box = E.search;
  box.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (!box.value.trim()) E.searchCount.textContent = '';
      setQuery(box.value.trim());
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
  on('active', ({ changed }) => {
    if (changed) resetBar();
  });
}
