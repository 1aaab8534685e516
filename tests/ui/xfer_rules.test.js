import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STATE_TEXT, isFinal, fmtSize, xferPct, xferInfo, xferButtons, xferTitle, barClass, dccChange, offerTexts, sortTransfers,
} from '../../ui/xfer_rules.js';

const rec = (extra = {}) => ({
  id: 'd1', kind: 'get', cid: 'c1', nick: 'bob', file: 'a.txt', path: '', size: 2048, done: 0, incoming: true,
  state: 'offer', err: '', speed: 0, passive: false, started: 1, danger: false, ...extra,
});

test('every state has its text, and exactly five are final', () => {
  assert.deepEqual(STATE_TEXT, {
    offer: 'Waiting for you to accept', waiting: 'Waiting for the other side…', connecting: 'Connecting…',
    active: 'Transferring', done: 'Finished', failed: 'Failed', cancelled: 'Cancelled', declined: 'Declined', expired: 'Expired',
  });
  assert.deepEqual(Object.keys(STATE_TEXT).filter(isFinal), ['done', 'failed', 'cancelled', 'declined', 'expired']);
});

test('sizes: bytes, then kilobytes and megabytes with one decimal', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'], [20 * 1048576, '20.0 MB'], [5 * 1073741824, '5120.0 MB']];
  for (const [n, want] of cases) assert.equal(fmtSize(n), want, String(n));
});

test('the progress bar: share of the size, full when done without a size, never past 100', () => {
  const cases = [
    [{ size: 1000, done: 999 }, 99], [{ size: 1000, done: 1000 }, 100], [{ size: 10, done: 50 }, 100],
    [{ size: -1, done: 500, state: 'active' }, 0], [{ size: -1, done: 500, state: 'done' }, 100], [{ size: 0, done: 0, state: 'done' }, 100],
  ];
  for (const [r, want] of cases) assert.equal(xferPct(rec(r)), want, JSON.stringify(r));
});

test('the information line of files and chats', () => {
  const cases = [
    [{ state: 'active', done: 1024, speed: 1536.7 }, 'from bob · Transferring · 1.0 KB of 2.0 KB · 1.5 KB/s'],
    [{ state: 'active', done: 1024, speed: 0 }, 'from bob · Transferring · 1.0 KB of 2.0 KB'],
    [{ state: 'done', done: 2048, speed: 900 }, 'from bob · Finished · 2.0 KB of 2.0 KB'],
    [{ kind: 'send', incoming: false, state: 'waiting', passive: true }, 'to bob · Waiting for the other side… · 0 B of 2.0 KB · passive'],
    [{ size: -1, state: 'offer' }, 'from bob · Waiting for you to accept'],
    [{ kind: 'chat', file: '', size: 0, state: 'active' }, 'Chatting now'],
    [{ kind: 'chat', file: '', size: 0, state: 'done' }, 'Chat ended'],
    [{ kind: 'chat', file: '', size: 0, state: 'connecting' }, 'Connecting…'],
  ];
  for (const [r, want] of cases) assert.equal(xferInfo(rec(r)), want);
  assert.equal(xferTitle(rec({ kind: 'chat' })), 'Direct chat from bob');
  assert.equal(xferTitle(rec({ kind: 'chat', incoming: false })), 'Direct chat with bob');
  assert.equal(xferTitle(rec()), 'a.txt');
});

