// Lines typed in a window that still wait for the connection's pace: a counter by the input box,
// and a button that drops them (the server keeps the count; the "queued" event tells it).
import { activeWin, S } from './state.js';
import { show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { api } from './api.js';

export function waitingText(n) {
  return n === 1 ? '1 line waiting to be sent' : `${n} lines waiting to be sent`;
}

export function renderSendWait() {
  const n = activeWin()?.waiting || 0;
  show(E.sendwait, n > 0);
  if (n > 0) E.sendwaitText.textContent = waitingText(n);
}

export function wireSendWait() {
  on('queued', ({ cid, key }) => {
    if (S.active && S.active.cid === cid && S.active.key === key) renderSendWait();
  });
  on('active', renderSendWait);
  E.sendwaitCancel.addEventListener('click', () => {
    if (!S.active) return;
    api('cancelsends', { cid: S.active.cid, key: S.active.key });
  });
}
