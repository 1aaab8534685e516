// The dialogs in the real page against the real process and a scripted IRC server: Servers,
// Options, Channel Central, the channel list and About, each also photographed at two sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import http from 'node:http';
import { once } from 'node:events';
import { startVesk, startIrcServer, connectTo, launchBrowser, openPage, dialogShots } from './harness.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const configOnDisk = (vesk) => JSON.parse(readFileSync(join(vesk.data, 'config.json'), 'utf8'));
const srv = (page) => page.locator('#dlg-servers');
const field = (page, dlg, name) => page.locator(`#${dlg} [name="${name}"]`);

// A fresh process and its page, the first-start Servers dialog showing.
async function fresh() {
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  await srv(page).waitFor();
  return {
    vesk,
    page,
    async close() {
      await page.close();
      await vesk.stop();
    },
  };
}

// A page connected to a scripted server and joined to `chan` with the given member prefix and modes.
async function joined(chan, { prefix = '@', modes = '+nt', topic = '' } = {}) {
  const vesk = await startVesk();
  const irc = await startIrcServer();
  const cid = await connectTo(vesk, irc);
  irc.send(`:me!u@h JOIN ${chan}`);
  irc.send(`:irc.test 353 me = ${chan} :${prefix}me bob`);
  irc.send(`:irc.test 366 me ${chan} :End of /NAMES list.`);
  irc.send(`:irc.test 324 me ${chan} ${modes}`);
  if (topic) irc.send(`:irc.test 332 me ${chan} :${topic}`);
  await irc.barrier();
  await vesk.api('active', { cid, key: chan.toLowerCase() });
  const page = await openPage(browser, vesk.url);
  await page.waitForFunction((k) => window.activeWin()?.key === k && window.activeWin().modes, chan.toLowerCase());
  return {
    vesk,
    irc,
    cid,
    page,
    async close() {
      await page.close();
      irc.close();
      await vesk.stop();
    },
  };
}

async function typeCommand(page, text) {
  await page.locator('#input').fill(text);
  await page.locator('#input').press('Enter');
}

test('first run: from an empty data folder to a joined channel with clicks and typing only', async () => {
  const env = await fresh();
  const irc = await startIrcServer();
  const { page } = env;
  try {
    // The first start opens the server list with the focus in it.
    assert.equal(await page.evaluate(() => document.activeElement.closest('.dialog')?.id), 'dlg-servers');
    await srv(page).getByRole('button', { name: 'New' }).click();
    assert.equal(await page.evaluate(() => document.activeElement.name), 'host');
    await page.keyboard.type('127.0.0.1');
    await field(page, 'dlg-servers', 'port').fill(String(irc.port));
    await field(page, 'dlg-servers', 'name').fill('Local');
    await srv(page).getByRole('button', { name: 'Connect' }).click();
    await irc.waitFor((l) => l.startsWith('USER '));
    await page.locator('#treelist .tnode.t-server', { hasText: 'Local' }).waitFor();
    await page.waitForFunction(() => window.activeConn()?.state === 'connected');

    await page.locator('#treejoin').click();
    await page.locator('#dlg-prompt', { hasText: 'Join channel' }).waitFor();
    await page.keyboard.type('first');
    await page.locator('#prompt-ok').click();
    await irc.waitFor((l) => l === 'JOIN #first');
    irc.send(':me!u@h JOIN #first');
    await page.waitForFunction(() => window.activeWin()?.name === '#first' && window.activeWin().joined);
    const saved = configOnDisk(env.vesk).networks.at(-1);
    assert.deepEqual([saved.name, saved.host, saved.port], ['Local', '127.0.0.1', irc.port]);
    assert.deepEqual(page.errors, []);
  } finally {
    irc.close();
    await env.close();
  }
});

