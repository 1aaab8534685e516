// The input box: typed text goes to the process for the active window.
import { S } from './state.js';
import { api } from './api.js';
import { $ } from './dom.js';

export function sendInput(text) {
  if (!S.active || !text) return;
  api('input', { cid: S.active.cid, key: S.active.key, text });
}

export function wireInput() {
  const input = $('input');
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    const text = input.value;
    input.value = '';
    sendInput(text);
  });
}
