// File sharing as the page decides it: the limits, which queued files may go, the thumbnails, and
// the chat line that carries a link. No DOM here.
import { fmtSize } from './xfer_rules.js';

export const MB = 1048576;
export const DEFAULT_LIMITS = { max: 15 * MB, user: 100 * MB, keep: 3600 };
export const LIMITS_TTL_MS = 10 * 60 * 1000;

export const SHARE_NO_WINDOW = 'Open a channel or private chat first, then share the file there.';
export const SHARE_NOT_CONNECTED = 'Connect to the server first.';
export const SHARE_BUSY = 'Please wait for the current upload to finish.';

// Why files cannot be shared into window w of connection c right now, or null.
export function shareRefusal(c, w, busy) {
  if (!c || !w || (w.type !== 'channel' && w.type !== 'query')) return SHARE_NO_WINDOW;
  if (c.state !== 'connected') return SHARE_NOT_CONNECTED;
  if (busy) return SHARE_BUSY;
  return null;
}

// The probe's answer laid over the limits; only sane numbers are taken.
export function takeLimits(limits, answer) {
  const out = { ...limits };
  if (!answer || answer.ok !== true) return out;
  for (const k of ['max', 'user', 'keep']) {
    const v = answer[k];
    if (typeof v === 'number' && Number.isFinite(v) && v > 0) out[k] = v;
  }
  return out;
}

export function keepText(secs) {
  if (secs === 3600) return '1 hour';
  if (secs > 3600) return secs / 3600 + ' hours';
  return Math.round(secs / 60) + ' minutes';
}

export const limitsText = (l) =>
  'Up to ' + fmtSize(l.max) + ' per file · ' + fmtSize(l.user) + ' per person · files are deleted after ' + keepText(l.keep);

export const tooBigText = (max) => '✗ Too big - files can be up to ' + fmtSize(max);

// Marks entries over the largest size as bad and clears those that fit again.
export function markSizes(queue, max) {
  for (const e of queue) {
    if (e.done) continue;
    if (e.file.size > max) {
      e.bad = true;
      e.status = tooBigText(max);
    } else if (e.bad) {
      e.bad = false;
      e.status = '';
    }
  }
}

export const sendable = (e) => !e.done && !e.bad;
export const canSend = (queue, busy) => !busy && queue.some(sendable);
export const isErrorStatus = (e) => !!e.bad || String(e.status ?? '').startsWith('✗');

// The bar of a running upload; the status text shows the unclamped rounded figure.
export function uploadProgress(sent, total) {
  const pct = Math.round((sent / total) * 100);
  return { pct: Math.min(99, pct), status: 'Uploading… ' + pct + '%' };
}

// A thumbnail: 'image' (the picture itself) or an emoji.
export function thumbFor(file) {
  const type = String(file.type ?? '');
  const name = String(file.name ?? '').toLowerCase();
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('video/')) return '🎬';
  if (type.startsWith('audio/')) return '🎵';
  if (type === 'application/pdf' || name.endsWith('.pdf')) return '📕';
  if (name.includes('zip') || name.includes('rar') || name.includes('7z')) return '🗜️';
  return '📄';
}

export const newUploadId = () => 'u' + Math.random().toString(36).slice(2, 10) + Date.now().toString(36);

// ", link works for …" from the answer's expiry (Unix seconds); '' without one.
export function expiryText(expires, nowMs) {
  if (typeof expires !== 'number' || !Number.isFinite(expires)) return '';
  const mins = Math.max(1, Math.round((expires * 1000 - nowMs) / 60000));
  if (mins >= 55 && mins <= 65) return ', link works for 1 hour';
  if (mins >= 120) return ', link works for ' + Math.round(mins / 60) + ' hours';
  return ', link works for ' + mins + ' min';
}

// The sharing server's texts go into a chat line: a line break there would start a second line
// that the process reads as typed input (a command, even), so control characters become spaces.
const oneLine = (s) => String(s ?? '').replace(/[\x00-\x1f\x7f]/g, ' ');

// The chat line for one shared file. `lead` is the user's message for the first shared file.
export function shareLine(lead, answer, file, nowMs) {
  const name = oneLine(answer.name || file.name);
  const size = typeof answer.size === 'number' ? answer.size : file.size;
  return (lead ? lead + ' — ' : '') + '📎 ' + name + ' (' + fmtSize(size) + expiryText(answer.expires, nowMs) + '): ' + oneLine(answer.url);
}

// The footer after a run in which some file failed.
export const failedFooter = (shared) => (shared > 0 ? shared + ' shared, some failed' : 'Upload failed - see the reason above');


// The sharing server a file goes to, as the share dialog names it: the upload address's host.
const NO_SERVER = 'no server set (File sharing in Options)';
export function uploadHost(url) {
  try {
    return new URL(String(url ?? '')).host || NO_SERVER;
  } catch {
    return NO_SERVER;
  }
}
