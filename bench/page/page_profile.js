// Where the page spends its main thread, under a Chrome trace and a CPU profile:
//   switch  two channels of 1,500 lines switched 20 times (as side_by_side.js's switch run); what
//           runs between each click and its painted frame
//   churn   a channel of 20,000 members, then 2,000 JOIN/PART pairs at 200 a second
//   flood   1,000 lines a second into the active window for 10 seconds
//   startup 20 channels of 1,500 lines replayed by the server, from the page's load
//   queries 1,000 messages from new nicks at once, each opening a private window
// For churn and flood, what runs in the tasks over 50 ms. Prints the thread time per trace event
// (style, layout, paint, script; style and layout forced from script counted apart) and the page
// functions with the most self time.
//
//   node bench/page/page_profile.js [--run=switch|churn|flood|queries|startup] [--switches=20] [--members=N] [--ui=DIR]
// VESK_BINARY names another binary; --ui= serves the page's files from a folder instead of the
// binary's own (to try a page change before rebuilding). Measures only; asserts nothing.
import { readFileSync, existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, VESK } from '../../tests/e2e/harness.js';
import { startStage } from './irc_stage.js';
import { startVeskWith } from './vesk_process.js';

const arg = (name, def) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? def;
const RUN = arg('run', 'switch');
const SWITCHES = Number(arg('switches', 20));
const MEMBERS = Number(arg('members', 0));
const UI = arg('ui', '');
const OVER = Number(arg('over', 30));
const TYPES = { js: 'text/javascript', css: 'text/css', html: 'text/html', svg: 'image/svg+xml' };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (UI) {
    await page.route(/^http:\/\/127\.0\.0\.1:\d+\/(?!api\/)/, (route) => {
      const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
      const file = join(UI, name);
      if (!existsSync(file)) return route.continue();
      return route.fulfill({ body: readFileSync(file), contentType: TYPES[name.split('.').pop()] });
    });
  }
  await page.goto(url);
  return page;
}

const filler = (chan, n) => Array.from({ length: n }, (_, i) => [['alice', 'bob', 'carol', 'dave'][i % 4], `${chan} line ${i} \x02bold\x02 and a link https://example.com/${i} to see`]);
const last = (ch) => `${ch} line 1499 bold and a link https://example.com/1499 to see`;
const lastText = () => document.querySelector('#lines')?.lastElementChild?.querySelector('.txt')?.textContent ?? '';
const waitLast = (page, text) => page.waitForFunction(new Function('want', `return (${lastText})() === want`), text, { polling: 50, timeout: 120000 });
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const entry = (ch) => `#treelist .tnode[data-key="${ch}"]`;

// Records a trace and a CPU profile around `fn`.
async function traced(page, fn) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await cdp.send('Profiler.start');
  const out = await fn();
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.send('Tracing.end');
  await done;
  return { events, profile, out };
}

// The renderer's main-thread complete events, with thread time.
function mainEvents(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const mine = events
    .filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.dur != null)
    .map((e) => ({ ...e, cpu: e.tdur ?? e.dur }))
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  return { main, mine };
}

// Thread self time per event name within the spans.
function selfTimes(mine, spans) {
  const inSpan = (e) => spans.some(([a, b]) => e.ts >= a && e.ts < b);
  const self = new Map();
  const stack = [];
  const add = (k, v) => self.set(k, (self.get(k) || 0) + v);
  for (const e of mine) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    const inScript = stack.some((s) => ['FunctionCall', 'EventDispatch', 'FireAnimationFrame', 'TimerFire'].includes(s.name));
    e.key = (e.name === 'Layout' || e.name === 'UpdateLayoutTree') && inScript ? e.name + ' (forced by script)' : e.name;
    if (inSpan(e)) {
      add(e.key, e.cpu);
      if (parent && inSpan(parent)) add(parent.key, -e.cpu);
    }
    stack.push(e);
  }
  const restyled = mine.filter((e) => e.name === 'UpdateLayoutTree' && inSpan(e)).map((e) => e.args?.elementCount);
  return { self: [...self].filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1]), restyled };
}

// Self time per function from the CPU profile, within the spans.
function profileSelf(profile, spans) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  let ts = profile.startTime;
  for (let i = 0; i < profile.samples.length; i++) {
    ts += dt[i];
    if (!spans.some(([a, b]) => ts >= a && ts < b)) continue;
    const f = byId.get(profile.samples[i]).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + (dt[i + 1] ?? 0));
  }
  return [...self].sort((a, b) => b[1] - a[1]);
}

