import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTypingSignal } from '../../ui/typing_signal.js';

// A hand-driven clock and timer list: advance(ms) fires what falls due.
function rig({ enabled = true } = {}) {
  let now = 1_000_000;
  let timers = [];
  let nextId = 1;
  const sent = [];
  const sig = createTypingSignal({
    post: (to, state) => sent.push(`${to.cid}${to.key} ${state}`),
    now: () => now,
    setTimer: (fn, ms) => {
      timers.push({ id: nextId, at: now + ms, fn });
      return nextId++;
    },
    clearTimer: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
    enabled: () => enabled,
  });
  const advance = (ms) => {
    now += ms;
    for (const t of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((x) => x !== t);
      t.fn();
    }
  };
  return { sig, sent, advance };
}

const chan = { cid: 'c1', key: '#test' };

test('typing sends "active" once, again after 3 s, "paused" after 5 s still, "done" when cleared', () => {
  const { sig, sent, advance } = rig();
  for (const t of ['h', 'he', 'hel', 'hell', 'hello']) {
    sig.input(t, chan);
    advance(100);
  }
  assert.deepEqual(sent, ['c1#test active']);
  for (let i = 0; i < 40; i++) {
    sig.input('hello more', chan);
    advance(100);
  }
  assert.deepEqual(sent, ['c1#test active', 'c1#test active']);
  advance(5000);
  assert.deepEqual(sent.at(-1), 'c1#test paused');
  sig.input('hello mor', chan);
  assert.deepEqual(sent.at(-1), 'c1#test active', 'the first key after a pause signals at once');
  sig.input('', chan);
  assert.deepEqual(sent.slice(-1), ['c1#test done']);
  advance(10000);
  assert.equal(sent.length, 5);
});

test('a command or another window ends the signal with "done"', () => {
  const { sig, sent } = rig();
  sig.input('hi', chan);
  sig.input('hi', { cid: 'c1', key: 'bob' });
  sig.input('/join #x', { cid: 'c1', key: 'bob' });
  assert.deepEqual(sent, ['c1#test active', 'c1#test done', 'c1bob active', 'c1bob done']);
});

test('no chat window, a forgotten signal and a disabled setting send nothing', () => {
  const { sig, sent, advance } = rig();
  sig.input('hi', null);
  sig.input('hi', chan);
  sig.forget();
  advance(6000);
  sig.stop('done');
  assert.deepEqual(sent, ['c1#test active']);

  const off = rig({ enabled: false });
  off.sig.input('hi', chan);
  off.advance(6000);
  off.sig.input('', chan);
  assert.deepEqual(off.sent, []);
});

test('stop("paused") keeps the target, stop("done") forgets it', () => {
  const { sig, sent } = rig();
  sig.input('hi', chan);
  sig.stop('paused');
  assert.equal(sig.running(), true);
  assert.equal(sig.typing(), false);
  sig.stop('done');
  assert.equal(sig.running(), false);
  sig.stop('done');
  assert.deepEqual(sent, ['c1#test active', 'c1#test paused', 'c1#test done']);
});
