// The page side by side with The Lounge: both run against the same scripted IRC server
// (irc_stage.js, one per client), both pages in the same headless chromium at 1280x800, in
// interleaved rounds. Prints every figure per client and the ratios; asserts nothing.
//
//   node bench/page/side_by_side.js [--rounds=3] [--run=switch,members,flood,queries,startup]
//        [--flood=30,5] [--lounge=DIR] [--before=VESK_BINARY]
//
// The Lounge is found through --lounge= or LOUNGE_DIR (a folder where `npm install thelounge
// node@22` ran); without it only Vesk runs. --before= adds an older vesk binary as a third client.
import { loadavg } from 'node:os';
import { launchBrowser, VESK } from '../../tests/e2e/harness.js';
import { startStage } from './irc_stage.js';
import { startVeskWith } from './vesk_process.js';
import { findLounge, startLounge, signIn } from './lounge.js';

const arg = (name, def) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? def;
const ROUNDS = Number(arg('rounds', 3));
const RUNS = arg('run', 'switch,members,flood,queries,startup').split(',');
const [FLOOD1, FLOOD2] = arg('flood', '30,5').split(',').map(Number);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the clients

// What each page shows, read the same way for both: the newest line's text in the active window,
// a window's entry in the list, the member count, the number of private windows.
const VESK_VIEW = {
  entry: (name) => `#treelist .tnode[data-key="${name.toLowerCase()}"]`,
  lastText: () => document.querySelector('#lines')?.lastElementChild?.querySelector('.txt')?.textContent ?? '',
  members: () => Number(document.querySelector('#nickcount b')?.textContent ?? 0),
  queries: () => document.querySelectorAll('#treelist .tnode.t-query').length,
  opened: async () => {},
};
const LOUNGE_VIEW = {
  entry: (name) => `.channel-list-item[data-name="${name}"]`,
  lastText: () => {
    let m = document.querySelector('#chat .chat-view .messages')?.lastElementChild;
    while (m && !m.classList.contains('msg')) m = m.previousElementSibling;
    return m?.querySelector('.content')?.textContent ?? '';
  },
  members: () => Number(/\d+/.exec(document.querySelector('.userlist .count input')?.placeholder ?? '')?.[0] ?? 0),
  queries: () => document.querySelectorAll('.channel-list-item[data-type="query"]').length,
  opened: signIn,
};

function clients(lounge, before) {
  const list = [{ name: 'Vesk', view: VESK_VIEW, start: (o) => startVeskWith(VESK, o) }];
  if (before) list.push({ name: 'Vesk before', view: VESK_VIEW, start: (o) => startVeskWith(before, o) });
  if (lounge.main) list.push({ name: 'The Lounge', view: LOUNGE_VIEW, start: (o) => startLounge(lounge, o) });
  return list;
}

// ---- the page's probes: long tasks, frames, main-thread time, heap

const PROBE = () => {
  window.__bench = { long: [], frames: 0, maxGap: 0, last: 0 };
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) window.__bench.long.push(e.duration);
  }).observe({ type: 'longtask', buffered: true });
  const tick = (t) => {
    const b = window.__bench;
    if (b.last) b.maxGap = Math.max(b.maxGap, t - b.last);
    b.last = t;
    b.frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};

