// Every alert sound rendered offline through the page's own sound module, then measured: its
// frequencies, when its tones start, when it ends, and its level.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage } from './harness.js';
import { dominant, level, crossingFreq, onsets, end, peak } from './signal.js';

const SR = 32000;
let browser, vesk, page;
before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
  page = await openPage(browser, vesk.url);
  await page.waitForFunction(() => window.S.version !== '');
});
after(async () => {
  assert.deepEqual(page?.errors ?? [], []);
  await browser?.close();
  await vesk?.stop();
});

// Renders one sound at a master gain; the samples come back as a plain array.
const render = (key, gain) =>
  page.evaluate(
    async ([key, gain, sr]) => {
      const { scheduleSound } = await import('/sounds.js');
      const ctx = new OfflineAudioContext(1, Math.ceil(sr * 1.4), sr);
      scheduleSound(ctx, key, gain);
      return Array.from((await ctx.startRendering()).getChannelData(0));
    },
    [key, gain, SR],
  );

const glide = (f, f2, d, t) => f * (f2 / f) ** (t / d);
const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol * want, `${what}: ${got.toFixed(1)} is not near ${want.toFixed(1)}`);

// sound -> [from, to, frequency] windows of steady tones; glide windows [from, to, frequency at the
// middle]; tone starts; end (the last tone's start + length + the 50 ms the oscillator outlives it).
const SOUNDS = [
  ['chime', { steady: [[0.01, 0.09, 784], [0.3, 0.45, 1175]], starts: [0, 0.12], end: 0.67 }],
  ['ping', { steady: [[0.02, 0.2, 1320]], starts: [0], end: 0.35 }],
  ['pop', { glides: [[0.005, 0.025, glide(600, 180, 0.12, 0.015)], [0.08, 0.11, glide(600, 180, 0.12, 0.095)]], starts: [0], end: 0.17 }],
  ['bell', { steady: [[0.05, 0.3, 1046]], starts: [0], end: 1.15 }],
  ['digital', { steady: [[0.01, 0.07, 1000], [0.13, 0.19, 1000]], starts: [0, 0.12], end: 0.25 }],
  ['knock', { glides: [[0.005, 0.035, glide(220, 110, 0.09, 0.02)], [0.155, 0.185, glide(220, 110, 0.09, 0.02)]], starts: [0, 0.15], end: 0.29 }],
  ['bubble', { glides: [[0.01, 0.03, glide(400, 1400, 0.18, 0.02)], [0.14, 0.16, glide(400, 1400, 0.18, 0.15)]], starts: [0], end: 0.23 }],
  ['notify', { steady: [[0.015, 0.095, 659], [0.12, 0.195, 784], [0.225, 0.33, 1046]], starts: [0, 0.1, 0.2], end: 0.47 }],
  ['marimba', { steady: [[0.01, 0.085, 523], [0.2, 0.35, 659]], starts: [0, 0.09], end: 0.59 }],
];

for (const [key, want] of SOUNDS) {
  test(`sound ${key}: frequencies, tone starts and length`, async () => {
    const x = await render(key, 0.5);
    for (const [t0, t1, f] of want.steady ?? []) near(dominant(x, SR, t0, t1), f, 0.01, `${key} ${t0}-${t1}s`);
    for (const [t0, t1, f] of want.glides ?? []) near(crossingFreq(x, SR, t0, t1), f, 0.02, `${key} glide ${t0}-${t1}s`);
    const got = onsets(x, SR);
    assert.equal(got.length, want.starts.length, `${key} starts at ${got}`);
    got.forEach((t, i) => assert.ok(Math.abs(t - want.starts[i]) < 0.015, `${key} tone ${i} starts at ${t}`));
    assert.ok(Math.abs(end(x, SR) - want.end) < 0.004, `${key} ends at ${end(x, SR)}`);
  });
}

test('the bell strikes its three partials together', async () => {
  const x = await render('bell', 0.5);
  const base = level(x, SR, 0.05, 0.3, 1046);
  for (const f of [1568, 2093]) assert.ok(level(x, SR, 0.05, 0.3, f) > 0.1 * base, `partial ${f}`);
  assert.ok(level(x, SR, 0.05, 0.3, 1300) < 0.02 * base, 'nothing between the partials');
});

test('the master gain sets the level; no sound and a silent volume render nothing', async () => {
  near(peak(await render('ping', 0.5)), 0.5, 0.03, 'full volume');
  near(peak(await render('ping', 0.2)), 0.2, 0.03, 'volume 40');
  assert.equal(peak(await render('ping', 0)), 0);
  assert.equal(peak(await render('none', 0.5)), 0);
});
