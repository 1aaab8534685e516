// A raw IRC client on a socket, for the other people in a browser test's channel.
import net from 'node:net';
import { once } from 'node:events';

export async function ircClient(port, nick, { caps = [] } = {}) {
  const sock = net.connect(port, '127.0.0.1');
  await once(sock, 'connect');
  sock.setEncoding('utf8');
  const received = [];
  const waiters = [];
  let buf = '';
  const check = () => {
    for (const w of [...waiters]) {
      const i = received.findIndex((l, n) => n >= w.from && w.pred(l));
      if (i >= 0) {
        waiters.splice(waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(received[i]);
      }
    }
  };
  sock.on('error', () => {});
  sock.on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\n')) >= 0; ) {
      const line = buf.slice(0, i).replace(/\r$/, '');
      buf = buf.slice(i + 1);
      received.push(line);
      const ping = /^PING (.*)$/.exec(line);
      if (ping) sock.write(`PONG ${ping[1]}\r\n`);
    }
    check();
  });
  const client = {
    nick,
    lines: received,
    send(line) {
      sock.write(line + '\r\n');
    },
    mark: () => received.length,
    // The first line from `from` on that satisfies pred.
    waitFor(pred, from = 0, ms = 10000) {
      return new Promise((resolve, reject) => {
        const w = { pred, from, resolve };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`${nick}: no such line; got:\n${received.slice(-15).join('\n')}`));
        }, ms);
        waiters.push(w);
        check();
      });
    },
    // Everything sent before has been handled by the server once it answers this PING.
    async sync() {
      const from = received.length;
      const tag = 'sync' + from;
      this.send('PING ' + tag);
      await this.waitFor((l) => / PONG /.test(l) && l.endsWith(tag), from);
    },
    async join(chan) {
      const from = received.length;
      this.send('JOIN ' + chan);
      await this.waitFor((l) => / 366 /.test(l) && l.toLowerCase().includes(' ' + chan.toLowerCase() + ' '), from);
    },
    close() {
      sock.destroy();
    },
  };
  if (caps.length) client.send('CAP REQ :' + caps.join(' '));
  client.send('NICK ' + nick);
  client.send(`USER ${nick} 0 * :${nick}`);
  if (caps.length) {
    await client.waitFor((l) => / CAP \S+ (ACK|NAK) /.test(l));
    client.send('CAP END');
  }
  await client.waitFor((l) => / 001 /.test(l));
  return client;
}
