// Links never open inside the page: web addresses go to the default browser through the process.
import { api } from './api.js';

export function openExternal(url) {
  if (typeof url === 'string' && /^https?:\/\//i.test(url)) api('openurl', { url });
}

// Page-wide: no navigation by any link; the log's own clicks are handled in log_mouse.js.
export function wireLinks() {
  document.addEventListener(
    'click',
    (e) => {
      const a = e.target.closest?.('a');
      if (!a) return;
      e.preventDefault();
      if (a.closest('#log') || a.classList.contains('chanlink')) return;
      const href = a.getAttribute('href');
      if (href && href !== '#') openExternal(href);
    },
    true,
  );
  document.addEventListener(
    'auxclick',
    (e) => {
      const a = e.target.closest?.('a');
      if (!a || e.button !== 1) return;
      e.preventDefault();
      if (a.dataset.url) openExternal(a.dataset.url);
    },
    true,
  );
  window.open = (url) => {
    openExternal(String(url ?? ''));
    return null;
  };
  // Only plain text leaves through the clipboard, never the log's markup.
  document.addEventListener('copy', (e) => {
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA')) return;
    const sel = window.getSelection();
    if (!sel || sel.isCollapsed) return;
    e.clipboardData.setData('text/plain', sel.toString());
    e.preventDefault();
  });
}
