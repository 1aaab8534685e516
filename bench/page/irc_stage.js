// A scripted IRC server for the page benchmarks: it registers any client, answers PING, and on
// JOIN sends the channel's member list (names from `members`) and then its held lines
// (`history`), as a server replaying a channel would. The benchmark sends everything else.
import net from 'node:net';
import { once } from 'node:events';

export async function startStage({ members = {}, history = {} } = {}) {
  const server = net.createServer();
  const clients = new Set();
  const pongs = new Map();
  let joins = 0;
  let joinWaiters = [];
  let syncs = 0;
  const nickOf = new WeakMap();

  function joined(sock, chan) {
    const nick = nickOf.get(sock) || 'me';
    const out = [`:${nick}!u@bench JOIN ${chan}`];
    const names = [nick, ...(members[chan] || [])];
    for (let i = 0; i < names.length; i += 40) out.push(`:irc.bench 353 ${nick} = ${chan} :${names.slice(i, i + 40).join(' ')}`);
    out.push(`:irc.bench 366 ${nick} ${chan} :End of /NAMES list.`);
    for (const text of history[chan] || []) out.push(`:${text[0]}!u@bench PRIVMSG ${chan} :${text[1]}`);
    sock.write(out.join('\r\n') + '\r\n');
    joins++;
    for (const w of joinWaiters) w();
  }

  server.on('connection', (sock) => {
    clients.add(sock);
    sock.setNoDelay(true);
    sock.setEncoding('utf8');
    sock.on('error', () => {});
    sock.on('close', () => clients.delete(sock));
    let buf = '';
    sock.on('data', (d) => {
      buf += d;
      for (let i; (i = buf.indexOf('\n')) >= 0; ) {
        const line = buf.slice(0, i).replace(/\r$/, '');
        buf = buf.slice(i + 1);
        const [cmd, ...args] = line.split(' ');
        const nick = nickOf.get(sock) || 'me';
        switch (cmd.toUpperCase()) {
          case 'CAP':
            if (args[0] === 'LS') sock.write(':irc.bench CAP * LS :\r\n');
            else if (args[0] === 'REQ') sock.write(`:irc.bench CAP * NAK ${args.slice(1).join(' ')}\r\n`);
            break;
          case 'NICK':
            nickOf.set(sock, args[0].replace(/^:/, ''));
            break;
          case 'USER':
            sock.write(
              [
                `:irc.bench 001 ${nick} :Welcome to the bench network ${nick}`,
                `:irc.bench 005 ${nick} PREFIX=(ov)@+ CHANTYPES=# NETWORK=Bench CASEMAPPING=rfc1459 :are supported`,
                `:irc.bench 376 ${nick} :End of MOTD`,
              ].join('\r\n') + '\r\n',
            );
            break;
          case 'PING':
            sock.write(`:irc.bench PONG irc.bench ${args.join(' ')}\r\n`);
            break;
          case 'PONG': {
            const tag = args.at(-1).replace(/^:/, '');
            pongs.get(tag)?.();
            break;
          }
          case 'JOIN':
            for (const chan of (args[0] || '').split(',')) if (chan.startsWith('#')) joined(sock, chan);
            break;
          default: // MODE, WHO and the rest go unanswered
        }
      }
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: server.address().port,
    clients: () => clients.size,
    send(lines) {
      const text = (Array.isArray(lines) ? lines.join('\r\n') : lines) + '\r\n';
      for (const s of clients) s.write(text);
    },
    async joinsAtLeast(n) {
      while (joins < n) await new Promise((r) => joinWaiters.push(r));
      joinWaiters = [];
    },
    // Everything sent before has reached the client once it answers this PING.
    async barrier() {
      const tag = 'sync' + ++syncs;
      const done = new Promise((r) => pongs.set(tag, r));
      this.send('PING :' + tag);
      await done;
      pongs.delete(tag);
    },
    close() {
      for (const s of clients) s.destroy();
      server.close();
    },
  };
}
