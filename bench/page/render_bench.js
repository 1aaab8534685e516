// The chat view's cost in headless chromium against the real process: a full render of a
// 1500-line window (as many drawn as the log draws at a switch), single appends, and the JS heap after many appended lines.
// Prints figures; asserts nothing. Run: node bench/page/render_bench.js [appended-lines]
import { startVesk, launchBrowser, openPage } from '../../tests/e2e/harness.js';

const HEAP_LINES = Number(process.argv[2]) || 20000;
const vesk = await startVesk();
const browser = await launchBrowser();
const page = await openPage(browser, vesk.url);
const cdp = await page.context().newCDPSession(page);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
};
const mib = (b) => (b / 1048576).toFixed(1) + ' MiB';
// CPU time of the page's main thread in ms: on a busy machine wall-clock times overstate the cost.
await cdp.send('Performance.enable');
const cpu = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value * 1000;

try {
  await page.waitForFunction(() => window.S.version !== '');
  await page.evaluate(async () => {
    window.closeDialogs();
    const { handle } = await import('/events.js');
    const nicks = ['alice', 'bob', 'carol', 'dave', 'erin', 'frank'];
    const texts = [
      'just an ordinary line of chat text, not too short and not too long',
      '\x02bold\x02 and \x0304,12coloured\x03 text with a link https://example.com/some/page?x=1 in it',
      'see #vesk for more, or www.example.org/docs.',
      '\x1ditalic\x1d \x1funderlined\x1f and plain words after them',
    ];
    let id = 0;
    const t0 = Date.now() - 3600e3;
    window.mkLine = (i) => ({ id: ++id, time: t0 + i * 1000, kind: i % 17 ? 'msg' : 'join', nick: nicks[i % 6], mode: i % 5 ? '' : '@', text: texts[i % 4] });
    const lines = Array.from({ length: 1500 }, (_, i) => window.mkLine(i));
    window.handle = handle;
    window.S.cfg.settings.showImages = false;
    handle({ t: 'connadd', focus: false, conn: { id: 'b1', name: 'Bench', state: 'connected', nick: 'me',
      windows: [{ key: '#big', name: '#big', type: 'channel', joined: true, lines }, { key: '#quiet', name: '#quiet', type: 'channel' }] } });
    window.setActive('b1', '#big');
  });

  // Full render, layout included: build the drawn elements, insert them, lay the log out.
  const cpu0 = await cpu();
  const renders = await page.evaluate(() => {
    const times = [];
    for (let i = 0; i < 25; i++) {
      const t = performance.now();
      window.renderLog();
      void document.getElementById('log').scrollHeight;
      times.push(performance.now() - t);
    }
    return times;
  });
  const renderCpu = ((await cpu()) - cpu0) / renders.length;
  const drawnAtRender = await page.evaluate(() => document.getElementById('lines').children.length);
  // A yardstick for a busy machine: the same number of elements and text nodes, bare, built and
  // laid out in the same place.
  const yardstick = await page.evaluate(() => {
    const times = [];
    const box = document.getElementById('lines');
    for (let i = 0; i < 25; i++) {
      const t = performance.now();
      const frag = document.createDocumentFragment();
      for (let j = 0; j < 1200; j++) {
        const d = document.createElement('div');
        for (let k = 0; k < 4; k++) d.append(document.createElement('span'), 'text');
        frag.append(d);
      }
      box.replaceChildren(frag);
      void document.getElementById('log').scrollHeight;
      times.push(performance.now() - t);
    }
    window.renderLog();
    return times;
  });

  // One append at a time: the handler's own cost, and with a forced layout (one line per frame).
  const cpu1 = await cpu();
  const appends = await page.evaluate(() => {
    const js = [];
    for (let i = 0; i < 2000; i++) {
      const t = performance.now();
      window.handle({ t: 'line', cid: 'b1', key: '#big', line: window.mkLine(i) });
      js.push(performance.now() - t);
    }
    return js;
  });
  const appendCpu = ((await cpu()) - cpu1) / appends.length;
  const laidOut = await page.evaluate(() => {
    const times = [];
    for (let i = 0; i < 1000; i++) {
      const t = performance.now();
      window.handle({ t: 'line', cid: 'b1', key: '#big', line: window.mkLine(i) });
      void document.getElementById('log').scrollHeight;
      times.push(performance.now() - t);
    }
    return times;
  });

  const before = await heap();
  // Appended in batches between frames, as a busy channel delivers them.
  for (let done = 0; done < HEAP_LINES; done += 1000)
    await page.evaluate(() => new Promise((r) => {
      for (let i = 0; i < 1000; i++) window.handle({ t: 'line', cid: 'b1', key: '#big', line: window.mkLine(i) });
      requestAnimationFrame(() => r());
    }));
  const after = await heap();
  const dom = await page.evaluate(() => [document.getElementById('lines').children.length, window.S.conns.get('b1').windows.get('#big').lines.length]);

  const stats = (a) => {
    const s = [...a].sort((x, y) => x - y);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))].toFixed(3);
    return `median ${q(0.5)} ms, p90 ${q(0.9)} ms, max ${s[s.length - 1].toFixed(3)} ms`;
  };
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(`machine load average: ${load}`);
  console.log(`full render of 1500 lines (${drawnAtRender} drawn), with layout: ${stats(renders)}; main-thread CPU ${renderCpu.toFixed(1)} ms each (${renders.length} runs)`);
  console.log(`yardstick, 1200 bare divs of 4 spans and 4 texts:      ${stats(yardstick)}`);
  console.log(`one append:                      ${stats(appends)}; main-thread CPU ${appendCpu.toFixed(3)} ms each (${appends.length} appends)`);
  console.log(`one append with a forced layout: ${stats(laidOut)} (${laidOut.length} appends)`);
  console.log(`JS heap after the renders and appends: ${mib(before)}; after ${HEAP_LINES} more lines: ${mib(after)} (${dom[0]} line elements, ${dom[1]} lines kept)`);
} finally {
  await browser.close();
  await vesk.stop();
}