async function openClient(browser, client, opts) {
  const proc = await client.start(opts);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(PROBE);
  await page.goto(proc.url);
  await client.view.opened(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  return {
    proc,
    page,
    view: client.view,
    busy: () => metric('TaskDuration'),
    async heap() {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    },
    domNodes: () => page.evaluate(() => document.getElementsByTagName('*').length),
    // Long tasks and frames from now on.
    resetProbe: () => page.evaluate(() => Object.assign(window.__bench, { long: [], frames: 0, maxGap: 0, last: 0 })),
    probe: () => page.evaluate(() => ({ ...window.__bench, longest: Math.max(0, ...window.__bench.long) })),
    async waitFor(fn, arg, ms = 120000) {
      await page.waitForFunction(fn, arg, { timeout: ms, polling: 50 });
    },
    async close() {
      await page.close();
      await proc.stop();
    },
  };
}

const waitLast = (c, text, ms) => c.page.waitForFunction(new Function('want', `return (${c.view.lastText})() === want`), text, { timeout: ms ?? 120000, polling: 50 });
const click = (c, name) => c.page.locator(c.view.entry(name)).click();

const filler = (chan, n) => Array.from({ length: n }, (_, i) => [['alice', 'bob', 'carol', 'dave'][i % 4], `${chan} line ${i} \x02bold\x02 and a link https://example.com/${i} to see`]);

// ---- the runs; each returns {figure: value}

// Switching between two windows of 1,500 lines: click to the painted frame.
async function runSwitch(browser, client) {
  const stage = await startStage({ history: { '#a': filler('#a', 1500), '#b': filler('#b', 1500) } });
  const c = await openClient(browser, client, { ircPort: stage.port, channels: ['#a', '#b'] });
  try {
    await stage.joinsAtLeast(2);
    await stage.barrier();
    for (const ch of ['#a', '#b']) {
      await c.page.locator(c.view.entry(ch)).waitFor();
      await click(c, ch);
      await waitLast(c, `${ch} line 1499 bold and a link https://example.com/1499 to see`);
    }
    await sleep(500);
    const times = [];
    const busy0 = await c.busy();
    for (let i = 0; i < 20; i++) {
      const ch = i % 2 ? '#b' : '#a';
      const sel = c.view.entry(ch);
      times.push(
        await c.page.evaluate(
          (sel) =>
            new Promise((resolve) => {
              const t = performance.now();
              document.querySelector(sel).click();
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t), 0));
            }),
          sel,
        ),
      );
      await waitLast(c, `${ch} line 1499 bold and a link https://example.com/1499 to see`, 10000);
      await sleep(100);
    }
    const busyPer = ((await c.busy()) - busy0) * 1000 / times.length;
    return { 'switch, click to painted frame (median ms)': median(times), 'switch, main-thread busy per switch (ms)': busyPer };
  } finally {
    await c.close();
    stage.close();
  }
}

// A channel of 20,000 members: switching to it, then 2,000 JOIN/PART pairs at 200 a second.
async function runMembers(browser, client) {
  const crowd = Array.from({ length: 20000 }, (_, i) => (i < 50 ? '@' : i < 300 ? '+' : '') + 'member' + i);
  const stage = await startStage({ members: { '#big': crowd } });
  const c = await openClient(browser, client, { ircPort: stage.port, channels: ['#small', '#big'] });
  try {
    await stage.joinsAtLeast(2);
    await stage.barrier();
    await c.page.locator(c.view.entry('#big')).waitFor();
    await c.page.locator(c.view.entry('#small')).waitFor();
    await click(c, '#small');
    await sleep(1000);
    await c.resetProbe();
    const t0 = performance.now();
    await click(c, '#big');
    await c.page.waitForFunction(new Function(`return (${c.view.members})() === 20001`), null, { timeout: 120000, polling: 'raf' });
    await c.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const open = performance.now() - t0;
    const openLongest = (await c.probe()).longest;
    await sleep(500);
    await c.resetProbe();
    const busy0 = await c.busy();
    const w0 = performance.now();
    for (let tick = 0; tick < 100; tick++) {
      const lines = [];
      for (let k = 0; k < 20; k++) {
        const n = tick * 20 + k;
        lines.push(`:guest${n}!u@h JOIN #big`, `:member${20000 - 1 - n}!u@h PART #big :bye`);
      }
      stage.send(lines);
      await sleep(Math.max(0, w0 + (tick + 1) * 100 - performance.now()));
    }
    const wall = performance.now() - w0;
    const busy = ((await c.busy()) - busy0) * 1000;
    const p = await c.probe();
    await stage.barrier();
    const s0 = performance.now();
    await c.page.waitForFunction(new Function(`return (${c.view.members})() === 20001`), null, { timeout: 120000, polling: 100 });
    return {
      'open 20,000-member channel (ms)': open,
      'open: longest task (ms, 0 = none over 50)': openLongest,
      'churn: longest task (ms, 0 = none over 50)': p.longest,
      'churn: longest frame gap (ms)': p.maxGap,
      'churn: main thread busy (%)': (100 * busy) / wall,
      'churn: settled after the last pair (ms)': performance.now() - s0,
    };
  } finally {
    await c.close();
    stage.close();
  }
}

