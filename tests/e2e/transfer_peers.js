// The other ends of transfers in the browser tests: a DCC peer that serves one file, and the
// reference sharing server under PHP's built-in web server.
import net from 'node:net';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, copyFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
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

// Runs the reference upload script (server/upload.php) under `php -S` on a free port, with a
// config.php of its own: one key, the given limits, storage in a fresh folder.
export async function startSharingServer(dir, { key = 'test-key', maxBytes = 5 << 20, userBytes = 8 << 20, keepSecs = 3600 } = {}) {
  const probe = net.createServer().listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const port = probe.address().port;
  probe.close();
  const root = mkdtempSync(join(tmpdir(), 'vesk-share-'));
  mkdirSync(join(root, 'www'));
  copyFileSync(join(dir, 'upload.php'), join(root, 'www', 'upload.php'));
  const hash = createHash('sha256').update(key).digest('hex');
  writeFileSync(join(root, 'www', 'config.php'),
    `<?php return ['storage_dir' => ${JSON.stringify(join(root, 'files'))}, 'public_url' => '', 'max_bytes' => ${maxBytes}, ` +
    `'user_bytes' => ${userBytes}, 'keep_secs' => ${keepSecs}, 'keys' => ['tester' => '${hash}']];\n`);
  const php = spawn('php', ['-d', 'upload_max_filesize=200M', '-d', 'post_max_size=200M', '-S', `127.0.0.1:${port}`, '-t', join(root, 'www')], {
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  for (let i = 0; ; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => {
        s.end();
        resolve(true);
      }).on('error', () => resolve(false));
    });
    if (ok) break;
    if (i > 200) throw new Error('php -S did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    uploadUrl: `http://127.0.0.1:${port}/upload.php`,
    key,
    close() {
      php.kill();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