test('buttons by state; a received program is never opened from the page', () => {
  const labels = (r) => xferButtons(rec(r)).map(([l, path, body]) => `${l}:${path}:${JSON.stringify(body)}`);
  assert.deepEqual(labels({}), ['Accept:dccaccept:{"id":"d1"}', 'Decline:dccdecline:{"id":"d1"}']);
  assert.deepEqual(labels({ state: 'active' }), ['Cancel:dcccancel:{"id":"d1"}']);
  assert.deepEqual(labels({ state: 'waiting', kind: 'send', incoming: false }), ['Cancel:dcccancel:{"id":"d1"}']);
  assert.deepEqual(labels({ state: 'active', kind: 'chat' }), ['End chat:dcccancel:{"id":"d1"}']);
  assert.deepEqual(labels({ state: 'connecting', kind: 'chat' }), ['Cancel:dcccancel:{"id":"d1"}']);
  assert.deepEqual(labels({ state: 'done' }), ['Open:dccopen:{"id":"d1"}', 'Folder:dccopen:{"id":"d1","folder":true}']);
  assert.deepEqual(labels({ state: 'done', danger: true }), ['Folder:dccopen:{"id":"d1","folder":true}']);
  for (const state of ['failed', 'cancelled', 'declined', 'expired']) assert.deepEqual(labels({ state }), []);
  assert.deepEqual(labels({ state: 'done', kind: 'send', incoming: false }), []);
});

test('bar colours: running, done, stopped', () => {
  assert.deepEqual(['active', 'waiting', 'done', 'failed', 'cancelled', 'expired'].map(barClass), ['run', 'run', 'ok', 'bad', 'bad', 'off']);
});

test('a changed record: offer toasts once, results on the change of state only', () => {
  const offer = rec();
  assert.deepEqual(dccChange(undefined, offer), { offer: true, dropOffer: false, result: null });
  assert.equal(dccChange(offer, rec({ done: 0 })).offer, false, 'the same offer again');
  assert.equal(dccChange(undefined, rec({ incoming: false, kind: 'send' })).offer, false, 'our own record');
  assert.equal(dccChange(offer, rec({ state: 'connecting' })).dropOffer, true);

  const active = rec({ state: 'active', done: 100 });
  const done = rec({ state: 'done', done: 2048 });
  assert.deepEqual(dccChange(active, done).result, { ok: true, text: 'Received a.txt from bob' });
  assert.equal(dccChange(done, { ...done }).result, null, 'the same record again');
  assert.equal(dccChange(active, rec({ state: 'active', done: 900 })).result, null, 'progress only');
  const sent = rec({ kind: 'send', incoming: false, state: 'done' });
  assert.deepEqual(dccChange(rec({ kind: 'send', incoming: false, state: 'active' }), sent).result, { ok: true, text: 'Sent a.txt to bob' });
  assert.deepEqual(dccChange(active, rec({ state: 'failed', err: 'Connection lost' })).result,
    { ok: false, text: 'Receiving a.txt failed: Connection lost' });
  assert.deepEqual(dccChange(undefined, rec({ kind: 'send', incoming: false, state: 'failed', err: 'No reply' })).result,
    { ok: false, text: 'Sending a.txt failed: No reply' });
  assert.deepEqual(dccChange(rec({ kind: 'chat', state: 'connecting' }), rec({ kind: 'chat', state: 'failed', err: 'refused' })).result,
    { ok: false, text: 'Direct chat with bob failed: refused' });
  assert.equal(dccChange(rec({ kind: 'chat', state: 'active' }), rec({ kind: 'chat', state: 'done' })).result, null);
  assert.equal(dccChange(active, rec({ state: 'cancelled' })).result, null);
});

test('offer toast texts, with the size only when known and the warning for programs', () => {
  assert.deepEqual(offerTexts(rec({ file: 'setup.exe', size: 1536, danger: true })), {
    icon: '📥', title: 'bob wants to send you a file', file: 'setup.exe · 1.5 KB',
    warn: '⚠ This is a program or script file - only accept it if you trust bob',
  });
  assert.equal(offerTexts(rec({ size: 0 })).file, 'a.txt · 0 B');
  assert.equal(offerTexts(rec({ size: -1 })).file, 'a.txt');
  assert.equal(offerTexts(rec()).warn, null);
  assert.deepEqual(offerTexts(rec({ kind: 'chat' })), { icon: '💬', title: 'bob wants a direct chat', file: null, warn: null });
});

test('transfers are listed newest first', () => {
  const list = [rec({ id: 'a', started: 5 }), rec({ id: 'b', started: 9 }), rec({ id: 'c', started: 1 })];
  assert.deepEqual(sortTransfers(list).map((d) => d.id), ['b', 'a', 'c']);
});