// A flood into the active window: 1,000 lines a second, then 5,000 a second.
async function runFlood(browser, client) {
  const stage = await startStage({});
  const c = await openClient(browser, client, { ircPort: stage.port, channels: ['#flood'] });
  try {
    await stage.joinsAtLeast(1);
    await c.page.locator(c.view.entry('#flood')).waitFor();
    await click(c, '#flood');
    stage.send(':bob!u@h PRIVMSG #flood :ready');
    await waitLast(c, 'ready');
    await sleep(500);
    const heap0 = await c.heap();
    const out = {};
    let seq = 0;
    for (const [rate, secs] of [[1000, FLOOD1], [5000, FLOOD2]]) {
      await c.resetProbe();
      // The newest line shown, sampled in the page four times a second.
      await c.page.evaluate(new Function(`window.__shown = []; window.__sampler = setInterval(() => window.__shown.push([performance.now(), (${c.view.lastText})()]), 250);`));
      const busy0 = await c.busy();
      const pageT0 = await c.page.evaluate(() => performance.now());
      const w0 = performance.now();
      const first = seq;
      for (let tick = 0; tick < secs * 100; tick++) {
        const lines = [];
        for (let k = 0; k < rate / 100; k++) lines.push(`:bob!u@h PRIVMSG #flood :flood ${seq++} some ordinary words of chat`);
        stage.send(lines);
        await sleep(Math.max(0, w0 + (tick + 1) * 10 - performance.now()));
      }
      const wall = performance.now() - w0;
      const busy = ((await c.busy()) - busy0) * 1000;
      const p = await c.probe();
      const shown = await c.page.evaluate(() => (clearInterval(window.__sampler), window.__shown));
      // Only what the page showed before the phase ended (a busy page reads its samples late).
      const inTime = shown.filter(([t]) => t <= pageT0 + wall + 100);
      const newest = Math.max(first - 1, ...inTime.map(([, t]) => Number(/^flood (\d+)/.exec(t)?.[1] ?? -1)));
      const label = `${rate}/s for ${secs} s`;
      out[`${label}: longest task (ms, 0 = none over 50)`] = p.longest;
      out[`${label}: longest frame gap (ms)`] = p.maxGap;
      out[`${label}: main thread busy (%)`] = (100 * busy) / wall;
      out[`${label}: frames dropped (%)`] = Math.max(0, 100 * (1 - p.frames / (wall / (1000 / 60))));
      out[`${label}: lines shown per second`] = ((newest - first + 1) * 1000) / wall;
      out[`${label}: lines behind at its end`] = seq - 1 - newest;
    }
    const c0 = performance.now();
    try {
      await waitLast(c, `flood ${seq - 1} some ordinary words of chat`, 60000);
      out['caught up after the flood (ms)'] = performance.now() - c0;
    } catch {
      out['caught up after the flood (ms)'] = Infinity;
    }
    out['JS heap before (MiB)'] = heap0 / 1048576;
    out['JS heap after (MiB)'] = (await c.heap()) / 1048576;
    out['DOM elements after'] = await c.domNodes();
    return out;
  } finally {
    await c.close();
    stage.close();
  }
}

