// The input box in the real page, against the real process and a real InspIRCd, with a second
// user on a raw socket in the same channel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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

let channels = 0;

// A fresh process and page connected through "/server" and joined to a fresh channel through
// "/join", with the second user `bob` already in it.
async function setup() {
  const chan = '#input' + ++channels;
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  const bob = await ircClient(ircd.port, 'bob' + channels, { caps: ['message-tags'] });
  bob.send('JOIN ' + chan);
  await bob.waitFor((l) => / 366 /.test(l));
  await page.waitForFunction(() => !!window.S.cfg);
  // The first start greets with the server list; the tests start from the input box instead.
  await page.keyboard.press('Escape');
  await page.locator('#overlay').waitFor({ state: 'hidden' });
  const input = page.locator('#input');
  await input.fill(`/server 127.0.0.1 ${ircd.port}`);
  await input.press('Enter');
  await page.waitForFunction(() => [...window.S.conns.values()].some((c) => c.state === 'connected' && c.windows.size));
  await input.fill('/join ' + chan);
  await input.press('Enter');
  await page.waitForFunction((k) => window.S.active?.key === k && window.activeWin()?.joined, chan);
  const me = await page.evaluate(() => window.activeConn().nick);
  await bob.waitFor((l) => l.startsWith(`:${me}!`) && / JOIN :?(\S+)$/.exec(l)?.[1] === chan);
  return {
    chan,
    page,
    bob,
    input,
    me,
    // Waits until the active window holds a line satisfying the text.
    lineIn: (text) =>
      page.waitForFunction((t) => window.activeWin().lines.some((l) => l.text === t), text),
    async close() {
      bob.close();
      await page.close();
      await vesk.stop();
    },
  };
}

