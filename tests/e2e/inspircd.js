// A real InspIRCd on a free loopback port for the browser tests, and a raw-socket client that
// joins its channels as a second user.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

const BINARY = process.env.VESK_INSPIRCD || '/usr/sbin/inspircd';

async function freePort() {
  const s = net.createServer().listen(0, '127.0.0.1');
  await once(s, 'listening');
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// InspIRCd 3: no lookups at registration, nothing counts as a flood, message tags on.
const config = (dir, port) => `<server name="irc.test.local" description="Vesk test server" network="VeskTest">
<admin name="Vesk tests" nick="vesk" email="vesk@localhost">
<pid file="${dir}/inspircd.pid">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="${dir}/ircd.log" flush="1">
<dns server="127.0.0.1" timeout="1">
<files motd="${dir}/motd.txt">
<bind address="127.0.0.1" port="${port}" type="clients">
<connect name="main" allow="*" resolvehostnames="no" useident="no" timeout="60" pingfreq="300"
         maxchans="200" limit="10000" localmax="1000" globalmax="1000" threshold="100000"
         commandrate="1000000" fakelag="no" hardsendq="4194304" softsendq="1048576" recvq="65536">
<channels users="200" opers="200">
<module name="cap">
<module name="ircv3">
<module name="ircv3_ctctags">
<module name="namesx">
<module name="uhnames">
<module name="chghost">
<module name="monitor">
`;

function accepts(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.on('error', () => resolve(false));
  });
}

export async function startInspircd() {
  if (!existsSync(BINARY)) throw new Error(`${BINARY} is not installed (Debian package inspircd, see scripts/deps)`);
  const dir = mkdtempSync(join(tmpdir(), 'vesk-ircd-'));
  writeFileSync(join(dir, 'motd.txt'), 'Welcome to the Vesk test server.\n');
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    writeFileSync(join(dir, 'inspircd.conf'), config(dir, port));
    const args = ['--config', join(dir, 'inspircd.conf'), '--nofork'];
    if (process.getuid?.() === 0) args.push('--runasroot');
    const proc = spawn(BINARY, args, { cwd: dir, stdio: 'ignore' });
    const exited = once(proc, 'exit');
    const log = () => (existsSync(join(dir, 'ircd.log')) ? readFileSync(join(dir, 'ircd.log'), 'utf8') : '');
    const deadline = Date.now() + 15000;
    let ready = false;
    while (Date.now() < deadline && proc.exitCode === null) {
      if (log().includes('Failed to listen on')) break;
      if (log().includes('Startup complete') && (await accepts(port))) {
        ready = true;
        break;
      }
      await sleep(20);
    }
    const stop = async () => {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      const t = setTimeout(() => proc.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(t);
    };
    if (ready) {
      return {
        port,
        async stop() {
          await stop();
          rmSync(dir, { recursive: true, force: true });
        },
      };
    }
    await stop();
    if (attempt === 3) throw new Error('InspIRCd did not start:\n' + log());
  }
}

// A second user on a raw socket: registers with message tags on and keeps every line it gets.
export async function ircClient(port, nick) {
  const sock = net.connect(port, '127.0.0.1');
  sock.setEncoding('utf8');
  const lines = [];
  const waiters = [];
  let buf = '';
  const check = () => {
    for (const w of [...waiters]) {
      const hit = lines.find(w.pred);
      if (hit !== undefined) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(hit);
      }
    }
  };
  sock.on('error', () => {});
  sock.on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\n')) >= 0; ) {
      const line = buf.slice(0, i).replace(/\r$/, '');
      buf = buf.slice(i + 1);
      const ping = /^PING (.*)$/.exec(line);
      if (ping) sock.write(`PONG ${ping[1]}\r\n`);
      lines.push(line);
    }
    check();
  });
  await once(sock, 'connect');
  const client = {
    lines,
    send: (line) => sock.write(line + '\r\n'),
    // The first line received (from the start) that satisfies pred.
    waitFor(pred, ms = 10000) {
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        check();
        setTimeout(() => {
          if (waiters.includes(w)) reject(new Error(`${nick}: no such line; got:\n${lines.join('\n')}`));
        }, ms).unref();
      });
    },
    close: () => sock.destroy(),
  };
  client.send('CAP REQ :message-tags');
  client.send(`NICK ${nick}`);
  client.send(`USER ${nick} 0 * :${nick}`);
  client.send('CAP END');
  await client.waitFor((l) => / 001 /.test(l));
  return client;
}