function report({ events, profile }, spans, per, unit) {
  const { mine } = mainEvents(events);
  const { self, restyled } = selfTimes(mine, spans);
  const ms = (us) => (us / 1000 / per).toFixed(2).padStart(8);
  console.log(`\nmain thread, thread time per ${unit} (trace):`);
  for (const [k, v] of self.slice(0, 16)) console.log(`${ms(v)} ms  ${k}`);
  console.log(`  elements restyled: ${restyled.slice(0, 16).join(' ')}`);
  console.log(`\nfunctions with the most self time per ${unit} (CPU profile):`);
  for (const [k, v] of profileSelf(profile, spans).slice(0, 25)) console.log(`${ms(v)} ms  ${k}`);
}

// The top-level tasks over 50 ms, as spans.
function longTasks({ events }) {
  const { mine } = mainEvents(events);
  const tops = mine.filter((e) => e.name === 'RunTask' && e.dur > 50000);
  const cpu = mine.filter((e) => e.name === 'RunTask' && e.cpu > 50000);
  const top = (list, f) => list.map(f).sort((a, b) => b - a).slice(0, 10).map((v) => (v / 1000).toFixed(0)).join(' ');
  console.log(`tasks over 50 ms: ${tops.length} (wall), longest ${top(tops, (e) => e.dur)} ms; ${cpu.length} over 50 ms of thread time, longest ${top(mine.filter((e) => e.name === 'RunTask'), (e) => e.cpu)} ms`);
  // On a loaded machine a task's wall time is mostly waiting for a core: the spans looked into
  // are those over --over= ms (30) of thread time.
  return mine.filter((e) => e.name === 'RunTask' && e.cpu > OVER * 1000).map((e) => [e.ts, e.ts + e.dur]);
}

async function runSwitch(browser) {
  const crowd = Array.from({ length: MEMBERS }, (_, i) => (i < 5 ? '@' : '') + 'member' + i);
  const stage = await startStage({ history: { '#a': filler('#a', 1500), '#b': filler('#b', 1500) }, members: { '#a': crowd, '#b': crowd } });
  const vesk = await startVeskWith(VESK, { ircPort: stage.port, channels: ['#a', '#b'] });
  try {
    const page = await openPage(browser, vesk.url);
    await stage.joinsAtLeast(2);
    await stage.barrier();
    for (const ch of ['#a', '#b']) {
      await page.locator(entry(ch)).click();
      await waitLast(page, last(ch));
    }
    await sleep(500);
    const rec = await traced(page, async () => {
      const times = [];
      for (let i = 0; i < SWITCHES; i++) {
        const ch = i % 2 ? '#b' : '#a';
        const t = await page.evaluate(
          (sel) =>
            new Promise((resolve) => {
              const t0 = performance.now();
              console.timeStamp('switch-from');
              document.querySelector(sel).click();
              requestAnimationFrame(() =>
                setTimeout(() => {
                  console.timeStamp('switch-to');
                  resolve(performance.now() - t0);
                }, 0),
              );
            }),
          entry(ch),
        );
        times.push(t);
        await waitLast(page, last(ch));
        await sleep(100);
      }
      return times;
    });
    console.log(`switch, click to painted frame: median ${median(rec.out).toFixed(1)} ms (${rec.out.map((t) => t.toFixed(0)).join(' ')})`);
    // Between each click and its frame.
    const { main } = mainEvents(rec.events);
    const marks = rec.events.filter((e) => e.name === 'TimeStamp' && e.pid === main.pid).sort((a, b) => a.ts - b.ts);
    const spans = [];
    for (const m of marks) {
      if (m.args?.data?.message === 'switch-from') spans.push([m.ts, Infinity]);
      else if (m.args?.data?.message === 'switch-to' && spans.length) spans.at(-1)[1] = m.ts;
    }
    report(rec, spans, SWITCHES, 'switch');
  } finally {
    await vesk.stop();
    stage.close();
  }
}

