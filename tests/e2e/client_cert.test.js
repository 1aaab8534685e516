// The Servers dialog's client certificate fields in the real page against the real process: saved
// with the network, shown again after a reload, a key file without its certificate refused with
// the process's reason; and the note of an STS policy in force. Photographed at two sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startVesk, launchBrowser, openPage, dialogShots, screenshot } from './harness.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const configOnDisk = (vesk) => JSON.parse(readFileSync(join(vesk.data, 'config.json'), 'utf8'));
const srv = (page) => page.locator('#dlg-servers');
const field = (page, name) => page.locator(`#dlg-servers [name="${name}"]`);

async function save(page, text) {
  const saved = page.waitForResponse('**/api/config');
  await srv(page).getByRole('button', { name: 'Save' }).click();
  await saved;
  await page.locator('#srv-msg', { hasText: text }).waitFor();
}

async function reopen(page) {
  await page.waitForFunction(() => window.S?.cfg);  // the snapshot has come
  await page.evaluate(async () => {
    window.closeDialogs();
    (await import('/dlg_servers.js')).openServers();
  });
  await srv(page).waitFor();
}

test('Servers: the client certificate and key files are saved with the network', async () => {
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  try {
    await srv(page).waitFor();  // the first start opens it on the first network
    await field(page, 'certFile').fill('/home/me/irc/me.pem');
    await field(page, 'keyFile').fill('/home/me/irc/me.key');
    await save(page, 'Saved ✓');
    const net = configOnDisk(vesk).networks[0];
    assert.equal(net.certFile, '/home/me/irc/me.pem');
    assert.equal(net.keyFile, '/home/me/irc/me.key');

    // Refused with the process's reason; the file keeps what was saved.
    await field(page, 'certFile').fill('');
    await save(page, 'needs its certificate file');
    assert.equal(configOnDisk(vesk).networks[0].certFile, '/home/me/irc/me.pem');

    await page.reload();
    await reopen(page);
    assert.equal(await field(page, 'certFile').inputValue(), '/home/me/irc/me.pem');
    assert.equal(await field(page, 'keyFile').inputValue(), '/home/me/irc/me.key');

    // A policy the process reported for the network's host is noted under the TLS box.
    const note = srv(page).locator('.fnote', { hasText: "STS policy applies" });
    assert.equal(await note.count(), 0);
    await page.evaluate(() => {
      const host = window.S.cfg.networks[0].host.toLowerCase();
      window.S.cfg.stsPolicies = { [host]: { port: 6697, expires: Math.floor(Date.now() / 1000) + 86400 } };
    });
    await reopen(page);
    assert.match(await note.innerText(), /Vesk connects with TLS on port 6697 and a valid certificate/);
    await dialogShots(page, 'dlg-servers', 'dialog-servers-sts');
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width, height });
      await field(page, 'keyFile').scrollIntoViewIfNeeded();
      await screenshot(page, `dialog-servers-cert-${width}x${height}`);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await vesk.stop();
  }
});
