// The dialog frame and the text prompt.
import { show, isShown } from './dom.js';
import { E, byId } from './elements.js';

let pending = null; // the open prompt: {cb, settle}

// `dlg` is the dialog element (`E.dlgServers`) or its id.
export function openDialog(dlg) {
  closeDialogs();
  show(E.overlay, true);
  const d = typeof dlg === 'string' ? byId(dlg) : dlg;
  show(d, true);
  // The keyboard follows into the dialog; openers that want another control focus it after this.
  const first = d?.querySelector('.dbody :is(input, select, textarea, button, a[href], [tabindex="0"])') ?? d?.querySelector('.dfoot button:last-of-type');
  first?.focus();
}

export function closeDialogs() {
  const p = pending;
  pending = null;
  p?.settle?.(null);
  show(E.overlay, false);
  for (const d of document.querySelectorAll('.dialog')) show(d, false);
  E.input.focus();
}

export const dialogOpen = () => isShown(E.overlay);

// Asks for one line of text; the callback gets it on OK or Enter, and is not called otherwise.
export function prompt2(title, label, value, cb, settle) {
  openDialog(E.dlgPrompt);
  pending = { cb, settle };
  E.promptTitle.textContent = title;
  E.promptLabel.textContent = label;
  const input = E.promptInput;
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
  const text = E.promptInput.value;
  closeDialogs();
  p?.cb?.(text);
}

export function wireDialogs() {
  E.overlay.addEventListener('click', closeDialogs);
  document.addEventListener('click', (e) => {
    if (e.target.closest?.('[data-close]')) closeDialogs();
  });
  E.promptOk.addEventListener('click', promptOk);
  E.promptInput.addEventListener('keydown', (e) => {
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