async function runChurn(browser) {
  const crowd = Array.from({ length: 20000 }, (_, i) => (i < 50 ? '@' : i < 300 ? '+' : '') + 'member' + i);
  const stage = await startStage({ members: { '#big': crowd } });
  const vesk = await startVeskWith(VESK, { ircPort: stage.port, channels: ['#small', '#big'] });
  try {
    const page = await openPage(browser, vesk.url);
    await stage.joinsAtLeast(2);
    await stage.barrier();
    await page.locator(entry('#big')).waitFor();
    await page.locator(entry('#small')).click();
    await sleep(1000);
    const open = await traced(page, async () => {
      const t0 = performance.now();
      await page.locator(entry('#big')).click();
      await page.waitForFunction(() => document.querySelector('#nickcount b')?.textContent === '20001', null, { timeout: 120000, polling: 'raf' });
      return performance.now() - t0;
    });
    console.log(`open the 20,000-member channel: ${open.out.toFixed(0)} ms`);
    report(open, [[0, Infinity]], 1, 'open');
    await sleep(500);
    const rec = await traced(page, async () => {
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
      await stage.barrier();
      await sleep(1000);
    });
    report(rec, longTasks(rec), 1, `run, in tasks over ${OVER} ms of thread time`);
  } finally {
    await vesk.stop();
    stage.close();
  }
}

async function runFlood(browser) {
  const stage = await startStage({});
  const vesk = await startVeskWith(VESK, { ircPort: stage.port, channels: ['#flood'] });
  try {
    const page = await openPage(browser, vesk.url);
    await stage.joinsAtLeast(1);
    await page.locator(entry('#flood')).click();
    stage.send(':bob!u@h PRIVMSG #flood :ready');
    await waitLast(page, 'ready');
    await sleep(500);
    const rec = await traced(page, async () => {
      const w0 = performance.now();
      let seq = 0;
      for (let tick = 0; tick < 1000; tick++) {
        const lines = [];
        for (let k = 0; k < 10; k++) lines.push(`:bob!u@h PRIVMSG #flood :flood ${seq++} some ordinary words of chat`);
        stage.send(lines);
        await sleep(Math.max(0, w0 + (tick + 1) * 10 - performance.now()));
      }
      await sleep(1000);
    });
    report(rec, longTasks(rec), 1, `run, in tasks over ${OVER} ms of thread time`);
  } finally {
    await vesk.stop();
    stage.close();
  }
}

// 1,000 private windows opened at once by messages from new nicks (as side_by_side.js's queries
// run): until the last one is listed and the page answers a key.
async function runQueries(browser) {
  const stage = await startStage({});
  const vesk = await startVeskWith(VESK, { ircPort: stage.port, channels: ['#home'] });
  try {
    const page = await openPage(browser, vesk.url);
    await stage.joinsAtLeast(1);
    await page.locator(entry('#home')).click();
    await sleep(500);
    const rec = await traced(page, async () => {
      const t0 = performance.now();
      stage.send(Array.from({ length: 1000 }, (_, i) => `:stranger${i}!u@h PRIVMSG me :hello from stranger ${i}`));
      await page.locator(entry('stranger999')).waitFor({ timeout: 300000 });
      await page.keyboard.press('a');
      return performance.now() - t0;
    });
    console.log(`1,000 new query windows: page answers after ${rec.out.toFixed(0)} ms`);
    report(rec, longTasks(rec), 1, `run, in tasks over ${OVER} ms of thread time`);
  } finally {
    await vesk.stop();
    stage.close();
  }
}

// Start-up with 20 channels of 1,500 lines replayed by the server (as side_by_side.js's startup
// run): from the page's load to the last channel shown with its newest line.
async function runStartup(browser) {
  const chans = Array.from({ length: 20 }, (_, i) => '#c' + (i + 1));
  const stage = await startStage({ history: Object.fromEntries(chans.map((ch) => [ch, filler(ch, 1500)])) });
  const vesk = await startVeskWith(VESK, { ircPort: stage.port, channels: chans });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const rec = await traced(page, async () => {
      const t0 = performance.now();
      await page.goto(vesk.url);
      await page.locator(entry('#c20')).waitFor({ timeout: 120000 });
      await stage.joinsAtLeast(20);
      await page.locator(entry('#c20')).click();
      await waitLast(page, last('#c20'));
      return performance.now() - t0;
    });
    console.log(`start-up, page load to the last window shown: ${rec.out.toFixed(0)} ms (the process started ${(performance.now() - vesk.started - rec.out).toFixed(0)} ms before the page loaded)`);
    report(rec, longTasks(rec), 1, `run, in tasks over ${OVER} ms of thread time`);
  } finally {
    await vesk.stop();
    stage.close();
  }
}

console.log(`${RUN}, load average ${loadavg()[0].toFixed(1)}, ${new Date().toISOString()}`);
const browser = await launchBrowser();
try {
  await { switch: runSwitch, churn: runChurn, flood: runFlood, queries: runQueries, startup: runStartup }[RUN](browser);
} finally {
  await browser.close();
}
