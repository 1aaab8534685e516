// DCC transfers and file sharing in the real page against the real process: the toasts and the
// transfers dialog, the file chooser of "/dcc send", and the sharing queue.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startVesk, startIrcServer, connectTo, launchBrowser, openPage, screenshot } from './harness.js';
import { startDccPeer, startSharingServer } from './transfer_peers.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const HAS_DCC = existsSync(join(ROOT, 'src', 'dcc', 'transfer_recv.cpp'));
const SHARING_DIR = join(ROOT, 'server');
const HAS_SHARING = existsSync(join(SHARING_DIR, 'upload.php'));

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Records what the page was told and what its toasts said, from before the page's own scripts run.
const RECORDER = () => {
  window.__events = [];
  window.__toasts = [];
  window.__forms = [];
  const realFetch = window.fetch;
  window.fetch = (url, init) => {
    if (init?.body instanceof FormData) {
      const form = {};
      for (const [k, v] of init.body) form[k] = typeof v === 'string' ? v : { name: v.name, type: v.type, size: v.size };
      window.__forms.push({ url: String(url), headers: init.headers, form });
    }
    return realFetch(url, init);
  };
  // The stream is read by a worker, which hands the page batches of event texts.
  const Real = window.Worker;
  window.Worker = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', (m) => {
        if (Array.isArray(m.data)) for (const text of m.data) window.__events.push(JSON.parse(text));
      });
    }
  };
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((muts) => {
      for (const m of muts) for (const n of m.addedNodes) if (n.classList?.contains('toast')) window.__toasts.push(n.innerText);
    }).observe(document.getElementById('toasts'), { childList: true });
  });
};

async function recordedPage(url) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.addInitScript(RECORDER);
  await page.goto(url);
  return page;
}

// A process joined to #test on a scripted server, with settings laid over its configuration.
async function joinedSetup(settings = {}) {
  const vesk = await startVesk();
  const cfg = await vesk.api('config', {});
  await vesk.api('config', { config: { ...cfg, settings: { ...cfg.settings, ...settings } } });
  const irc = await startIrcServer();
  const cid = await connectTo(vesk, irc);
  irc.send(':me!u@h JOIN #test');
  irc.send(':irc.test 353 me = #test :@me bob');
  irc.send(':irc.test 366 me #test :End of /NAMES list.');
  await irc.barrier();
  await vesk.api('active', { cid, key: '#test' });
  return {
    vesk,
    irc,
    cid,
    async close() {
      irc.close();
      await vesk.stop();
    },
  };
}

// Drops files made in the page onto the chat: [{name, type, size}] or [{name, type, text}].
async function dropFiles(page, files) {
  const dt = await page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([f.text ?? new Uint8Array(f.size)], f.name, { type: f.type }));
    return dt;
  }, files);
  await page.dispatchEvent('#log', 'dragenter', { dataTransfer: dt });
  assert.equal(await page.locator('#dropzone').isVisible(), true, 'the drop zone shows while files are dragged over');
  await page.dispatchEvent('#dropzone', 'dragover', { dataTransfer: dt });
  await page.dispatchEvent('#dropzone', 'drop', { dataTransfer: dt });
  assert.equal(await page.locator('#dropzone').isVisible(), false);
}

const items = (page) => page.locator('#up-list .upitem');

