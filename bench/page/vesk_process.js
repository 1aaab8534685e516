// A Vesk process for the page benchmarks: a fresh data folder whose one network joins the given
// channels on the scripted server, the page address it prints, and its stop.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export async function startVeskWith(binary, { ircPort, channels }) {
  const data = mkdtempSync(join(tmpdir(), 'vesk-bench-'));
  const net = { id: 'bench', name: 'Bench', host: '127.0.0.1', port: ircPort, nick: 'me', autoJoin: channels.join(','), autoConnect: true };
  writeFileSync(join(data, 'config.json'), JSON.stringify({ networks: [net] }));
  const started = performance.now();
  const proc = spawn(binary, ['--no-window', '--data', data], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  proc.stdout.setEncoding('utf8');
  const url = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /Vesk running at (\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    proc.on('exit', (code) => reject(new Error('vesk exited with ' + code)));
  });
  return {
    url,
    started,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => proc.once('exit', r));
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}
