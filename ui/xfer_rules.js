// DCC transfers as the page shows them: state texts, sizes, the information line, the buttons a
// record offers and what a change of a record announces. No DOM here.

export const STATE_TEXT = {
  offer: 'Waiting for you to accept',
  waiting: 'Waiting for the other side…',
  connecting: 'Connecting…',
  active: 'Transferring',
  done: 'Finished',
  failed: 'Failed',
  cancelled: 'Cancelled',
  declined: 'Declined',
  expired: 'Expired',
};
const FINAL = new Set(['done', 'failed', 'cancelled', 'declined', 'expired']);
export const isFinal = (state) => FINAL.has(state);
export const stateText = (state) => STATE_TEXT[state] ?? String(state ?? '');

// Sizes in the page: B, KB (one decimal) and MB (one decimal), powers of 1024.
export function fmtSize(n) {
  n = Number(n) || 0;
  if (n < 1024) return n + ' B';
  if (n < 1048576) return (n / 1024).toFixed(1) + ' KB';
  return (n / 1048576).toFixed(1) + ' MB';
}

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
export const isFile = (d) => d.kind !== 'chat';
export const sizeKnown = (d) => typeof d.size === 'number' && d.size >= 0;
// A received file ready on disk.
export const isReceived = (d) => d.kind === 'get' && !!d.incoming && d.state === 'done';

export function xferIcon(d) {
  if (!isFile(d)) return '💬';
  return d.incoming ? '⬇' : '⬆';
}

export function xferTitle(d) {
  if (!isFile(d)) return 'Direct chat ' + (d.incoming ? 'from' : 'with') + ' ' + d.nick;
  return String(d.file ?? '');
}

// Width of the progress bar in percent.
export function xferPct(d) {
  const size = num(d.size);
  if (size > 0) return Math.max(0, Math.min(100, Math.floor((num(d.done) / size) * 100)));
  return d.state === 'done' ? 100 : 0;
}

// Colour class of the bar: running, done, or stopped by an error or the user.
export function barClass(state) {
  if (state === 'done') return 'ok';
  if (state === 'failed' || state === 'cancelled') return 'bad';
  return isFinal(state) ? 'off' : 'run';
}

export function xferInfo(d) {
  let s;
  if (isFile(d)) s = (d.incoming ? 'from ' : 'to ') + d.nick + ' · ' + stateText(d.state);
  else if (d.state === 'active') s = 'Chatting now';
  else if (d.state === 'done') s = 'Chat ended';
  else s = stateText(d.state);
  if (isFile(d) && sizeKnown(d)) s += ' · ' + fmtSize(num(d.done)) + ' of ' + fmtSize(d.size);
  if (d.state === 'active' && num(d.speed) > 0) s += ' · ' + fmtSize(Math.trunc(num(d.speed))) + '/s';
  if (d.passive) s += ' · passive';
  return s;
}

// The buttons of a row: [label, endpoint, body]. A received program or script gets no "Open":
// opening it would run what a stranger sent, so the user goes through the folder instead.
export function xferButtons(d) {
  const id = d.id;
  if (d.state === 'offer') return [['Accept', 'dccaccept', { id }], ['Decline', 'dccdecline', { id }]];
  if (!isFinal(d.state)) return [[!isFile(d) && d.state === 'active' ? 'End chat' : 'Cancel', 'dcccancel', { id }]];
  if (isReceived(d)) {
    const folder = ['Folder', 'dccopen', { id, folder: true }];
    return d.danger ? [folder] : [['Open', 'dccopen', { id }], folder];
  }
  return [];
}

// Newest first.
export const sortTransfers = (list) => [...list].sort((a, b) => num(b.started) - num(a.started));

// What a changed record announces, given the record it replaces (or undefined):
// {offer: show the offer toast, dropOffer: remove it, result: {ok, text} or null}.
export function dccChange(prev, d) {
  const moved = !prev || prev.state !== d.state;
  const out = {
    offer: !!d.incoming && d.state === 'offer' && prev?.state !== 'offer',
    dropOffer: d.state !== 'offer',
    result: null,
  };
  if (!moved) return out;
  if (isFile(d) && d.state === 'done') {
    out.result = { ok: true, text: d.incoming ? 'Received ' + d.file + ' from ' + d.nick : 'Sent ' + d.file + ' to ' + d.nick };
  } else if (isFile(d) && d.state === 'failed') {
    out.result = { ok: false, text: (d.incoming ? 'Receiving' : 'Sending') + ' ' + d.file + ' failed: ' + (d.err ?? '') };
  } else if (!isFile(d) && d.state === 'failed') {
    out.result = { ok: false, text: 'Direct chat with ' + d.nick + ' failed: ' + (d.err ?? '') };
  }
  return out;
}

// The texts of an offer toast.
export function offerTexts(d) {
  if (!isFile(d)) return { icon: '💬', title: d.nick + ' wants a direct chat', file: null, warn: null };
  return {
    icon: '📥',
    title: d.nick + ' wants to send you a file',
    file: String(d.file ?? '') + (sizeKnown(d) ? ' · ' + fmtSize(d.size) : ''),
    warn: d.danger ? '⚠ This is a program or script file - only accept it if you trust ' + d.nick : null,
  };
}