test('the sharing queue: a 20 MB file is too big, removing entries, and a refused upload says why', async () => {
  // No sharing server: the process refuses every upload with its own reason.
  const env = await joinedSetup({ uploadUrl: '' });
  const page = await recordedPage(env.vesk.url);
  try {
    await page.locator('#lines .line', { hasText: 'Now talking in #test' }).waitFor();
    await dropFiles(page, [
      { name: 'movie.iso', type: 'application/octet-stream', size: 20 * 1048576 },
      { name: 'notes.txt', type: 'text/plain', text: 'hello' },
      { name: 'song.ogg', type: 'audio/ogg', text: 'la' },
    ]);
    await page.locator('#dlg-upload').waitFor();
    assert.equal(await page.locator('#up-where').textContent(), ' in #test · via no server set (File sharing in Options)');
    assert.deepEqual(await items(page).locator('.upstatus').allInnerTexts(), ['✗ Too big - files can be up to 15.0 MB', '', '']);
    assert.deepEqual(await items(page).locator('span.upthumb').allInnerTexts(), ['📄', '📄', '🎵']);
    assert.equal(await items(page).first().locator('.upstatus').evaluate((e) => getComputedStyle(e).color), 'rgb(208, 0, 0)');
    assert.equal(await page.locator('#up-note').innerText(), 'Up to 15.0 MB per file · 100.0 MB per person · files are deleted after 1 hour');
    assert.equal(await page.locator('#up-send').isEnabled(), true);
    // Only the too-big file left: nothing can be sent.
    await items(page).nth(2).locator('.upremove').click();
    await items(page).nth(1).locator('.upremove').click();
    assert.equal(await items(page).count(), 1);
    assert.equal(await page.locator('#up-send').isEnabled(), false);
    await screenshot(page, 'share-too-big');
    // A second drop onto the same window adds to the queue.
    await page.keyboard.press('Escape');
    await dropFiles(page, [{ name: 'b.txt', type: 'text/plain', text: 'b' }]);
    assert.equal(await items(page).count(), 1, 'the dialog was closed: the queue starts afresh');
    await page.locator('#up-msg').fill('look');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/upload'));
    await page.locator('#up-msg').press('Enter');
    const answer = await (await answered).json();
    assert.equal(typeof answer.error, 'string');
    await items(page).locator('.upstatus', { hasText: '✗ ' + answer.error }).waitFor();
    assert.equal(await page.locator('#up-note').innerText(), 'Upload failed - see the reason above');
    assert.equal(await page.locator('#up-send').isEnabled(), true, 'a failed file can be tried again');
    // The browser reports the refusal's status itself; nothing else may fail.
    assert.deepEqual(page.errors.filter((e) => !/^Failed to load resource: the server responded with a status of \d+/.test(e)), []);
  } finally {
    await page.close();
    await env.close();
  }
});

test('sharing refuses a status window and a paste of a picture names it after the moment', async () => {
  const env = await joinedSetup({ uploadUrl: '' });
  const page = await recordedPage(env.vesk.url);
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  try {
    await page.locator('#lines .line', { hasText: 'Now talking in #test' }).waitFor();
    await page.locator('#treelist .tnode[data-key="*"]').click();
    await page.locator('#attachbtn').click();
    assert.deepEqual(alerts, ['Open a channel or private chat first, then share the file there.']);
    await page.locator('#treelist .tnode[data-key="#test"]').click();
    await page.locator('#input').focus();
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['png'], 'image.png', { type: 'image/png' }));
      document.getElementById('input').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await page.locator('#dlg-upload').waitFor();
    assert.match(await items(page).locator('.upname').innerText(), /^screenshot-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.png$/);
    assert.equal(await items(page).locator('img.upthumb').count(), 1, 'a picture previews itself');
    assert.equal(await page.locator('#input').inputValue(), '');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await env.close();
  }
});

test('/dcc send without a file opens the chooser and posts the chosen file to the process', async () => {
  // Our own address is given, so no address service is asked.
  const env = await joinedSetup({ dccIP: '127.0.0.1' });
  const page = await recordedPage(env.vesk.url);
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  try {
    await page.locator('#lines .line', { hasText: 'Now talking in #test' }).waitFor();
    // The picker is caught in the page (headless chromium's chooser event is not reliable) and
    // the file is then chosen in it, as the user would.
    await page.evaluate(() => {
      document.getElementById('dccpick').addEventListener('click', (e) => {
        e.preventDefault();
        window.__picked = true;
      }, true);
    });
    await page.locator('#input').fill('/dcc send bob');
    await page.locator('#input').press('Enter');
    await page.waitForFunction(() => window.__picked === true);
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/dccsend'));
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/dccsend'));
    await page.setInputFiles('#dccpick', { name: 'report.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 tiny') });
    await sent;
    assert.deepEqual(await page.evaluate(() => window.__forms), [{
      url: '/api/dccsend',
      headers: { 'X-Token': env.vesk.token },
      form: { cid: env.cid, nick: 'bob', file: { name: 'report.pdf', type: 'application/pdf', size: 13 } },
    }]);
    const answer = await (await answered).json();
    if (answer.ok === true) {
      await page.locator('#dlg-transfers .xfer', { hasText: 'report.pdf' }).waitFor();
      assert.match(await page.locator('#dlg-transfers .xfer .xinfo').first().innerText(), /^to bob · /);
    } else {
      await page.waitForFunction(() => document.getElementById('toasts').children.length === 0);
      assert.deepEqual(alerts, [answer.error || 'DCC send failed']);
    }
    assert.deepEqual(await page.evaluate(() => window.__toasts), ['⏳\nPreparing report.pdf for bob…']);
    assert.equal(await page.locator('#toasts .toast').count(), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await env.close();
  }
});

