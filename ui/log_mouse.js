// The mouse in the log: links, channel links, nicks, and copying a selection.
import { E } from './elements.js';
import { openExternal } from './external.js';
import { sendInput } from './send.js';
import { selectNick } from './changes.js';

const selectedText = () => String(window.getSelection() || '');

export function wireLogMouse() {
  const log = E.log;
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
      E.input.focus();
    }
  });
  log.addEventListener('dblclick', (e) => {
    const nk = e.target.closest('.nk');
    if (nk) sendInput('/query ' + nk.dataset.nick);
  });
  // Channel names in the topic join as they do in the log.
  E.topic.addEventListener('click', (e) => {
    const chan = e.target.closest('.chanlink');
    if (chan) sendInput('/join ' + chan.dataset.chan);
  });
  log.addEventListener('mouseup', () => {
    const text = selectedText();
    if (text) navigator.clipboard?.writeText(text).catch(() => {});
  });
}