test('Servers: the TLS port switch, a host required, Save, Delete and Connect with auto-join', async () => {
  const env = await fresh();
  const irc = await startIrcServer();
  const { page, vesk } = env;
  try {
    await dialogShots(page, 'dlg-servers', 'dialog-servers');
    const port = field(page, 'dlg-servers', 'port');
    const tls = field(page, 'dlg-servers', 'tls');
    await srv(page).getByRole('button', { name: 'New' }).click();
    assert.equal(await port.inputValue(), '6667');
    for (const [action, want] of [['check', '6697'], ['uncheck', '6667']]) {
      await tls[action]();
      assert.equal(await port.inputValue(), want);
    }
    await port.fill('7000');
    await tls.check();
    assert.equal(await port.inputValue(), '7000');
    await tls.uncheck();

    // Without a host nothing is sent and the dialog says why.
    const connects = [];
    page.on('request', (r) => r.url().endsWith('/api/connect') && connects.push(r.postDataJSON()));
    await srv(page).getByRole('button', { name: 'Connect' }).click();
    await page.locator('#srv-msg', { hasText: 'Enter a server host first' }).waitFor();
    assert.deepEqual(connects, []);

    await field(page, 'dlg-servers', 'host').fill('127.0.0.1');
    await port.fill(String(irc.port));
    await field(page, 'dlg-servers', 'name').fill('Scripted');
    await field(page, 'dlg-servers', 'autoJoin').fill('#auto');
    await srv(page).getByRole('button', { name: 'Save' }).click();
    await page.locator('#srv-msg', { hasText: 'Saved ✓' }).waitFor();
    assert.equal(await srv(page).locator('.srvitem.sel .srvname').innerText(), 'Scripted');
    assert.equal(await srv(page).locator('.srvitem.sel .srvsub').innerText(), `127.0.0.1:${irc.port}`);
    assert.equal(configOnDisk(vesk).networks.at(-1).autoJoin, '#auto');

    // Delete asks first; the first network is then selected.
    const before = configOnDisk(vesk).networks.length;
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Delete Fernwick?');
      d.accept();
    });
    await srv(page).locator('.srvitem').first().click();
    const saved = page.waitForResponse('**/api/config');
    await srv(page).getByRole('button', { name: 'Delete' }).click();
    await saved;
    assert.equal(configOnDisk(vesk).networks.length, before - 1);
    assert.equal(await field(page, 'dlg-servers', 'name').inputValue(), 'DALnet');

    // A double click on the saved entry connects it, and its auto-join follows registration.
    await srv(page).locator('.srvitem', { hasText: 'Scripted' }).dblclick();
    await srv(page).waitFor({ state: 'hidden' });
    await irc.waitFor((l) => l.startsWith('USER '));
    await irc.waitFor((l) => l === 'JOIN #auto');
    assert.equal(connects.length, 1);
    assert.equal(connects[0].newWindow, false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
    assert.deepEqual(page.errors, []);
  } finally {
    irc.close();
    await env.close();
  }
});

// A stand-in sharing server that answers like the upload script's probe.
async function probeServer() {
  const server = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ ok: true, max_bytes: 2 * 1048576, user_bytes: 50 * 1048576, keep_secs: 1800 }));
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { url: `http://127.0.0.1:${server.address().port}/upload.php`, close: () => server.close() };
}

