// User scripts and right-click menus in the real page, against the real process and a real
// InspIRCd; the other people are raw socket clients.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startVesk, launchBrowser, openPage, screenshot } from './harness.js';
import { startInspIRCd } from './inspircd.js';
import { ircClient } from './irc_client.js';

let browser;
let ircd;
before(async () => {
  [browser, ircd] = await Promise.all([launchBrowser(), startInspIRCd()]);
});
after(async () => {
  await browser?.close();
  await ircd?.stop();
});

let runs = 0;

// A process and page joined to a fresh channel first (so the user is its operator), with `bob`
// joined after; `scripts` are stored before anything else happens.
async function setup(scripts = []) {
  const n = ++runs;
  const chan = '#sc' + n;
  const me = 'scme' + n;
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  await page.waitForFunction(() => !!window.S.cfg);
  await page.evaluate(() => window.closeDialogs());
  if (scripts.length) await storeScripts(page, scripts);
  const { cid } = await vesk.api('connect', { net: { host: '127.0.0.1', port: ircd.port, name: 'TestNet', nick: me } });
  await page.waitForFunction((c) => window.S.conns.get(c)?.state === 'connected', cid);
  await vesk.api('input', { cid, key: '*', text: '/join ' + chan });
  await page.waitForFunction(([c, k]) => window.S.active?.key === k && window.S.conns.get(c).windows.get(k)?.joined, [cid, chan]);
  const bob = await ircClient(ircd.port, 'bob' + n);
  await bob.join(chan);
  await page.waitForFunction(([c, k, b]) => window.S.conns.get(c).windows.get(k).users.some((u) => u[0] === b), [cid, chan, bob.nick]);
  return {
    vesk,
    page,
    cid,
    chan,
    me,
    bob,
    input: page.locator('#input'),
    async type(text) {
      await page.locator('#input').fill(text);
      await page.locator('#input').press('Enter');
    },
    // The next PRIVMSG from the user to the channel.
    said(text, from = 0, ms = 10000) {
      return bob.waitFor((l) => l.startsWith(`:${me}!`) && l.endsWith(` PRIVMSG ${chan} :${text}`), from, ms);
    },
    async close() {
      bob.close();
      await page.close();
      await vesk.stop();
    },
  };
}

// Stores the scripts through the page's own configuration and waits until the engine has them.
async function storeScripts(page, scripts) {
  await page.evaluate(async (list) => {
    window.S.cfg.settings.scripts = list;
    await window.api('config', { config: window.S.cfg });
    window.Scripts.reload(true);
  }, scripts);
}

