// What the browser tests stand on: the real build/vesk, a scripted IRC server on a loopback
// socket, Debian's chromium driven by playwright-core, and a pass-through proxy that can cut the
// page's event stream.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import http from 'node:http';
import { once } from 'node:events';
import { chromium } from 'playwright-core';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const VESK = process.env.VESK_BINARY || join(ROOT, 'build', 'vesk');
export const SHOTS = join(ROOT, 'tests', 'e2e', 'screenshots');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Starts `vesk --no-window` on a fresh data folder and reads its address line.
export async function startVesk() {
  const data = mkdtempSync(join(tmpdir(), 'vesk-e2e-'));
  const proc = spawn(VESK, ['--no-window', '--data', data], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.setEncoding('utf8');
  const line = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /Vesk running at http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]{32})/.exec(out);
      if (m) resolve(m);
    });
    proc.on('exit', (code) => reject(new Error('vesk exited with ' + code + ': ' + out)));
  });
  const port = Number(line[1]);
  const token = line[2];
  const exited = once(proc, 'exit');
  return {
    proc,
    port,
    token,
    data,
    url: `http://127.0.0.1:${port}/?t=${token}`,
    async api(name, body) {
      const r = await fetch(`http://127.0.0.1:${port}/api/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Token': token },
        body: JSON.stringify(body ?? {}),
      });
      return r.json();
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// A scripted IRC server: registration gets 001 and 376; the test sends whatever else it wants.
// With `caps` the server offers those capabilities, acknowledges what is asked for and welcomes
// the client at CAP END.
export async function startIrcServer({ nick = 'me', caps = '' } = {}) {
  const server = net.createServer();
  const clients = [];
  const received = [];
  const waiters = [];
  let syncs = 0;
  const check = () => {
    for (const w of [...waiters]) {
      const hit = received.find(w.pred);
      if (hit) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(hit);
      }
    }
  };
  server.on('connection', (sock) => {
    clients.push(sock);
    sock.setEncoding('utf8');
    let buf = '';
    sock.on('error', () => {});
    sock.on('data', (d) => {
      buf += d;
      for (let i; (i = buf.indexOf('\n')) >= 0; ) {
        const line = buf.slice(0, i).replace(/\r$/, '');
        buf = buf.slice(i + 1);
        received.push(line);
        if (caps && line.startsWith('CAP LS')) {
          sock.write(`:irc.test CAP * LS :${caps}\r\n`);
        } else if (caps && line.startsWith('CAP REQ ')) {
          sock.write(`:irc.test CAP * ACK ${line.slice(8)}\r\n`);
        } else if (caps ? line === 'CAP END' : line.startsWith('USER ')) {
          sock.write(`:irc.test 001 ${nick} :Welcome to the test network ${nick}\r\n`);
          sock.write(`:irc.test 376 ${nick} :End of MOTD\r\n`);
        } else if (line.startsWith('PING ')) {
          sock.write(`:irc.test PONG irc.test ${line.slice(5)}\r\n`);
        }
      }
      check();
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: server.address().port,
    send(line) {
      for (const s of clients) if (!s.destroyed) s.write(line + '\r\n');
    },
    // Everything sent before has been handled once the client answers this PING.
    async barrier() {
      const tag = 'sync' + ++syncs;
      this.send('PING :' + tag);
      await this.waitFor((l) => l.startsWith('PONG') && l.endsWith(tag));
    },
    // Forgets the lines received so far: later waits see only what comes after.
    forget() {
      received.length = 0;
    },
    // The first line the client sent that satisfies pred.
    waitFor(pred, ms = 10000) {
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        check();
        setTimeout(() => reject(new Error('no such line from the client')), ms).unref();
      });
    },
    close() {
      for (const s of clients) s.destroy();
      server.close();
    },
  };
}

// Connects the process to the IRC server and waits until registration went through.
export async function connectTo(vesk, irc, nick = 'me') {
  const r = await vesk.api('connect', { net: { host: '127.0.0.1', port: irc.port, name: 'TestNet', nick } });
  await irc.waitFor((l) => l.startsWith('USER '));
  return r.cid;
}

// Forwards to the process with the Host header it expects. cutStreams() ends every open event
// stream as a network failure would, so the page's event source reconnects; with
// `duplicateLines` set every line event reaches the page twice.
export async function startProxy(port) {
  const streams = new Set();
  const proxy = { duplicateLines: false };
  const server = http.createServer((req, res) => {
    const up = http.request(
      { host: '127.0.0.1', port, method: req.method, path: req.url, headers: { ...req.headers, host: `127.0.0.1:${port}` } },
      (r) => {
        res.writeHead(r.statusCode, r.headers);
        if (!req.url.startsWith('/api/events')) return r.pipe(res);
        streams.add(res);
        res.on('close', () => streams.delete(res));
        let buf = '';
        r.setEncoding('utf8');
        r.on('data', (d) => {
          buf += d;
          for (let i; (i = buf.indexOf('\n\n')) >= 0; ) {
            const ev = buf.slice(0, i + 2);
            buf = buf.slice(i + 2);
            res.write(ev);
            if (proxy.duplicateLines && ev.includes(',"t":"line"}')) res.write(ev);
          }
        });
        r.on('end', () => res.end());
      },
    );
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return Object.assign(proxy, {
    port: server.address().port,
    cutStreams() {
      for (const s of streams) s.destroy();
    },
    close() {
      server.closeAllConnections();
      server.close();
    },
  });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
}

// A page of the browser with its console errors collected (a test fails on any). Options:
// `permissions` granted to the page, `init` run in the page before its own scripts.
export async function openPage(browser, url, { permissions, init } = {}) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 }, permissions });
  if (init) await page.addInitScript(init);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.goto(url);
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, name + '.png') });
}

// Gives a page a made-up connection c99 ("Made", nick "me") holding #room (active) and #other,
// fed through the page's own event handler, which stays reachable as window.emit; window.say(key,
// fields) adds a line from bob to a window.
// Resolves after the page's next frame and the one after: whatever a frame draws is drawn.
export const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

export async function seedMadeConnection(page) {
  await page.evaluate(async () => {
    window.closeDialogs();
    const { handle } = await import('/events.js');
    window.emit = handle;
    handle({
      t: 'connadd',
      focus: true,
      conn: {
        id: 'c99', name: 'Made', host: 'h', port: 1, nick: 'me', state: 'connected',
        windows: [
          { key: '*', name: 'Made', type: 'status' },
          { key: '#room', name: '#room', type: 'channel', joined: true },
          { key: '#other', name: '#other', type: 'channel', joined: true },
        ],
      },
    });
    window.setActive('c99', '#room');
    let id = 1000;
    window.say = (key, fields) => handle({ t: 'line', cid: 'c99', key, line: { id: ++id, time: Date.now(), kind: 'msg', nick: 'bob', text: 'x', ...fields } });
  });
}

// Screenshots of an open dialog at 1280x800 and 800x600. At both sizes the dialog and its footer
// must lie inside the window and its body must not overflow sideways.
export async function dialogShots(page, id, name) {
  for (const [width, height] of [[1280, 800], [800, 600]]) {
    await page.setViewportSize({ width, height });
    const fit = await page.evaluate((dlgId) => {
      const d = document.getElementById(dlgId);
      const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      const body = d.querySelector('.dbody');
      const buttons = [...d.querySelectorAll('.dfoot button')].map((b) => b.getBoundingClientRect());
      return {
        dialog: inside(d.getBoundingClientRect()),
        buttons: buttons.every((r) => inside(r) && r.width > 0),
        body: body.scrollWidth <= body.clientWidth + 1,
      };
    }, id);
    if (!fit.dialog || !fit.buttons || !fit.body) throw new Error(`${id} does not fit ${width}x${height}: ${JSON.stringify(fit)}`);
    await screenshot(page, `${name}-${width}x${height}`);
  }
  await page.setViewportSize({ width: 1200, height: 800 });
}
