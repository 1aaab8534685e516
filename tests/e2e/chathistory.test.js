// chathistory in the page: lines missed over a reconnect come with the mark where more may be
// missing, and "Load older messages" puts earlier lines on top with the view kept in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, startIrcServer, connectTo, launchBrowser, openPage, screenshot } from './harness.js';

const CAPS = 'draft/chathistory batch server-time message-tags';
const MIN = 60 * 1000;
const T0 = Date.now() - 6 * 60 * MIN; // the oldest line the server keeps
const stamp = (t) => new Date(t).toISOString();

// The server's answer: a chathistory batch of [msgid, time, nick, text] lines.
function answer(irc, ref, rows) {
  irc.send(`:irc.test BATCH +${ref} chathistory #hist`);
  for (const [id, t, nick, text] of rows) irc.send(`@batch=${ref};msgid=${id};time=${stamp(t)} :${nick}!u@host PRIVMSG #hist :${text}`);
  irc.send(`:irc.test BATCH -${ref}`);
}

// Lines numbered from..to (exclusive), one a minute from T0.
const kept = (from, to) =>
  Array.from({ length: to - from }, (_, i) => [`m${from + i}`, T0 + (from + i) * MIN, i % 2 ? 'carol' : 'bob', `kept line ${from + i}`]);

// The client sent this line (generous time: the machine may be busy; the failure names it).
const sent = (irc, line) =>
  irc.waitFor((l) => l === line, 30000).catch(() => {
    throw new Error('the client did not send: ' + line);
  });

async function joined(irc) {
  await sent(irc, 'JOIN #hist');
  irc.send(':irc.test 005 me CHATHISTORY=50 CHANTYPES=# :are supported');
  irc.send(':me!u@host JOIN #hist');
  irc.send(':irc.test 353 me = #hist :me bob carol');
  irc.send(':irc.test 366 me #hist :End of /NAMES list.');
}

// As the user would scroll (a scroll nobody asked for is taken back by the log).
async function scrollToTop(page) {
  await page.hover('#log');
  await page.mouse.wheel(0, -100000);
  await page.waitForFunction(() => document.getElementById('log').scrollTop === 0);
}

// Scrolls up, as the user would, until the gap mark is in the upper part of the log.
async function scrollToGap(page) {
  const up = await page.evaluate(() => {
    const log = document.getElementById('log').getBoundingClientRect();
    return log.top + 120 - document.querySelector('#lines .line.k-gap').getBoundingClientRect().top;
  });
  await page.hover('#log');
  await page.mouse.wheel(0, -up);
  await page.waitForFunction(() => {
    const log = document.getElementById('log').getBoundingClientRect();
    const gap = document.querySelector('#lines .line.k-gap').getBoundingClientRect();
    return gap.top > log.top && gap.bottom < log.top + 200;
  });
}

async function shots(page, name, before = async () => {}) {
  for (const [width, height] of [[1280, 800], [800, 600]]) {
    await page.setViewportSize({ width, height });
    await before();
    await screenshot(page, `${name}-${width}x${height}`);
  }
}

test('missed lines with the gap mark, and older lines loaded on top', async () => {
  const vesk = await startVesk();
  const irc = await startIrcServer({ caps: CAPS });
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, vesk.url);
    const cid = await connectTo(vesk, irc);
    await sent(irc, 'CAP END');
    await irc.barrier(); // the welcome is taken in: /join needs a registered connection
    await vesk.api('input', { cid, key: '*', text: '/join #hist' });
    await joined(irc);
    // A window that held nothing: the latest lines.
    await sent(irc, 'CHATHISTORY LATEST #hist * 50');
    answer(irc, 'a', kept(100, 150));
    irc.send(`@msgid=live;time=${stamp(T0 + 150 * MIN)} :bob!u@host PRIVMSG #hist :the last line before the cut`);
    await page.locator('#lines .line', { hasText: 'the last line before the cut' }).waitFor();
    await page.locator('#older-btn', { hasText: 'Load older messages' }).waitFor();
    await page.evaluate(() => window.closeDialogs()); // the Servers dialog of a first start

    // Back after a reconnect: what came after the last line held, as many as the limit, so the
    // mark goes before them; the line held already is not shown twice.
    irc.forget();
    await vesk.api('reconnect', { cid });
    await sent(irc, 'CAP END');
    await joined(irc);
    await sent(irc, `CHATHISTORY AFTER #hist timestamp=${stamp(T0 + 150 * MIN)} 50`);
    answer(irc, 'b', [['live', T0 + 150 * MIN, 'bob', 'the last line before the cut'], ...kept(151, 200)]);
    const gap = page.locator('#lines .line.k-gap');
    await gap.waitFor();
    assert.equal(await gap.locator('.txt').textContent(), 'Some messages may be missing');
    await page.locator('#lines .line', { hasText: 'kept line 199' }).waitFor();
    assert.equal(await page.locator('#lines .line', { hasText: 'the last line before the cut' }).count(), 1);
    await shots(page, 'chathistory-gap', () => scrollToGap(page));
    await page.setViewportSize({ width: 1280, height: 800 });

    // Load older: progress while the server answers, the lines go on top in order and what
    // was on screen stays where it was.
    await scrollToTop(page);
    const firstBefore = page.locator('#lines .line', { hasText: 'kept line 100' });
    const topBefore = await firstBefore.evaluate((e) => e.getBoundingClientRect().top);
    irc.forget();
    await page.click('#older-btn');
    await sent(irc, `CHATHISTORY BEFORE #hist timestamp=${stamp(T0 + 100 * MIN)} 50`);
    assert.equal(await page.locator('#older-btn').textContent(), 'Loading older messages…');
    assert.equal(await page.locator('#older-btn').isDisabled(), true);
    answer(irc, 'c', kept(50, 100));
    await page.locator('#lines .line', { hasText: 'kept line 50' }).waitFor();
    await page.locator('#older-btn', { hasText: 'Load older messages' }).waitFor();
    const texts = await page.locator('#lines .line .txt').allTextContents();
    assert.deepEqual(texts.slice(0, 3), ['kept line 50', 'kept line 51', 'kept line 52']);
    assert.ok(texts.indexOf('kept line 99') < texts.indexOf('kept line 100'));
    const topAfter = await firstBefore.evaluate((e) => e.getBoundingClientRect().top);
    assert.ok(Math.abs(topAfter - topBefore) < 2, `the view stayed in place: ${topBefore} -> ${topAfter}`);
    await scrollToTop(page);
    await shots(page, 'chathistory-older');
    await page.setViewportSize({ width: 1280, height: 800 });

    // Nothing older: said so, and the control stays off.
    irc.forget();
    await page.click('#older-btn');
    await sent(irc, `CHATHISTORY BEFORE #hist timestamp=${stamp(T0 + 50 * MIN)} 50`);
    answer(irc, 'd', []);
    await page.locator('#older-btn', { hasText: 'No older messages' }).waitFor();
    assert.equal(await page.locator('#older-btn').isDisabled(), true);
    await scrollToTop(page);
    await shots(page, 'chathistory-none');

    // The status window has no such control.
    await page.evaluate(([c]) => window.setActive(c, '*'), [cid]);
    assert.equal(await page.locator('#older').isVisible(), false);
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
    irc.close();
    await vesk.stop();
  }
});
