// The script engine's cost per event in headless chromium against the real process: one PRIVMSG
// script event through 20 enabled classic TEXT handlers, when none matches and when one does.
// Prints figures; asserts nothing. Run: node bench/page/script_bench.js [events]
import { startVesk, launchBrowser, openPage } from '../../tests/e2e/harness.js';

const EVENTS = Number(process.argv[2]) || 20000;
const vesk = await startVesk();
const browser = await launchBrowser();
const page = await openPage(browser, vesk.url);
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const cpu = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value * 1000;

try {
  await page.waitForFunction(() => window.S.version !== '' && window.Scripts?.handleEvent);
  await page.evaluate(async () => {
    window.closeDialogs();
    const { handle } = await import('/events.js');
    handle({ t: 'connadd', focus: true, conn: { id: 'b1', name: 'Bench', state: 'connected', nick: 'me',
      windows: [{ key: '*', name: 'Bench', type: 'status' }, { key: '#bench', name: '#bench', type: 'channel', joined: true }] } });
    // Twenty handlers of the usual kinds: commands, words anywhere, target lists, expanded masks.
    const lines = [];
    for (let i = 0; i < 20; i++) {
      const match = ['!cmd' + i, '*word' + i + '*', '$me' + i + ':*', 'hello' + i + ' *'][i % 4];
      const target = ['#', '#bench,#other', '*', '#'][i % 4];
      lines.push(`on *:TEXT:${match}:${target}:{ if ($nick == bob) inc %hits${i} | else set %last $1- }`);
    }
    window.S.cfg.settings.scripts = [{ name: 'bench', lang: 'vesk', enabled: true, code: lines.join('\n') }];
    window.Scripts.reload(true);
    window.benchEvent = (text) => ({ t: 'sev', cid: 'b1', ev: 'text', nick: 'bob', user: 'bob', host: 'bob.host', target: '#bench', text, self: false, me: 'me', network: 'Bench' });
  });

  async function run(label, text) {
    const cpu0 = await cpu();
    const wall = await page.evaluate(([n, t]) => {
      const ev = window.benchEvent(t);
      const hits = window.Scripts.vars().hits5 ?? 0;
      const t0 = performance.now();
      for (let i = 0; i < n; i++) window.Scripts.handleEvent(ev);
      const ms = performance.now() - t0;
      return { ms, ran: Number(window.Scripts.vars().hits5 ?? 0) - Number(hits) };
    }, [EVENTS, text]);
    const perCpu = (((await cpu()) - cpu0) * 1000) / EVENTS;
    console.log(`${label}: ${((wall.ms * 1000) / EVENTS).toFixed(2)} µs per event wall, ${perCpu.toFixed(2)} µs main-thread CPU (${EVENTS} events, handler runs: ${wall.ran})`);
  }

  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(`machine load average: ${load}`);
  await run('warm-up', 'just some ordinary chat text that matches nothing at all');
  await run('20 handlers, none matching', 'just some ordinary chat text that matches nothing at all');
  await run('20 handlers, one matching ', 'there is word5 in this line of ordinary chat text');
} finally {
  await browser.close();
  await vesk.stop();
}