// 1,000 private windows opened at once by messages from new nicks.
async function runQueries(browser, client) {
  const stage = await startStage({});
  const c = await openClient(browser, client, { ircPort: stage.port, channels: ['#home'] });
  try {
    await stage.joinsAtLeast(1);
    await c.page.locator(c.view.entry('#home')).waitFor();
    await click(c, '#home');
    await sleep(500);
    await c.resetProbe();
    const t0 = performance.now();
    stage.send(Array.from({ length: 1000 }, (_, i) => `:stranger${i}!u@h PRIVMSG me :hello from stranger ${i}`));
    // The last one's window is listed (Vesk keeps 500 windows a connection, closing the oldest).
    await c.page.locator(c.view.entry('stranger999')).waitFor({ timeout: 300000 });
    // Answers input: a key typed into the page is handled.
    await c.page.keyboard.press('a');
    const answered = performance.now() - t0;
    const p = await c.probe();
    return {
      '1,000 new query windows: page answers again after (ms)': answered,
      '1,000 new query windows: longest task (ms, 0 = none over 50)': p.longest,
      '1,000 new query windows: windows listed': await c.page.evaluate(new Function(`return (${c.view.queries})()`)),
    };
  } finally {
    await c.close();
    stage.close();
  }
}

// Start-up with 20 windows of 1,500 lines replayed by the server: process start to the last
// window shown with its newest line; then the page's JS heap.
async function runStartup(browser, client) {
  const chans = Array.from({ length: 20 }, (_, i) => '#c' + (i + 1));
  const history = Object.fromEntries(chans.map((ch) => [ch, filler(ch, 1500)]));
  const stage = await startStage({ history });
  const c = await openClient(browser, client, { ircPort: stage.port, channels: chans });
  try {
    await c.page.locator(c.view.entry('#c20')).waitFor({ timeout: 120000 });
    await stage.joinsAtLeast(20);
    await click(c, '#c20');
    await waitLast(c, '#c20 line 1499 bold and a link https://example.com/1499 to see');
    const shown = performance.now() - c.proc.started;
    return { 'start-up to the last window shown (ms)': shown, 'JS heap with 20 windows (MiB)': (await c.heap()) / 1048576 };
  } finally {
    await c.close();
    stage.close();
  }
}

const RUNNERS = { switch: runSwitch, members: runMembers, flood: runFlood, queries: runQueries, startup: runStartup };

function median(a) {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

const lounge = findLounge(arg('lounge', process.env.LOUNGE_DIR));
if (!lounge.main) console.log(`The Lounge is skipped: ${lounge.why}. Install it outside the repository (npm install thelounge node@22) and pass --lounge=DIR.`);
const list = clients(lounge, arg('before'));
const browser = await launchBrowser();
const results = {}; // run -> client -> figure -> [values]
const loads = [loadavg()[0]];
try {
  for (let r = 0; r < ROUNDS; r++) {
    for (const run of RUNS) {
      const order = r % 2 ? [...list].reverse() : list;
      for (const client of order) {
        let figures;
        try {
          figures = await RUNNERS[run](browser, client);
        } catch (e) {
          console.log(`round ${r + 1}, ${run}, ${client.name}: failed: ${e.message.split('\n')[0]}`);
          continue;
        }
        console.log(`round ${r + 1}, ${run}, ${client.name}: ${JSON.stringify(figures, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v))}`);
        for (const [k, v] of Object.entries(figures)) ((results[run] ??= {})[client.name] ??= {}, (results[run][client.name][k] ??= []).push(v));
      }
      loads.push(loadavg()[0]);
    }
  }
} finally {
  await browser.close();
}

const fmt = (v) => (v === Infinity ? 'never' : v >= 100 ? v.toFixed(0) : v.toFixed(1));
console.log(`\nmedians over ${ROUNDS} rounds; load average ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}; ${new Date().toISOString()}`);
for (const run of RUNS) {
  const byClient = results[run] || {};
  const figures = [...new Set(Object.values(byClient).flatMap((f) => Object.keys(f)))];
  for (const fig of figures) {
    const row = list.map((cl) => (byClient[cl.name]?.[fig] ? median(byClient[cl.name][fig]) : null));
    const ratio = row[0] && row.at(-1) != null && list.at(-1).name === 'The Lounge' ? `  (The Lounge / Vesk ${(row.at(-1) / row[0]).toFixed(1)}×)` : '';
    console.log(`${run.padEnd(8)} ${fig}: ${list.map((cl, i) => `${cl.name} ${row[i] == null ? '-' : fmt(row[i])}`).join(' · ')}${ratio}`);
  }
}
