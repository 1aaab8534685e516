// Manual check (see cross_origin_posts.md): a page on another loopback origin sends no-cors POSTs
// of 256 MiB to a running vesk; prints what the page saw and vesk's memory while it happens.
// Usage: PW_DIR=/path/with/node_modules node cross_origin_posts.mjs build/vesk [chromium]
import { spawn } from 'node:child_process';
import { readFileSync, mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const { chromium } = createRequire(join(process.env.PW_DIR || '.', 'x.js'))('playwright-core');
const [binary, browserPath = '/usr/bin/chromium'] = process.argv.slice(2);

const memory = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(status.match(new RegExp(`${name}:\\s+(\\d+)`))[1]);
  return { rssKiB: kib('VmRSS'), peakKiB: kib('VmHWM') };
};

const vesk = spawn(binary, ['--no-window', '--data', mkdtempSync(join(tmpdir(), 'vesk-cors-'))]);
const address = await new Promise((resolve) => vesk.stdout.once('data', (d) => resolve(String(d).trim())));
const url = new URL(address.replace('Vesk running at ', ''));
const token = url.searchParams.get('t');
const target = `http://127.0.0.1:${url.port}`;
console.log('vesk at', target, 'pid', vesk.pid, memory(vesk.pid));

// The attacking page: four no-cors POSTs of 256 MiB at once, to a path with no route, a JSON
// endpoint, the upload and the DCC endpoint; it reports how each ended.
const page = `<!doctype html><script>
window.attack = async () => {
  // A Blob: Chromium streams it from its blob store (a 256 MiB typed array crashes the renderer).
  const body = new Blob(Array.from({ length: 256 }, () => new Uint8Array(1 << 20)));
  const paths = ['/nowhere', '/api/config', '/api/upload', '/api/dccsend'];
  return Promise.all(paths.map(async (p) => {
    const t0 = performance.now();
    try {
      await fetch('${target}' + p, { method: 'POST', mode: 'no-cors', body });
      return p + ': answered (opaque) after ' + Math.round(performance.now() - t0) + ' ms';
    } catch (e) {
      return p + ': ' + e.message + ' after ' + Math.round(performance.now() - t0) + ' ms';
    }
  }));
};
</script>`;
const site = createServer((req, res) => res.end(page)).listen(0, '127.0.0.1');
await new Promise((r) => site.once('listening', r));
const origin = `http://127.0.0.1:${site.address().port}`;

const browser = await chromium.launch({
  executablePath: browserPath,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-dev-shm-usage'],
});
try {
const tab = await browser.newPage();
await tab.goto(origin);
console.log('page at', origin);

let peak = 0;
const sampler = setInterval(() => { peak = Math.max(peak, memory(vesk.pid).rssKiB); }, 20);
for (let round = 1; round <= 3; round++) {
  const results = await tab.evaluate(() => window.attack());
  console.log(`round ${round}:`, results);
}
clearInterval(sampler);

const ping = await fetch(`${target}/api/ping?t=${token}`).then((r) => r.text());
console.log('ping afterwards:', JSON.stringify(ping));
console.log('vesk memory afterwards', memory(vesk.pid), 'highest RSS sampled', peak, 'KiB');

await fetch(`${target}/api/exit`, { method: 'POST', headers: { 'X-Token': token }, body: '{}' });
} finally {
  await browser.close();
  site.close();
  vesk.kill();
}
