// The mouse in the log: links, channel links, nicks, and copying a selection.
import { $ } from './dom.js';
import { openExternal } from './external.js';
import { sendInput } from './input.js';
import { selectNick } from './nav.js';

const selectedText = () => String(window.getSelection() || '');

export function wireLogMouse() {
  const log = $('log');
  log.addEventListener('click', (e) => {
    const a = e.target.closest('a');
    if (a) {
      e.preventDefault();
      openExternal(a.dataset.url || a.href);
      return;
    }
    const chan = e.target.closest('.chanlink');
    if (chan) {
      sendInput('/join ' + chan.dataset.chan);
      return;
    }
    const nk = e.target.closest('.nk');
    if (nk && !selectedText()) {
      selectNick(nk.dataset.nick);
      $('input').focus();
    }
  });
  log.addEventListener('dblclick', (e) => {
    const nk = e.target.closest('.nk');
    if (nk) sendInput('/query ' + nk.dataset.nick);
  });
  // Channel names in the topic join as they do in the log.
  $('topic').addEventListener('click', (e) => {
    const chan = e.target.closest('.chanlink');
    if (chan) sendInput('/join ' + chan.dataset.chan);
  });
  log.addEventListener('mouseup', () => {
    const text = selectedText();
    if (text) navigator.clipboard?.writeText(text).catch(() => {});
  });
}