test('Options: OK stores nick, logging, friends and ignores; Cancel stores nothing; the sharing server is tested', async () => {
  const env = await fresh();
  const probe = await probeServer();
  const { page, vesk } = env;
  const dlg = page.locator('#dlg-options');
  const tab = (name) => dlg.locator('.tabs button', { hasText: name });
  try {
    await page.keyboard.press('Escape');
    await page.locator('#menubar .menu[data-menu=file]').click();
    await page.locator('.mitem[data-act=options]').click();
    await dlg.waitFor();
    assert.equal(await dlg.locator('.tabs button.on').innerText(), 'Identity');
    await dialogShots(page, 'dlg-options', 'dialog-options');
    await field(page, 'dlg-options', 'nick').fill('Newnick');

    // Every tab shows its panel, photographed at both sizes.
    for (const name of ['Display', 'Alerts', 'Aliases', 'Friends', 'File sharing', 'DCC & CTCP', 'Logging & Ignore', 'Messages']) {
      await tab(name).click();
      assert.equal(await dlg.locator('.tabpanel:not(.hidden)').getAttribute('data-tab'), name);
      await dialogShots(page, 'dlg-options', 'dialog-options-' + name.toLowerCase().replace(/\W+/g, '-'));
    }
    assert.equal(await dlg.locator('[name=theme] option').count() > 10, true);
    assert.equal(await field(page, 'dlg-options', 'uploadKey').getAttribute('type'), 'password');

    await tab('File sharing').click();
    // Out of the box the files go to a server every install shares: the tab says so.
    assert.match(await field(page, 'dlg-options', 'uploadUrl').inputValue(), /^https:\/\/files\.fernwick\.net\//);
    assert.match(await dlg.locator('.tabpanel:not(.hidden)').innerText(), /shared by every Vesk install under one common key/);
    await field(page, 'dlg-options', 'uploadUrl').fill(probe.url);
    await field(page, 'dlg-options', 'uploadKey').fill('secret-key');
    await dlg.getByRole('button', { name: 'Test server' }).click();
    await dlg.locator('.fresult', { hasText: '✓ Working - up to 2.0 MB per file, 50.0 MB per person, files kept 30 min' }).waitFor();
    await field(page, 'dlg-options', 'uploadUrl').fill('http://127.0.0.1:1/none');
    await dlg.getByRole('button', { name: 'Test server' }).click();
    await dlg.locator('.fresult', { hasText: /^✗ \S/ }).waitFor();
    await field(page, 'dlg-options', 'uploadUrl').fill(probe.url);

    // The sound list plays the sound chosen and "▶ Test" plays it again: ping is one tone, chime two.
    await page.evaluate(() => {
      window.__tones = 0;
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (...a) {
        window.__tones++;
        return start.apply(this, a);
      };
    });
    const tones = (n) => page.waitForFunction((want) => window.__tones === want, n);
    await tab('Alerts').click();
    await field(page, 'dlg-options', 'sound').selectOption('ping');
    await tones(1);
    await field(page, 'dlg-options', 'sound').selectOption('chime');
    await tones(3);
    await dlg.getByRole('button', { name: '▶ Test' }).click();
    await tones(5);
    await field(page, 'dlg-options', 'sound').selectOption('ping');
    await tones(6);

    // "Open folder" asks the process to show the downloads folder.
    await tab('DCC & CTCP').click();
    const opened = page.waitForRequest('**/api/dccfolder');
    await page.route('**/api/dccfolder', (route) => route.fulfill({ json: {} }));
    await dlg.getByRole('button', { name: 'Open folder' }).click();
    await opened;

    await tab('Logging & Ignore').click();
    assert.equal(await dlg.locator('.fpath').innerText(), vesk.data);
    await field(page, 'dlg-options', 'logging').uncheck();
    await field(page, 'dlg-options', 'ignores').fill('  spam!*@*  \n\n troll ');
    await tab('Friends').click();
    await field(page, 'dlg-options', 'notifyList').fill('bob\nBob\nalice alice');
    const stored = page.waitForResponse('**/api/config');
    await page.locator('#opt-ok').click();
    await stored;
    await dlg.waitFor({ state: 'hidden' });
    const s = configOnDisk(vesk).settings;
    assert.deepEqual(
      [s.nick, s.logging, s.notifyList, s.ignores, s.uploadUrl, s.uploadKey, s.sound],
      ['Newnick', false, ['bob', 'Bob', 'alice'], ['spam!*@*', 'troll'], probe.url, 'secret-key', 'ping'],
    );

    // Cancel leaves the stored settings as they were; the form shows them again next time.
    await page.keyboard.press('Alt+O');
    await dlg.waitFor();
    assert.equal(await field(page, 'dlg-options', 'nick').inputValue(), 'Newnick');
    await field(page, 'dlg-options', 'nick').fill('Other');
    await dlg.getByRole('button', { name: 'Cancel' }).click();
    await dlg.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.settings().nick), 'Newnick');
    assert.equal(configOnDisk(vesk).settings.nick, 'Newnick');
    assert.deepEqual(page.errors, []);
  } finally {
    probe.close();
    await env.close();
  }
});