// The page's own dispatcher with made-up records (ids the process does not have, so it ignores
// the posts): the toasts and the dialog follow the records.
test('offer and result toasts and the transfers dialog follow the records', async () => {
  const vesk = await startVesk();
  const page = await recordedPage(vesk.url);
  try {
    await page.waitForFunction(() => window.S.version !== '');
    await page.evaluate(async () => {
      window.closeDialogs();
      const { handle } = await import('/events.js');
      window.emit = handle;
    });
    const posts = [];
    page.on('request', (r) => r.url().includes('/api/dcc') && posts.push([r.url().split('/api/')[1], r.postDataJSON()]));
    const rec = (extra) => ({
      id: 'd901', kind: 'get', cid: 'c1', nick: 'eve', file: 'setup.exe', path: '', size: 3 * 1048576, done: 0,
      incoming: true, state: 'offer', err: '', speed: 0, passive: false, started: 1000, danger: true, ...extra,
    });
    const emit = (d) => page.evaluate((d) => window.emit({ t: 'dcc', d }), d);
    await emit(rec());
    const toast = page.locator('#toasts .toast');
    assert.equal(await toast.innerText(), '📥\neve wants to send you a file\nsetup.exe · 3.0 MB\n⚠ This is a program or script file - only accept it if you trust eve\nAccept\nDecline');
    await emit(rec());
    assert.equal(await toast.count(), 1, 'the same offer again shows no second toast');
    await emit(rec({ id: 'd902', kind: 'chat', file: '', size: 0, danger: false, started: 2000 }));
    assert.equal(await page.locator('#toasts .toast').nth(1).innerText(), '💬\neve wants a direct chat\nAccept\nDecline');
    await screenshot(page, 'offer-toasts');

    const accepted = page.waitForRequest((r) => r.url().endsWith('/api/dccaccept'));
    await toast.first().getByRole('button', { name: 'Accept', exact: true }).click();
    await accepted;
    await page.locator('#dlg-transfers').waitFor();
    assert.equal(await page.locator('#toasts .toast').count(), 1);
    assert.deepEqual(posts.shift(), ['dccaccept', { id: 'd901' }]);
    // The chat offer is newest, so first.
    assert.deepEqual(await page.locator('#xfer-list .xfer .xname').allInnerTexts(), ['Direct chat from eve', 'setup.exe']);
    await emit(rec({ id: 'd902', kind: 'chat', file: '', size: 0, state: 'failed', err: 'Connection refused', danger: false, started: 2000 }));
    assert.deepEqual(await page.locator('#toasts .toast').allInnerTexts(), ['⚠️\nDirect chat with eve failed: Connection refused\n×'],
      'the chat offer toast went with its offer');
    await emit(rec({ state: 'active', done: 1048576, speed: 524288, passive: true }));
    const row = page.locator('#xfer-list .xfer.active');
    assert.equal(await row.locator('.xinfo').innerText(), 'from eve · Transferring · 1.0 MB of 3.0 MB · 512.0 KB/s · passive');
    assert.equal(await row.locator('.xfill').evaluate((e) => [e.style.width, getComputedStyle(e).backgroundColor].join(' ')), '33% rgb(30, 155, 240)');
    const cancelled = page.waitForRequest((r) => r.url().endsWith('/api/dcccancel'));
    await row.getByRole('button', { name: 'Cancel', exact: true }).click();
    await cancelled;
    await emit(rec({ state: 'done', done: 3 * 1048576, path: '/tmp/setup.exe' }));
    const done = page.locator('#xfer-list .xfer.done');
    assert.deepEqual(await done.locator('.xbtns button').allInnerTexts(), ['Folder'], 'a received program is not opened from the page');
    const result = page.locator('#toasts .toast.ok');
    assert.equal(await result.innerText(), '✅\nReceived setup.exe from eve\nShow in folder\n×');
    const opened = page.waitForRequest((r) => r.url().endsWith('/api/dccopen'));
    await result.getByRole('button', { name: 'Show in folder', exact: true }).click();
    await opened;
    assert.equal(await result.count(), 0);
    assert.deepEqual(posts, [['dcccancel', { id: 'd901' }], ['dccopen', { id: 'd901', folder: true }]]);
    await page.locator('#xfer-clear').click();
    // The process answers a clear with the remaining records: here none of its own.
    await page.locator('#xfer-list .xempty').waitFor();
    assert.equal(await page.locator('#xfer-list').innerText(), 'No DCC transfers yet. Right-click a nick › DCC › Send a file… or Direct chat, or type /dcc send nick');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await vesk.stop();
  }
});

