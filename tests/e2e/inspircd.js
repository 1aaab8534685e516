// A real InspIRCd for the browser tests: plain TCP on a free loopback port, a generated
// configuration, no lookups and no flood limits. Same server settings as the C++ integration
// tests, without TLS.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { once } from 'node:events';
import { setTimeout as delay } from 'node:timers/promises';

const BINARY = process.env.VESK_INSPIRCD || '/usr/sbin/inspircd';
const START_MS = 15000;

async function freePort() {
  const s = net.createServer();
  s.listen(0, '127.0.0.1');
  await once(s, 'listening');
  const { port } = s.address();
  s.close();
  await once(s, 'close');
  return port;
}

function accepts(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.once('connect', () => {
      sock.destroy();
      resolve(true);
    });
    sock.once('error', () => resolve(false));
  });
}

const config = (dir, port) => `<server name="irc.test.local" description="Vesk test server" network="VeskTest">
<admin name="Vesk tests" nick="vesk" email="vesk@localhost">
<pid file="${dir}/inspircd.pid">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="${dir}/ircd.log" flush="1">
<dns server="127.0.0.1" timeout="1">
<files motd="${dir}/motd.txt">
<bind address="127.0.0.1" port="${port}" type="clients">
<connect name="main" allow="*" resolvehostnames="no" useident="no"
         timeout="60" pingfreq="300" maxchans="200" limit="10000"
         localmax="1000" globalmax="1000" threshold="100000" commandrate="1000000" fakelag="no"
         hardsendq="4194304" softsendq="1048576" recvq="65536">
<channels users="200" opers="200">
<module name="cap">
<module name="ircv3">
<module name="ircv3_capnotify">
<module name="ircv3_ctctags">
<module name="ircv3_servertime">
<module name="namesx">
<module name="uhnames">
<module name="monitor">
`;

const readLog = (dir) => (existsSync(join(dir, 'ircd.log')) ? readFileSync(join(dir, 'ircd.log'), 'utf8') : '');

async function launch(dir) {
  const port = await freePort();
  writeFileSync(join(dir, 'inspircd.conf'), config(dir, port));
  const out = openSync(join(dir, 'console.log'), 'w');
  const args = ['--config', join(dir, 'inspircd.conf'), '--nofork'];
  if (process.getuid?.() === 0) args.push('--runasroot');
  const proc = spawn(BINARY, args, { cwd: dir, stdio: ['ignore', out, out] });
  closeSync(out);
  let exited = false;
  proc.once('exit', () => (exited = true));
  const deadline = Date.now() + START_MS;
  // Readiness is the server's own word plus an accepting port; polled, as there is no event.
  for (;;) {
    if (exited) throw new Error('InspIRCd exited while starting:\n' + readLog(dir));
    const log = readLog(dir);
    if (log.includes('Failed to listen on 127.0.0.1:')) {
      proc.kill('SIGKILL');
      return null;
    }
    if (log.includes('Startup complete') && (await accepts(port))) return { proc, port };
    if (Date.now() > deadline) {
      proc.kill('SIGKILL');
      throw new Error('InspIRCd not ready after 15 s:\n' + log);
    }
    await delay(25);
  }
}

export async function startInspIRCd() {
  if (!existsSync(BINARY)) throw new Error(BINARY + ' is not installed (Debian package inspircd, see scripts/deps)');
  const dir = mkdtempSync(join(tmpdir(), 'vesk-ircd-'));
  writeFileSync(join(dir, 'motd.txt'), 'Welcome to the Vesk test server.\n');
  let started = null;
  for (let attempt = 0; attempt < 3 && !started; attempt++) started = await launch(dir);
  if (!started) throw new Error('InspIRCd: ports kept being taken by other processes');
  const { proc, port } = started;
  const gone = proc.exitCode !== null ? Promise.resolve() : once(proc, 'exit');
  return {
    port,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const timer = setTimeout(() => proc.kill('SIGKILL'), 3000);
        await gone;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