// [initial modes, edits, the mode line the server receives]. Edits: `check`/`uncheck` flag
// letters, `key` and `limit` field texts, `topic`.
const CENTRAL = [
  ['+ntk old', { uncheck: ['t'], check: ['m'], key: 'new' }, 'MODE #cc +mk-tk new old'],
  ['+ntl 50', { limit: '' }, 'MODE #cc -l'],
  ['+nt', { limit: '25', check: ['i'] }, 'MODE #cc +il 25'],
  ['+nt', { key: 'pw', check: ['s', 'p'] }, 'MODE #cc +spk pw'],
  ['+ntk pw', { key: '', uncheck: ['n'] }, 'MODE #cc -nk pw'],
  ['+ntimsp', { uncheck: ['i', 'm', 's', 'p'] }, 'MODE #cc -imsp'],
];

test('Channel Central: each edit reaches the server as one exact mode line', async () => {
  const env = await joined('#cc', { topic: 'Old \x02topic\x02' });
  const { page, irc } = env;
  const dlg = page.locator('#dlg-channel');
  try {
    for (const [modes, edits, want] of CENTRAL) {
      irc.send(`:irc.test 324 me #cc ${modes}`);
      await page.waitForFunction((m) => window.activeWin().modes === m, modes);
      await typeCommand(page, '/channel');
      await dlg.waitFor();
      await irc.waitFor((l) => l === 'MODE #cc +b');
      for (const f of edits.check ?? []) await field(page, 'dlg-channel', f).check();
      for (const f of edits.uncheck ?? []) await field(page, 'dlg-channel', f).uncheck();
      if (edits.key !== undefined) await field(page, 'dlg-channel', 'key').fill(edits.key);
      if (edits.limit !== undefined) await field(page, 'dlg-channel', 'limit').fill(edits.limit);
      const sent = irc.waitFor((l) => l.startsWith('MODE #cc ') && l !== 'MODE #cc +b');
      await dlg.getByRole('button', { name: 'Apply' }).click();
      assert.equal(await sent, want, `${modes} ${JSON.stringify(edits)}`);
      await dlg.waitFor({ state: 'hidden' });
      await irc.barrier();
      irc.forget();
    }

    // A changed topic goes out as /topic with line feeds as spaces.
    await typeCommand(page, '/channel');
    await dlg.waitFor();
    assert.equal(await field(page, 'dlg-channel', 'topic').inputValue(), 'Old topic');
    await field(page, 'dlg-channel', 'topic').fill('New\ntopic');
    await dlg.getByRole('button', { name: 'Apply' }).click();
    await irc.waitFor((l) => l === 'TOPIC #cc :New topic');
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('Channel Central: the ban list from the server, Remove, Add ban, and the operator note', async () => {
  const env = await joined('#bans', { modes: '+ntl 10' });
  const { page, irc } = env;
  const dlg = page.locator('#dlg-channel');
  try {
    await typeCommand(page, '/channel #BANS bans');
    await dlg.waitFor();
    assert.equal(await page.locator('#cc-title').innerText(), 'Channel Central — #bans');
    assert.equal(await dlg.locator('.fnote').innerText(), 'You are an operator here — changes apply immediately.');
    assert.equal(await dlg.locator('.banlist').innerText(), 'Loading ban list…');
    assert.equal(await field(page, 'dlg-channel', 'limit').inputValue(), '10');
    assert.equal(await field(page, 'dlg-channel', 'n').isChecked(), true);
    assert.equal(await field(page, 'dlg-channel', 'm').isChecked(), false);
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === 'New ban');
    await irc.waitFor((l) => l === 'MODE #bans +b');
    // A ban list for another channel is not this dialog's.
    await page.evaluate(async (cid) => {
      const { handle } = await import('/events.js');
      handle({ t: 'banlist', cid, chan: '#other', items: [{ mask: '*!*@elsewhere', by: 'x', time: '' }] });
    }, env.cid);
    assert.equal(await dlg.locator('.banlist').innerText(), 'Loading ban list…');
    irc.send(':irc.test 367 me #bans *!*@spam.example op!o@h 1700000000');
    irc.send(':irc.test 367 me #bans bad!*@* irc.test');
    irc.send(':irc.test 368 me #bans :End of channel ban list');
    await dlg.locator('.ban').nth(1).waitFor();
    assert.equal(await dlg.locator('.fgroup .dim').innerText(), '(2)');
    const infos = await dlg.locator('.ban .banmain').allInnerTexts();
    assert.match(infos[0], /^\*!\*@spam\.example\nby op · \S+/);
    assert.equal(infos[1], 'bad!*@*\nby irc.test');
    await dialogShots(page, 'dlg-channel', 'dialog-channel');

    await dlg.locator('.ban', { hasText: 'spam.example' }).getByRole('button', { name: 'Remove' }).click();
    await irc.waitFor((l) => l === 'MODE #bans -b *!*@spam.example');
    assert.equal(await dlg.locator('.ban').count(), 1);
    await page.locator('[aria-label="New ban"]').fill('troll!*@*');
    await page.locator('[aria-label="New ban"]').press('Enter');
    await irc.waitFor((l) => l === 'MODE #bans +b troll!*@*');
    assert.equal(await page.locator('[aria-label="New ban"]').inputValue(), '');
    // Escape closes without applying anything.
    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'hidden' });

    // Without an operator prefix the note warns.
    irc.send(':irc.test 353 me = #bans :+me bob');
    irc.send(':irc.test 366 me #bans :End of /NAMES list.');
    await page.waitForFunction(() => window.activeWin().users.some((u) => u[0] === 'me' && u[1] === '+'));
    await typeCommand(page, '/channel');
    await dlg.locator('.fnote', { hasText: 'You are not an operator in #bans, so the server may refuse changes.' }).waitFor();
    irc.send(':irc.test 368 me #bans :End of channel ban list');
    await dlg.locator('.banlist', { hasText: 'No bans on this channel.' }).waitFor();
    assert.equal(await dlg.locator('.fgroup .dim').innerText(), '(0)');
    // Opped while the dialog is open: the note follows the member list, the form stays as it is.
    await field(page, 'dlg-channel', 'm').check();
    irc.send(':bob!b@h MODE #bans +o me');
    await dlg.locator('.fnote', { hasText: 'You are an operator here — changes apply immediately.' }).waitFor();
    assert.equal(await field(page, 'dlg-channel', 'm').isChecked(), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('channel list: 5000 channels sorted and filtered, 3000 rows drawn, joined by double click', async () => {
  const env = await joined('#home');
  const { page, irc } = env;
  const dlg = page.locator('#dlg-list');
  const foot = page.locator('#cl-foot');
  const firstNames = () => dlg.locator('.clrows .clrow .c-name').evaluateAll((els) => els.slice(0, 3).map((e) => e.textContent));
  try {
    await page.locator('#menubar .menu[data-menu=tools]').click();
    await page.locator('.mitem[data-act=chanlist]').click();
    await dlg.waitFor();
    assert.equal(await foot.innerText(), 'Waiting for the server…');
    await irc.waitFor((l) => l === 'LIST');
    irc.send(':irc.test 321 me Channel :Users  Name');
    for (let i = 0; i < 5000; i++) irc.send(`:irc.test 322 me #ch${i} ${(i * 7919) % 5000} :${i % 10 === 0 ? 'Tenth' : 'topic'} \x02${i}\x02`);
    irc.send(':irc.test 323 me :End of /LIST');
    await foot.filter({ hasText: '5000 of 5000 channels' }).waitFor();
    assert.equal(await dlg.locator('.clrows .clrow').count(), 3000);
    const users = () => dlg.locator('.clrows .clrow .c-users').evaluateAll((els) => els.slice(0, 3).map((e) => Number(e.textContent)));
    assert.deepEqual(await users(), [4999, 4998, 4997]);

    // Column heads: users turns round; name starts ascending and turns round.
    const SORTS = [
      ['Users', async () => assert.deepEqual(await users(), [0, 1, 2])],
      ['Channel', async () => assert.deepEqual(await firstNames(), ['#ch0', '#ch1', '#ch10'])],
      ['Channel', async () => assert.deepEqual(await firstNames(), ['#ch999', '#ch998', '#ch997'])],
    ];
    for (const [head, check] of SORTS) {
      await dlg.locator('.clhead .clcol', { hasText: head }).click();
      await check();
    }
    await dialogShots(page, 'dlg-list', 'dialog-chanlist');

    // The filter matches the topic without its codes, ignoring case; the minimum counts too.
    await dlg.locator('input[type=search]').fill('tenth 12');
    assert.equal(await foot.innerText(), '11 of 5000 channels');
    await dlg.locator('input[type=search]').fill('tenth');
    assert.equal(await foot.innerText(), '500 of 5000 channels');
    await dlg.locator('.clmin').fill('4000');
    assert.equal(await foot.innerText(), '100 of 5000 channels');
    assert.equal(await dlg.locator('.clrows .clrow').count(), 100);

    await dlg.locator('.clrows .clrow').first().dblclick();
    const name = await page.evaluate(() => window.S.list.sel);
    await irc.waitFor((l) => l === 'JOIN ' + name);
    await dlg.waitFor({ state: 'hidden' });

    // Refresh asks the server again and waits for it.
    irc.forget();
    await page.evaluate(() => window.doAct('chanlist'));
    await dlg.waitFor();
    await irc.waitFor((l) => l === 'LIST');
    await irc.barrier();
    irc.forget();
    await dlg.getByRole('button', { name: 'Refresh' }).click();
    await irc.waitFor((l) => l === 'LIST');
    assert.equal(await foot.innerText(), 'Waiting for the server…');

    // A typed /list opens the dialog when the server's list arrives.
    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'hidden' });
    irc.forget();
    await typeCommand(page, '/list');
    await irc.waitFor((l) => l === 'LIST');
    irc.send(':irc.test 322 me #one 3 :first');
    irc.send(':irc.test 322 me #two 9 :second');
    irc.send(':irc.test 323 me :End of /LIST');
    await foot.filter({ hasText: '2 of 2 channels' }).waitFor();
    assert.deepEqual(await firstNames(), ['#two', '#one']);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('About: version, product page through the desktop, keyboard in and out', async () => {
  const env = await fresh();
  const { page } = env;
  const opened = [];
  let arrived = () => {};
  const nextOpen = () => new Promise((r) => (arrived = r));
  await page.route('**/api/openurl', async (route) => {
    opened.push(route.request().postDataJSON().url);
    arrived();
    await route.fulfill({ json: {} });
  });
  try {
    await page.keyboard.press('Escape');
    await page.locator('#menubar .menu[data-menu=help]').click();
    await page.locator('.mitem[data-act=about]').click();
    const dlg = page.locator('#dlg-about');
    await dlg.waitFor();
    const version = await page.evaluate(() => window.S.version);
    assert.equal(await dlg.locator('h2').innerText(), 'Vesk v' + version);
    assert.match(await dlg.innerText(), /Fernwick Internet Relay Chat\n+A modern IRC client for Windows: multiple servers/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'about-ok');
    await dialogShots(page, 'dlg-about', 'dialog-about');
    await dlg.locator('.ablink').focus();
    // Each request is waited for: a click returns before the page's request is seen.
    let open = nextOpen();
    await page.keyboard.press('Enter');
    await open;
    open = nextOpen();
    await dlg.locator('.ablink').click();
    await open;
    const url = await page.evaluate(() => window.S.url);
    assert.deepEqual(opened, [url, url]);
    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('Mentions: opened from the toolbar, a click on a mention jumps to its window', async () => {
  const env = await joined('#ment');
  const { page, irc } = env;
  const dlg = page.locator('#dlg-mentions');
  try {
    irc.send(':bob!b@h PRIVMSG #ment :hey me, look at \x02this\x02');
    await page.waitForFunction(() => window.S.mentions.length === 1);
    await page.evaluate((cid) => window.setActive(cid, '*'), env.cid);
    await page.locator('#tools [data-act=mentions]').click();
    await dlg.waitFor();
    assert.match(await dlg.locator('.mention').innerText(), /^#ment · .+ · \d\d:\d\d\n<bob> hey me, look at this$/);
    await dialogShots(page, 'dlg-mentions', 'dialog-mentions');
    await dlg.locator('.mention').click();
    await dlg.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.S.active.key), '#ment');
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});
