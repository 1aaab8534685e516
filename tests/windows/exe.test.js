// vesk.exe under Wine, driven from Linux: its page fetched with curl, its API, a connection to a
// scripted IRC server on 127.0.0.1, and an orderly exit. The data folder's name is not ASCII.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startIrcServer } from '../e2e/harness.js';

const EXE = process.env.VESK_EXE;
const WINE = process.env.VESK_WINE || '/usr/lib/wine/wine64';
const run = promisify(execFile);
// Wine is slow to start a process and its first sockets after a fresh server: wait generously.
const WAIT = 60000;

// Starts vesk.exe and resolves with its address once it prints it.
async function startExe(data) {
  const proc = spawn(WINE, [EXE, '--no-window', '--data', data], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, WINEDEBUG: '-all' },
  });
  let out = '';
  proc.stdout.setEncoding('utf8');
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (d) => (out += d));
  const m = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      out += d;
      const hit = /Vesk running at (http:\/\/127\.0\.0\.1:(\d+)\/)\?t=([0-9a-f]{32})/.exec(out);
      if (hit) resolve(hit);
    });
    proc.on('exit', (code) => reject(new Error(`vesk.exe exited with ${code}: ${out}`)));
  });
  return { proc, base: m[1], token: m[3], output: () => out };
}

async function curl(args) {
  const { stdout } = await run('curl', ['-sS', '--max-time', '60', ...args]);
  return stdout;
}

test('vesk.exe under Wine serves its page, answers the API, talks IRC and exits in order', { timeout: 180000 }, async () => {
  assert.ok(EXE, 'VESK_EXE names the vesk.exe to run');
  const data = join(mkdtempSync(join(tmpdir(), 'vesk-wine-')), 'Données ünïcode 日本');
  const irc = await startIrcServer({ nick: 'winme' });
  const vesk = await startExe(data);
  const exited = once(vesk.proc, 'exit');
  try {
    const page = await curl([`${vesk.base}?t=${vesk.token}`]);
    assert.match(page, /<html/i);
    assert.match(page, /Vesk/);

    const post = (name, body, token, extra = []) =>
      curl([...extra, '-X', 'POST', '-H', 'Content-Type: application/json', '-H', `X-Token: ${token}`,
        '--data', JSON.stringify(body), `${vesk.base}api/${name}`]);
    const api = async (name, body) => JSON.parse(await post(name, body, vesk.token));
    const refused = await post('exit', {}, '0'.repeat(32), ['-o', '/dev/null', '-w', '%{http_code}']);
    assert.equal(refused, '403', 'a wrong token is refused');

    const { cid } = await api('connect', { net: { host: '127.0.0.1', port: irc.port, name: 'WineNet', nick: 'winme' } });
    assert.ok(cid, 'connect answers with the connection id');
    await irc.waitFor((l) => l.startsWith('USER '), WAIT);
    await irc.waitFor((l) => l === 'NICK winme', WAIT);
    await api('input', { cid, key: '*', text: '/join #wine' });
    await irc.waitFor((l) => l === 'JOIN #wine', WAIT);

    const answer = await api('exit', {});
    assert.equal(answer.ok, true);
    const [code] = await exited;
    assert.equal(code, 0, vesk.output());
    await irc.waitFor((l) => l.startsWith('QUIT'), WAIT);
    // The configuration was kept in the data folder whose name is not ASCII.
    assert.ok(readdirSync(data).length > 0, 'the data folder holds the saved state');
  } finally {
    if (vesk.proc.exitCode === null) vesk.proc.kill('SIGKILL');
    irc.close();
    rmSync(join(data, '..'), { recursive: true, force: true });
  }
});

test('two vesk.exe on one data folder hold a window slot each, and an ended one frees its slot', { timeout: 180000 }, async () => {
  const data = mkdtempSync(join(tmpdir(), 'vesk-wine-slots-'));
  const running = [];
  const stop = async (v) => {
    const exited = once(v.proc, 'exit');
    await curl(['-X', 'POST', '-H', 'Content-Type: application/json', '-H', `X-Token: ${v.token}`, '--data', '{}',
      `${v.base}api/exit`]);
    const [code] = await exited;
    assert.equal(code, 0, v.output());
  };
  try {
    running.push(await startExe(data));
    running.push(await startExe(data));
    assert.ok(existsSync(join(data, 'window.lock')), 'the first holds slot 1');
    assert.ok(existsSync(join(data, 'window2.lock')), 'the second, finding slot 1 held, takes slot 2');
    await stop(running.shift());
    // Slot 1 is free again: a third takes it, not slot 3.
    running.push(await startExe(data));
    assert.ok(!existsSync(join(data, 'window3.lock')), 'no third slot was needed');
    while (running.length) await stop(running.shift());
  } finally {
    for (const v of running) if (v.proc.exitCode === null) v.proc.kill('SIGKILL');
    rmSync(data, { recursive: true, force: true });
  }
});