test('a classic TEXT handler answers in the channel; remote text stays data', async () => {
  const env = await setup([
    { name: 'hi', lang: 'vesk', enabled: true, code: 'on *:TEXT:!hi:#:{ msg $chan hello $nick }\non *:TEXT:!say *:#:{ msg $chan you said $2- }' },
  ]);
  try {
    env.bob.send(`PRIVMSG ${env.chan} :!hi`);
    await env.said(`hello ${env.bob.nick}`);
    const from = env.bob.mark();
    env.bob.send(`PRIVMSG ${env.chan} :!say $me %x $calc(1+1) | /quit`);
    await env.said('you said $me %x $calc(1+1) | /quit', from);
    assert.equal(await env.page.evaluate((c) => window.S.conns.get(c).state, env.cid), 'connected');
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('with two pages open only the one holding the lock runs handlers: one answer', async () => {
  const env = await setup([{ name: 'hi', lang: 'vesk', enabled: true, code: 'on *:TEXT:!hi:#:{ msg $chan hello $nick }\nalias loaded { halt }' }]);
  // Two tabs of one browser profile (locks are shared within a profile only) instead of the first page.
  await env.page.close();
  const context = await browser.newContext();
  const pages = [];
  const errors = [];
  try {
    for (let i = 0; i < 2; i++) {
      const p = await context.newPage();
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.goto(env.vesk.url);
      // Loaded once the script's alias answers.
      await p.waitForFunction(([c, k]) => window.Scripts?.tryCommand('/loaded', c, k) === true, [env.cid, env.chan]);
      pages.push(p);
    }
    await pages[1].waitForFunction(async () => {
      const q = await navigator.locks.query();
      return q.held.length === 1 && q.pending.length === 1;
    });
    assert.deepEqual(await Promise.all(pages.map((p) => p.evaluate(() => window.Scripts.primary))), [true, false]);
    const from = env.bob.mark();
    env.bob.send(`PRIVMSG ${env.chan} :!hi`);
    await env.said(`hello ${env.bob.nick}`, from);
    await env.vesk.api('input', { cid: env.cid, key: env.chan, text: 'end mark' });
    await env.said('end mark', from);
    const said = env.bob.lines.slice(from).filter((l) => l.includes(` PRIVMSG ${env.chan} :`)).map((l) => l.split(' :').pop());
    assert.deepEqual(said, [`hello ${env.bob.nick}`, 'end mark']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await env.close();
  }
});

test('a JS command runs, and its store survives a reload of the page', async () => {
  const code = "vesk.command('count', (args, c) => { vesk.store.n = (vesk.store.n || 0) + 1; vesk.save(); c.say(('count ' + vesk.store.n + ' ' + args.join('+')).trim()); });";
  const env = await setup([{ name: 'counter', lang: 'js', enabled: true, code }]);
  try {
    const saved = env.page.waitForRequest((r) => r.url().endsWith('/api/kvset') && r.postDataJSON().data?.js?.counter?.n === 1);
    await env.type('/count a b');
    await env.said('count 1 a+b');
    await saved;
    await env.page.reload();
    await env.page.waitForFunction(() => window.S.active && window.Scripts.tryCommand);
    await env.page.evaluate(([c, k]) => window.setActive(c, k), [env.cid, env.chan]);
    // The store arrives with kvget; the command is defined once the scripts have loaded.
    await env.page.waitForFunction(() => window.Scripts.vars && window.Scripts.jsStore('counter').n === 1);
    const from = env.bob.mark();
    await env.type('/count');
    await env.said('count 2', from);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('the nick list\'s "Kick..." asks for a reason and the server kicks; the answer stays one reason', async () => {
  const env = await setup();
  const { page, bob } = env;
  try {
    const row = page.locator(`#nicklist .nick[data-nick="${bob.nick}"]`);
    const ctx = page.locator('#ctx');
    // The standard menu with its DCC submenu, at two window sizes, to be looked at.
    for (const [w, h] of [[1280, 800], [800, 600], [1200, 800]]) {
      await page.setViewportSize({ width: w, height: h });
      await row.click({ button: 'right' });
      await ctx.locator('.ctitle', { hasText: bob.nick }).waitFor();
      const box = await ctx.boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= w - 4 && box.y + box.height <= h - 4, JSON.stringify(box));
      await ctx.locator('.csub', { hasText: 'DCC' }).hover();
      if (w !== 1200) await screenshot(page, `scripts-nick-menu-${w}x${h}`);
    }
    await ctx.locator('.ctitle').hover();
    assert.equal(await page.locator('#nicklist .nick.sel').getAttribute('data-nick'), bob.nick);
    await ctx.locator('.citem', { hasText: /^Kick\.\.\.$/ }).click();
    await page.locator('#dlg-prompt').waitFor();
    assert.equal(await page.locator('#prompt-title').textContent(), 'Vesk');
    assert.equal(await page.locator('#prompt-label').textContent(), `Reason for kicking ${bob.nick}`);
    await page.locator('#prompt-input').fill('bye | /quit $me');
    await page.locator('#prompt-input').press('Enter');
    const kick = await bob.waitFor((l) => / KICK /.test(l));
    assert.match(kick, new RegExp(`^:${env.me}!\\S+ KICK ${env.chan} ${bob.nick} :bye \\| /quit \\$me$`));
    assert.equal(await page.evaluate((c) => window.S.conns.get(c).state, env.cid), 'connected');

    // Cancelling the prompt runs nothing: the next thing the server sees is what is typed next.
    await bob.join(env.chan);
    await page.waitForFunction(([c, k, b]) => window.S.conns.get(c).windows.get(k).users.some((u) => u[0] === b), [env.cid, env.chan, bob.nick]);
    await row.click({ button: 'right' });
    await ctx.locator('.citem', { hasText: /^Kick\.\.\.$/ }).click();
    await page.locator('#dlg-prompt').waitFor();
    await page.keyboard.press('Escape');
    const from = bob.mark();
    await env.type('after cancel');
    const next = await bob.waitFor((l) => l.startsWith(`:${env.me}!`), from);
    assert.ok(next.endsWith(':after cancel'), next);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('a channel name in the log opens its menu and joins; the log background opens the window menu', async () => {
  const env = await setup();
  const { page, bob } = env;
  const other = env.chan + 'x';
  try {
    bob.send(`PRIVMSG ${env.chan} :come to ${other} now`);
    const link = page.locator('#lines .chanlink', { hasText: other });
    await link.click({ button: 'right' });
    const ctx = page.locator('#ctx');
    await ctx.locator('.ctitle', { hasText: other }).waitFor();
    assert.deepEqual(await ctx.locator('.citem').allTextContents(), ['Join ' + other, 'Copy']);
    await screenshot(page, 'scripts-chanlink-menu');
    await ctx.locator('.citem', { hasText: 'Join ' + other }).click();
    await page.waitForFunction((k) => window.S.active?.key === k && window.activeWin().joined, other.toLowerCase());

    // Background of the log: the channel menu with the selection offered for copying.
    await page.evaluate((k) => window.setActive(window.S.active.cid, k), env.chan);
    const line = page.locator('#lines .line', { hasText: 'come to' }).first();
    // Some text selected, as a drag over the line would leave it.
    await line.evaluate((el) => window.getSelection().selectAllChildren(el));
    const box = await line.boundingBox();
    await line.click({ button: 'right', position: { x: box.width - 4, y: box.height / 2 } });
    await ctx.locator('.ctitle', { hasText: env.chan }).waitFor();
    const items = await ctx.locator(':scope > .citem').allTextContents();
    assert.equal(items[0], 'Copy selected text');
    await screenshot(page, 'scripts-window-menu');
    assert.ok(items.includes('Part'), items.join(', '));
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('a script flooding 50 commands sends 20 and reports once', async () => {
  const env = await setup([{ name: 'flood', lang: 'vesk', enabled: true, code: 'alias flood { var %i = 0 | while (%i < 50) { inc %i | msg $chan n%i } }' }]);
  const { page, bob } = env;
  try {
    const posted = [];
    const answered = [];
    page.on('request', (r) => r.url().endsWith('/api/input') && posted.push(r.postDataJSON().text));
    page.on('requestfinished', (r) => r.url().endsWith('/api/input') && answered.push(r));
    const from = bob.mark();
    await env.type('/flood');
    // The send pace: 5 lines at once, then one every 2 s.
    await env.said('n20', from, 60000);
    // Every request the flood made has been answered (so handled) before the end mark is sent.
    await waitUntil(() => answered.length >= 21);
    await env.vesk.api('input', { cid: env.cid, key: env.chan, text: 'end mark' });
    await env.said('end mark', from);
    const said = bob.lines.slice(from).filter((l) => l.includes(` PRIVMSG ${env.chan} :`)).map((l) => l.split(' :').pop());
    assert.deepEqual(said, [...Array.from({ length: 20 }, (_, i) => 'n' + (i + 1)), 'end mark']);
    const reports = posted.filter((t) => t.includes('too many commands'));
    assert.deepEqual(reports, ['/echo \x0304[Script: flood protection] A script sent too many commands at once - some were skipped.']);
    await page.waitForFunction((c) => window.S.conns.get(c).windows.get('*').lines.some((l) => l.text.includes('too many commands')), env.cid);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

// Waits for a condition on what the test itself collected from page events.
function waitUntil(cond) {
  return new Promise((resolve) => {
    const check = () => (cond() ? resolve() : setImmediate(check));
    check();
  });
}

test('the Scripts editor saves a script that then runs; the Popups editor saves a menu', async () => {
  const env = await setup();
  const { page, bob } = env;
  try {
    await env.type('/scripts');
    const dlg = page.locator('#dlg-scripts');
    await dlg.waitFor();
    assert.deepEqual(await page.locator('#sc-list .sc-iname').allTextContents(), ['My script']);
    await page.locator('#sc-new-vesk').click();
    assert.equal(await page.locator('#sc-code').inputValue(), '; My script\non *:TEXT:!hello:#:{ msg $chan Hello $nick! }\n');
    await page.locator('#sc-name').fill('Greeter');
    assert.deepEqual(await page.locator('#sc-list .sc-iname').allTextContents(), ['My script', 'Greeter']);
    // Tab in the code indents instead of leaving the area.
    await page.locator('#sc-code').press('Control+Home');
    await page.locator('#sc-code').press('End');
    await page.locator('#sc-code').press('Tab');
    assert.match(await page.locator('#sc-code').inputValue(), /^; My script {2}\n/);
    for (const [w, h] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await screenshot(page, `scripts-editor-${w}x${h}`);
    }
    await page.locator('#sc-save').click();
    await page.locator('#sc-msg', { hasText: '✓ Saved - 1 script(s) running' }).waitFor();
    const stored = await env.vesk.api('config', {});
    assert.deepEqual(stored.settings.scripts.map((s) => [s.name, s.lang, s.enabled]), [['Greeter', 'vesk', true]]);
    await page.keyboard.press('Escape');
    bob.send(`PRIVMSG ${env.chan} :!hello`);
    await env.said(`Hello ${bob.nick}!`);

    // A parse error shows as the save message.
    await env.type('/scripts');
    await page.locator('#sc-code').fill('on *:NOPE:{ x }');
    await page.locator('#sc-save').click();
    await page.locator('#sc-msg', { hasText: '[Script: Greeter] unknown event "NOPE" in: on *:NOPE:{ x }' }).waitFor();
    await page.keyboard.press('Escape');

    await env.type('/popups');
    await page.locator('#dlg-popups').waitFor();
    assert.match(await page.locator('#pp-code').inputValue(), /^Private message:\/query \$1\n/);
    await page.locator('#pp-tabs button', { hasText: 'Channel' }).click();
    await page.locator('#pp-code').fill('Wave here:/me waves in $chan\nMore');
    await page.locator('#pp-code').press('End');
    await page.locator('#pp-code').press('Enter');
    await page.locator('#pp-code').press('Tab');
    await page.locator('#pp-code').pressSequentially('Hi:/msg $chan hi');
    for (const [w, h] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await screenshot(page, `scripts-popups-editor-${w}x${h}`);
    }
    await page.locator('#pp-save').click();
    await page.locator('#pp-msg', { hasText: '✓ Saved - right-click to try it' }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator(`#treelist .tnode[data-key="${env.chan}"]`).click({ button: 'right' });
    const ctx = page.locator('#ctx');
    await ctx.locator('.ctitle', { hasText: env.chan }).waitFor();
    assert.deepEqual(await ctx.locator(':scope > .citem').allTextContents(), ['Wave here', 'More›Hi']);
    await ctx.locator('.csub', { hasText: 'More' }).hover();
    const from = bob.mark();
    await ctx.locator('.csub .citem', { hasText: 'Hi' }).click();
    await env.said('hi', from);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('the editors\' other controls: import, export, delete, Ctrl+S, the help per language, restoring a standard menu', async () => {
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  const stored = async () => (await vesk.api('config', {})).settings;
  try {
    await page.waitForFunction(() => !!window.S.cfg);
    await page.evaluate(() => window.closeDialogs());
    await page.keyboard.press('Alt+r');
    await page.locator('#dlg-scripts').waitFor();
    const names = () => page.locator('#sc-list .sc-iname').allTextContents();

    // An imported file becomes a disabled script named after it, in the language of its extension.
    await page.locator('#sc-file').setInputFiles({ name: 'Greet.JS', mimeType: 'text/plain', buffer: Buffer.from("vesk.command('g', () => {});\n") });
    await page.locator('#sc-msg', { hasText: 'Imported - check it, tick Enabled, then Save' }).waitFor();
    assert.deepEqual(await names(), ['My script', 'Greet']);
    assert.deepEqual([await page.locator('#sc-lang').inputValue(), await page.locator('#sc-enabled').isChecked()], ['js', false]);
    assert.match(await page.locator('#sc-help').textContent(), /^JavaScript — /);
    await page.locator('#sc-lang').selectOption('vesk');
    assert.match(await page.locator('#sc-help').textContent(), /^Vesk script — /);
    await page.locator('#sc-lang').selectOption('js');

    // Export downloads the code under the script's name with odd characters replaced.
    await page.locator('#sc-name').fill('Greet: v2/beta');
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#sc-export').click()]);
    assert.equal(download.suggestedFilename(), 'Greet_ v2_beta.js');
    assert.equal(readFileSync(await download.path(), 'utf8'), "vesk.command('g', () => {});\n");

    // Delete asks with the name and selects the one before.
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Delete script "Greet: v2/beta"?');
      d.accept();
    });
    await page.locator('#sc-delete').click();
    assert.deepEqual(await names(), ['My script']);
    assert.equal(await page.locator('#sc-name').inputValue(), 'My script');

    // Ctrl+S in the code saves; a blank script is not kept.
    await page.locator('#sc-code').press('Control+s');
    await page.locator('#sc-msg', { hasText: '✓ Saved - 0 script(s) running' }).waitFor();
    assert.deepEqual((await stored()).scripts, []);
    await page.keyboard.press('Escape');

    // Popups: a tab keeps its text across switching; a restored standard menu not saved changes nothing.
    await page.keyboard.press('Alt+p');
    await page.locator('#dlg-popups').waitFor();
    const before = (await stored()).popups;
    await page.locator('#pp-code').fill('Only:/say only');
    await page.locator('#pp-tabs button', { hasText: 'Status' }).click();
    assert.equal(await page.locator('#pp-code').inputValue(), before.status);
    await page.locator('#pp-tabs button', { hasText: 'Nicklist' }).click();
    assert.equal(await page.locator('#pp-code').inputValue(), 'Only:/say only');
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Put back the standard menu for this tab? Your changes on this tab will be replaced.');
      d.accept();
    });
    await page.locator('#pp-restore').click();
    await page.locator('#pp-msg', { hasText: 'Standard menu restored - click Save to keep it' }).waitFor();
    assert.equal(await page.locator('#pp-code').inputValue(), before.nicklist);
    await page.keyboard.press('Escape');
    assert.deepEqual((await stored()).popups, before);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await vesk.stop();
  }
});