test('a typed message goes to the channel and shows in the window', async () => {
  const env = await setup();
  try {
    await env.input.pressSequentially('hello there');
    await env.input.press('Enter');
    await env.bob.waitFor((l) => l.endsWith(`PRIVMSG ${env.chan} :hello there`) && l.includes(`:${env.me}!`));
    await env.page.locator('#lines .line.self', { hasText: 'hello there' }).waitFor();
    assert.equal(await env.input.inputValue(), '');
    await screenshot(env.page, 'input-sent');
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('Up and Down browse the window\'s history and bring back the draft', async () => {
  const env = await setup();
  try {
    for (const text of ['first line', 'second line']) {
      await env.input.fill(text);
      await env.input.press('Enter');
    }
    await env.lineIn('second line');
    await env.input.fill('half typed');
    const seen = [];
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown']) {
      await env.input.press(key);
      seen.push(await env.input.inputValue());
    }
    assert.deepEqual(seen, ['second line', 'first line', 'first line', 'second line', 'half typed']);
    // The status window has its own history: the "/server" line came before a window existed,
    // the "/join" was typed there.
    await env.page.evaluate(() => window.setActive(window.S.active.cid, '*'));
    await env.input.fill('status draft');
    await env.input.press('ArrowUp');
    assert.equal(await env.input.inputValue(), '/join ' + env.chan);
    await env.input.press('ArrowUp');
    assert.equal(await env.input.inputValue(), '/join ' + env.chan);
    await env.input.press('ArrowDown');
    assert.equal(await env.input.inputValue(), 'status draft');
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('Tab on an empty box completes the last speaker with ": ", then the one before', async () => {
  const env = await setup();
  const zed = await ircClient(ircd.port, 'zed' + channels, { caps: ['message-tags'] });
  try {
    zed.send('JOIN ' + env.chan);
    await env.page.waitForFunction((n) => window.activeWin().users.some((u) => u[0] === n), 'zed' + channels);
    // bob comes first in the nick list, but zed spoke last.
    env.bob.send(`PRIVMSG ${env.chan} :bob speaks`);
    await env.lineIn('bob speaks');
    zed.send(`PRIVMSG ${env.chan} :zed speaks`);
    await env.lineIn('zed speaks');
    await env.input.press('Tab');
    assert.equal(await env.input.inputValue(), `zed${channels}: `);
    await env.input.press('Tab');
    assert.equal(await env.input.inputValue(), `bob${channels}: `);
    await env.input.pressSequentially('hi');
    await env.input.press('Enter');
    await zed.waitFor((l) => l.endsWith(`PRIVMSG ${env.chan} :bob${channels}: hi`));
    assert.deepEqual(env.page.errors, []);
  } finally {
    zed.close();
    await env.close();
  }
});

test('typing reaches the other user as "active", and clearing the box as "done"', async () => {
  const env = await setup();
  try {
    await env.input.pressSequentially('hel');
    await env.bob.waitFor((l) => /^@\S*\+typing=active\b/.test(l) && / TAGMSG :?(\S+)$/.exec(l)?.[1] === env.chan);
    await env.input.fill('');
    await env.bob.waitFor((l) => /^@\S*\+typing=done\b/.test(l) && / TAGMSG :?(\S+)$/.exec(l)?.[1] === env.chan);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

// Pastes text of several lines into the box as the clipboard would.
const paste = (page, text) =>
  page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.getElementById('input').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);

test('a paste of more than four lines asks "Send N lines?"; fewer go at once', async () => {
  const env = await setup();
  const questions = [];
  let answer = false;
  env.page.on('dialog', (d) => {
    questions.push(d.message());
    answer ? d.accept() : d.dismiss();
  });
  // The send pace lets 5 lines go at once, then one every 2 s: nine lines take about 10 s.
  const said = (text) => env.bob.waitFor((l) => l.endsWith(`PRIVMSG ${env.chan} :${text}`), 0, 30000);
  try {
    await env.input.fill('start: ');
    await paste(env.page, 'a1\r\n\r\na2\na3\n');
    await Promise.all([said('start: a1'), said('a2'), said('a3')]);
    assert.deepEqual(questions, []);
    assert.equal(await env.input.inputValue(), '');

    const six = ['b1', 'b2', 'b3', 'b4', 'b5', 'b6'];
    await paste(env.page, six.join('\n'));
    assert.deepEqual(questions, ['Send 6 lines?']);
    answer = true;
    await paste(env.page, six.map((l) => l.replace('b', 'c')).join('\n'));
    assert.deepEqual(questions, ['Send 6 lines?', 'Send 6 lines?']);
    await said('c6');
    // Lines arrive in order, so the cancelled paste would have come before the accepted one.
    assert.equal(env.bob.lines.filter((l) => / PRIVMSG .* :b\d$/.test(l)).length, 0);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('lines waiting for the send pace are counted by the input box, shown only once sent, and Cancel drops them', async () => {
  const env = await setup();
  env.page.on('dialog', (d) => d.accept());
  const pasted = Array.from({ length: 15 }, (_, i) => `paced ${i + 1}`);
  const selfLines = () => env.page.evaluate(() => window.activeWin().lines.filter((l) => l.self && l.kind === 'msg').map((l) => l.text));
  try {
    await paste(env.page, pasted.join('\n'));
    const counter = env.page.locator('#sendwait');
    await counter.waitFor({ state: 'visible' });
    assert.match(await env.page.locator('#sendwait-text').textContent(), /^\d+ lines? waiting to be sent$/);
    // What waits is not shown as said yet.
    assert.ok(!(await selfLines()).includes('paced 15'));
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await env.page.setViewportSize({ width, height });
      await screenshot(env.page, `send-wait-${width}x${height}`);
    }
    await env.page.setViewportSize({ width: 1200, height: 800 });
    await env.page.locator('#sendwait-cancel').click();
    await counter.waitFor({ state: 'hidden' });
    await env.input.fill('after the cancel');
    await env.input.press('Enter');
    await env.bob.waitFor((l) => l.endsWith(`PRIVMSG ${env.chan} :after the cancel`));
    await env.lineIn('after the cancel');
    const got = env.bob.lines.map((l) => / PRIVMSG \S+ :(paced \d+|after the cancel)$/.exec(l)?.[1]).filter(Boolean);
    // Lines arrive in order: a dropped line would have come before the one typed after.
    assert.ok(got.length < pasted.length + 1, `nothing was dropped: ${got.length}`);
    assert.deepEqual(got, [...pasted.slice(0, got.length - 1), 'after the cancel']);
    assert.deepEqual(await selfLines(), got);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('palette and emoji presses insert at the caret and leave the focus in the box', async () => {
  const env = await setup();
  const focused = () => env.page.evaluate(() => document.activeElement?.id);
  try {
    await env.input.pressSequentially('x');
    await env.input.press('Control+k');
    await env.page.locator('#palette').waitFor();
    await env.page.locator('#palette .pcell').nth(4).click();
    assert.equal(await env.input.inputValue(), 'x\x0304');
    assert.equal(await env.page.locator('#palette').isVisible(), false);
    assert.equal(await focused(), 'input');

    await env.page.locator('#emojibtn').click();
    assert.equal(await env.page.locator('#emoji .ecell').count(), 151);
    await env.page.locator('#emoji .ecell').first().click();
    await env.page.locator('#emoji .ecell').nth(1).click();
    assert.equal(await env.input.inputValue(), 'x\x0304😀😃');
    assert.equal(await env.page.locator('#emoji').isVisible(), true);
    assert.equal(await focused(), 'input');
    await screenshot(env.page, 'input-emoji');
    await env.input.press('Escape');
    assert.equal(await env.page.locator('#emoji').isVisible(), false);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('page-side commands stay in the page; "/channel" outside a channel does nothing', async () => {
  const env = await setup();
  const posted = [];
  await env.page.route('**/api/input', async (route) => {
    posted.push(route.request().postDataJSON().text);
    await route.continue();
  });
  try {
    await env.input.fill('/OPTIONS');
    await env.input.press('Enter');
    await env.page.locator('#dlg-options .tabs button.on', { hasText: 'Identity' }).waitFor();
    await env.page.keyboard.press('Escape');
    await env.input.fill(`/channel ${env.chan.toUpperCase()} BANS`);
    await env.input.press('Enter');
    await env.page.locator('#cc-title', { hasText: 'Channel Central — ' + env.chan }).waitFor();
    await env.page.waitForFunction(() => document.activeElement.getAttribute('aria-label') === 'New ban');
    await env.page.keyboard.press('Escape');
    await env.page.locator('#dlg-channel').waitFor({ state: 'hidden' });
    await env.page.evaluate(() => window.setActive(window.S.active.cid, '*'));
    await env.input.fill('/channel');
    await env.input.press('Enter');
    await env.input.fill('/search speaks');
    await env.input.press('Enter');
    assert.equal(await env.page.locator('#search').inputValue(), 'speaks');
    await env.page.locator('#input').fill('/echo done');
    await env.page.locator('#input').press('Enter');
    await env.lineIn('done');
    // Only the dialog's own request for the ban list went out besides the typed line.
    assert.deepEqual(posted, ['/banlist ' + env.chan, '/echo done']);
    assert.deepEqual(env.page.errors, []);
  } finally {
    await env.close();
  }
});

test('without a connection, chat text asks for a server and a bare "/server" sends nothing', async () => {
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  const connects = [];
  await page.route('**/api/connect', async (route) => {
    connects.push(route.request().postDataJSON());
    await route.continue();
  });
  try {
    await page.waitForFunction(() => !!window.S.cfg);
    // The first start shows the server list; closed, chat text brings it back.
    await page.locator('#dlg-servers').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#dlg-servers').waitFor({ state: 'hidden' });
    const input = page.locator('#input');
    for (const text of ['/server', 'hello']) {
      await input.fill(text);
      await input.press('Enter');
      await page.locator('#dlg-servers .srvitem.sel', { hasText: 'Fernwick' }).waitFor();
      await page.keyboard.press('Escape');
      await page.locator('#dlg-servers').waitFor({ state: 'hidden' });
    }
    await input.fill('/server 127.0.0.1 99999');
    await input.press('Enter');
    await page.locator('#toasts .toast', { hasText: 'Invalid port 99999: use a number from 1 to 65535' }).waitFor();
    assert.deepEqual(connects, []);
    assert.equal(await page.evaluate(() => window.S.conns.size), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await vesk.stop();
  }
});
