import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_LIMITS, MB, shareRefusal, takeLimits, keepText, limitsText, markSizes, canSend, isErrorStatus, uploadProgress,
  thumbFor, expiryText, shareLine, failedFooter, newUploadId, uploadHost,
} from '../../ui/share_rules.js';

const file = (name, size, type = '') => ({ name, size, type });
const entry = (f, extra = {}) => ({ file: f, id: 'u1', done: false, bad: false, status: '', ...extra });

test('sharing needs a channel or private chat on a connected connection and no upload running', () => {
  const on = { state: 'connected' };
  const chan = { type: 'channel' };
  const cases = [
    [null, null, false, 'Open a channel or private chat first, then share the file there.'],
    [on, { type: 'status' }, false, 'Open a channel or private chat first, then share the file there.'],
    [on, { type: 'dcc' }, false, 'Open a channel or private chat first, then share the file there.'],
    [{ state: 'connecting' }, chan, false, 'Connect to the server first.'],
    [on, chan, true, 'Please wait for the current upload to finish.'],
    [on, chan, false, null],
    [on, { type: 'query' }, false, null],
  ];
  for (const [c, w, busy, want] of cases) assert.equal(shareRefusal(c, w, busy), want);
});

test('limits start at 15 MB, 100 MB and an hour; the probe replaces what it states', () => {
  assert.equal(limitsText(DEFAULT_LIMITS), 'Up to 15.0 MB per file · 100.0 MB per person · files are deleted after 1 hour');
  assert.deepEqual(takeLimits(DEFAULT_LIMITS, { ok: true, max: 5 * MB, user: null, keep: 7200 }), { max: 5 * MB, user: 100 * MB, keep: 7200 });
  assert.deepEqual(takeLimits(DEFAULT_LIMITS, { ok: false, max: 1 }), DEFAULT_LIMITS);
  assert.deepEqual(takeLimits(DEFAULT_LIMITS, {}), DEFAULT_LIMITS, 'an unreachable process');
  assert.deepEqual(takeLimits(DEFAULT_LIMITS, { ok: true, max: '9', user: -1, keep: 0 }), DEFAULT_LIMITS);
  const keeps = [[3600, '1 hour'], [7200, '2 hours'], [5400, '1.5 hours'], [1800, '30 minutes'], [90, '2 minutes']];
  for (const [s, want] of keeps) assert.equal(keepText(s), want);
});

test('a 20 MB file is too big for the default limits until it fits again; done entries are left alone', () => {
  const big = entry(file('big.iso', 20 * MB));
  const small = entry(file('a.png', 1000, 'image/png'));
  const q = [big, small];
  markSizes(q, DEFAULT_LIMITS.max);
  assert.equal(big.bad, true);
  assert.equal(big.status, '✗ Too big - files can be up to 15.0 MB');
  assert.equal(isErrorStatus(big), true);
  assert.equal(small.bad, false);
  assert.equal(canSend(q, false), true);
  assert.equal(canSend(q, true), false);
  assert.equal(canSend([big], false), false);
  markSizes(q, 30 * MB);
  assert.deepEqual([big.bad, big.status], [false, '']);
  const done = entry(file('x', 99 * MB), { done: true, status: '✓ Shared' });
  markSizes([done], MB);
  assert.deepEqual([done.bad, done.status], [false, '✓ Shared']);
  assert.equal(isErrorStatus(entry(file('x', 1), { status: '✗ Upload failed' })), true);
  assert.equal(isErrorStatus(entry(file('x', 1), { status: 'Uploading… 5%' })), false);
});

test('upload progress: the bar stops at 99, the text says the rounded figure', () => {
  assert.deepEqual(uploadProgress(0, 200), { pct: 0, status: 'Uploading… 0%' });
  assert.deepEqual(uploadProgress(101, 200), { pct: 51, status: 'Uploading… 51%' });
  assert.deepEqual(uploadProgress(200, 200), { pct: 99, status: 'Uploading… 100%' });
});

test('thumbnails by type and name', () => {
  const cases = [[file('p.png', 1, 'image/png'), 'image'], [file('m.mp4', 1, 'video/mp4'), '🎬'], [file('s.ogg', 1, 'audio/ogg'), '🎵'],
    [file('d.pdf', 1, 'application/pdf'), '📕'], [file('D.PDF', 1), '📕'], [file('a.zip', 1, 'application/zip'), '🗜️'],
    [file('b.RAR', 1), '🗜️'], [file('c.7z', 1), '🗜️'], [file('notes.txt', 1, 'text/plain'), '📄']];
  for (const [f, want] of cases) assert.equal(thumbFor(f), want, f.name);
});

test('the expiry text from minutes left', () => {
  const now = 1_700_000_000_000;
  const at = (mins) => (now + mins * 60000) / 1000;
  const cases = [[60, ', link works for 1 hour'], [55, ', link works for 1 hour'], [65, ', link works for 1 hour'],
    [66, ', link works for 66 min'], [90, ', link works for 90 min'], [119, ', link works for 119 min'],
    [120, ', link works for 2 hours'], [150, ', link works for 3 hours'], [10, ', link works for 10 min'], [-5, ', link works for 1 min']];
  for (const [mins, want] of cases) assert.equal(expiryText(at(mins), now), want, String(mins));
  assert.equal(expiryText(undefined, now), '');
  assert.equal(expiryText('soon', now), '');
});

test('chat lines: the message leads the first file only; the answer names and sizes it when it says so', () => {
  const now = 1_700_000_000_000;
  const a = { ok: true, url: 'https://f.example/x/a.png', expires: now / 1000 + 3600 };
  assert.equal(shareLine('look', a, file('a.png', 2048), now), 'look — 📎 a.png (2.0 KB, link works for 1 hour): https://f.example/x/a.png');
  assert.equal(shareLine('', { ...a, name: 'b1.png', size: 10 }, file('b.png', 2048), now), '📎 b1.png (10 B, link works for 1 hour): https://f.example/x/a.png');
  assert.equal(shareLine('', { ok: true, url: 'u' }, file('c.bin', 0), now), '📎 c.bin (0 B): u');
});

test('a sharing server cannot add lines of its own to the chat line', () => {
  const line = shareLine('', { ok: true, url: 'https://x/\r\n/quit bye', name: 'a\nb' }, file('a', 1), 0);
  assert.equal(line, '📎 a b (1 B): https://x/  /quit bye');
  assert.doesNotMatch(line, /[\r\n]/);
});

test('footer after failures and upload ids', () => {
  assert.equal(failedFooter(2), '2 shared, some failed');
  assert.equal(failedFooter(0), 'Upload failed - see the reason above');
  const ids = new Set(Array.from({ length: 50 }, newUploadId));
  assert.equal(ids.size, 50);
  for (const id of ids) assert.match(id, /^u[0-9a-z]+$/);
});

test('the share dialog names the host files go to', () => {
  const CASES = [
    ['https://files.example.net/Vesk-files/upload.php', 'files.example.net'],
    ['http://127.0.0.1:8080/upload.php', '127.0.0.1:8080'],
    ['', 'no server set (File sharing in Options)'],
    ['not a url', 'no server set (File sharing in Options)'],
    [undefined, 'no server set (File sharing in Options)'],
  ];
  for (const [url, want] of CASES) assert.equal(uploadHost(url), want, String(url));
});
