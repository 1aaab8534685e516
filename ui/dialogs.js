// The dialog frame and the text prompt.
import { $, show, isShown } from './dom.js';

let pending = null; // the open prompt: {cb, settle}

export function openDialog(id) {
  closeDialogs();
  show($('overlay'), true);
  const d = $(id);
  show(d, true);
  // The keyboard follows into the dialog; openers that want another control focus it after this.
  const first = d?.querySelector('.dbody :is(input, select, textarea, button, a[href], [tabindex="0"])') ?? d?.querySelector('.dfoot button:last-of-type');
  first?.focus();
}

export function closeDialogs() {
  const p = pending;
  pending = null;
  p?.settle?.(null);
  show($('overlay'), false);
  for (const d of document.querySelectorAll('.dialog')) show(d, false);
  $('input').focus();
}

export const dialogOpen = () => isShown($('overlay'));

// Asks for one line of text; the callback gets it on OK or Enter, and is not called otherwise.
export function prompt2(title, label, value, cb, settle) {
  openDialog('dlg-prompt');
  pending = { cb, settle };
  $('prompt-title').textContent = title;
  $('prompt-label').textContent = label;
  const input = $('prompt-input');
  input.value = value ?? '';
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
}

// The entered text, or null however else the prompt closes.
export function promptAsync(title, label) {
  return new Promise((resolve) => prompt2(title, label, '', resolve, resolve));
}

function promptOk() {
  const p = pending;
  pending = null;
  const text = $('prompt-input').value;
  closeDialogs();
  p?.cb?.(text);
}

export function wireDialogs() {
  $('overlay').addEventListener('click', closeDialogs);
  document.addEventListener('click', (e) => {
    if (e.target.closest?.('[data-close]')) closeDialogs();
  });
  $('prompt-ok').addEventListener('click', promptOk);
  $('prompt-input').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      promptOk();
    }
  });
  // While a dialog is open Escape closes it; page-wide shortcuts check dialogOpen() themselves.
  document.addEventListener('keydown', (e) => {
    if (dialogOpen() && e.key === 'Escape') {
      e.preventDefault();
      closeDialogs();
    }
  });
}