test('accepting a DCC offer from a peer in its toast receives the file and opens the transfers dialog', { skip: !HAS_DCC && 'needs the DCC backend' }, async () => {
  const peer = await startDccPeer(Buffer.from('x'.repeat(100000)));
  const downloads = mkdtempSync(join(tmpdir(), 'vesk-dl-'));
  const env = await joinedSetup({ dccDir: downloads });
  const page = await recordedPage(env.vesk.url);
  try {
    await page.locator('#lines .line', { hasText: 'Now talking in #test' }).waitFor();
    env.irc.send(`:bob!b@h PRIVMSG me :\x01DCC SEND notes.txt 2130706433 ${peer.port} ${peer.size}\x01`);
    const toast = page.locator('#toasts .toast', { hasText: 'bob wants to send you a file' });
    await toast.waitFor();
    assert.match(await toast.innerText(), /notes\.txt · 97\.7 KB/);
    await toast.getByRole('button', { name: 'Accept', exact: true }).click();
    await page.locator('#dlg-transfers').waitFor();
    const row = page.locator('#xfer-list .xfer', { hasText: 'notes.txt' });
    await page.locator('#xfer-list .xfer.done').waitFor();
    assert.equal(await row.locator('.xinfo').innerText(), 'from bob · Finished · 97.7 KB of 97.7 KB');
    assert.deepEqual(await row.locator('.xbtns button').allInnerTexts(), ['Open', 'Folder']);
    await page.locator('#toasts .toast.ok', { hasText: 'Received notes.txt from bob' }).waitFor();
    assert.equal(await peer.acked(), peer.size);
    assert.equal(readFileSync(join(downloads, 'notes.txt'), 'utf8'), 'x'.repeat(100000));
    await screenshot(page, 'transfer-done');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    peer.close();
    await env.close();
    rmSync(downloads, { recursive: true, force: true });
  }
});

test('a file dropped on the chat is uploaded with progress and its link posted', { skip: !HAS_SHARING && 'needs the reference sharing server' }, async () => {
  const sharing = await startSharingServer(SHARING_DIR);
  const env = await joinedSetup({ uploadUrl: sharing.uploadUrl, uploadKey: sharing.key });
  const page = await recordedPage(env.vesk.url);
  try {
    await page.locator('#lines .line', { hasText: 'Now talking in #test' }).waitFor();
    await dropFiles(page, [{ name: 'photo.png', type: 'image/png', size: 300000 }, { name: 'big.bin', type: '', size: 6 << 20 }]);
    // The limits come from the sharing server's probe.
    await page.locator('#up-note', { hasText: 'Up to 5.0 MB per file · 8.0 MB per person · files are deleted after 1 hour' }).waitFor();
    assert.equal(await items(page).nth(1).locator('.upstatus').innerText(), '✗ Too big - files can be up to 5.0 MB');
    await items(page).nth(1).locator('.upremove').click();
    await page.locator('#up-msg').fill('look');
    await page.evaluate(() => {
      window.__statuses = [];
      // Starting redraws the list, so the whole list is watched.
      const list = document.getElementById('up-list');
      new MutationObserver(() => {
        const text = list.querySelector('.upstatus')?.textContent ?? '';
        if (text && text !== window.__statuses.at(-1)) window.__statuses.push(text);
      }).observe(list, { childList: true, characterData: true, subtree: true });
    });
    await page.locator('#up-send').click();
    const said = await env.irc.waitFor((l) => l.startsWith('PRIVMSG #test :'));
    const m = /^PRIVMSG #test :look — 📎 photo\.png \(293\.0 KB, link works for [^)]+\): (http\S+)$/.exec(said);
    assert.ok(m, said);
    const got = await fetch(m[1]);
    assert.equal(got.status, 200);
    assert.equal((await got.arrayBuffer()).byteLength, 300000);
    await page.locator('#dlg-upload').waitFor({ state: 'hidden' });
    const progress = await page.evaluate(() => window.__events.filter((e) => e.t === 'upload'));
    assert.ok(progress.length >= 1);
    assert.deepEqual(progress.at(-1).sent, 300000);
    assert.deepEqual(progress.at(-1).total, 300000);
    const statuses = await page.evaluate(() => window.__statuses);
    assert.equal(statuses[0], 'Uploading…');
    assert.equal(statuses.at(-1), '✓ Shared');
    assert.ok(statuses.slice(1, -1).every((t) => /^Uploading… \d+%$/.test(t)), statuses.join(' | '));
    await page.locator('#lines .line', { hasText: '📎 photo.png' }).waitFor();
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    sharing.close();
    await env.close();
  }
});
