// The other ends of transfers in the browser tests: a DCC peer that serves one file, and the
// reference sharing server under PHP's built-in web server.
import net from 'node:net';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';

// Listens on a loopback port; the first connection gets `data` and its 4-byte acknowledgements
// are read. acked() waits for the acknowledgement of the whole file.
export async function startDccPeer(data) {
  const server = net.createServer();
  let total = 0;
  let buf = Buffer.alloc(0);
  let whole;
  const wholeAcked = new Promise((r) => (whole = r));
  server.on('connection', (sock) => {
    sock.on('error', () => {});
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= 4) {
        total = buf.readUInt32BE(0);
        buf = buf.subarray(4);
        if (total >= data.length) {
          whole(total);
          sock.end();
        }
      }
    });
    sock.write(data);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: server.address().port,
    size: data.length,
    acked: () => wholeAcked,
    close: () => server.close(),
  };
}

// Serves `dir` (the reference upload script) with `php -S` on a free port, storing uploads in a
// fresh folder.
export async function startSharingServer(dir, key = 'test-key') {
  const probe = net.createServer().listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const port = probe.address().port;
  probe.close();
  const store = mkdtempSync(join(tmpdir(), 'vesk-share-'));
  const php = spawn('php', ['-S', `127.0.0.1:${port}`, '-t', dir], {
    stdio: ['ignore', 'ignore', 'ignore'],
    env: { ...process.env, VESK_FILES_DIR: store, VESK_UPLOAD_KEY: key },
  });
  for (let i = 0; ; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => resolve(s.end() && true)).on('error', () => resolve(false));
    });
    if (ok) break;
    if (i > 100) throw new Error('php -S did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    uploadUrl: `http://127.0.0.1:${port}/upload.php`,
    key,
    close() {
      php.kill();
      rmSync(store, { recursive: true, force: true });
    },
  };
}
