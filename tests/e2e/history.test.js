// "Search all history" in the real page against the real process: lines a real connection logged
// and an older log read in by a rebuild are found with their words marked, filtered, paged; a hit
// shows the lines around it and opens its window; a malformed search is a readable error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startVesk, startIrcServer, connectTo, launchBrowser, openPage, dialogShots } from './harness.js';

let browser, vesk, irc, page, cid;

// Waits until the index answers `q` with `count` hits (it is written on a thread of its own).
async function indexed(q, count) {
  for (;;) {
    const r = await vesk.api('history', { q, limit: 100 });
    if (Array.isArray(r.hits) && r.hits.length === count && !r.rebuilding) return r;
    await new Promise((res) => setTimeout(res, 50));
  }
}

before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
  irc = await startIrcServer();
  cid = await connectTo(vesk, irc);
  // An older network's log, from before this process: read in by the rebuild.
  mkdirSync(join(vesk.data, 'logs', 'OldNet'), { recursive: true });
  const old = [];
  for (let i = 0; i < 12; i++) old.push(`[2025-01-0${1 + (i % 9)} 10:00:${String(i).padStart(2, '0')}] <carol> old line ${i}${i === 6 ? ' about the fox den' : ''}`);
  writeFileSync(join(vesk.data, 'logs', 'OldNet', '#gone.log'), old.join('\r\n') + '\r\n');
  await vesk.api('reindex');
  await indexed('den', 1);

  irc.send(':me!u@h JOIN #vesk');
  irc.send(':irc.test 366 me #vesk :End of /NAMES list.');
  for (let i = 0; i < 60; i++) irc.send(`:alice!a@h PRIVMSG #vesk :quick brown fox number ${i}`);
  irc.send(':bob!b@h PRIVMSG me :a private fox for you');
  await irc.barrier();
  await indexed('fox', 62);
  // bob's window is closed again: the hit opens it anew.
  await vesk.api('closewin', { cid, key: 'bob' });
  await vesk.api('active', { cid, key: '#vesk' });
  page = await openPage(browser, vesk.url);
  await page.waitForFunction(() => window.S?.active?.key === '#vesk');
});
after(async () => {
  await page?.close();
  await browser?.close();
  await vesk?.stop();
  irc?.close();
});

const hits = () => page.locator('#hist-hits .hhit');

async function search(q, filters = {}) {
  await page.locator('#hist-q').fill(q);
  for (const [id, v] of Object.entries({ 'hist-net': '', 'hist-win': '', 'hist-nick': '', 'hist-from': '', 'hist-to': '', ...filters }))
    await page.locator('#' + id).fill(v);
  await page.locator('#hist-q').press('Enter');
  await page.waitForFunction(() => !/Searching/.test(document.getElementById('hist-status').textContent));
}

test('Ctrl+Shift+F opens the dialog; hits come newest first with the match marked, a page at a time', async () => {
  await page.locator('#input').focus();
  await page.keyboard.press('Control+Shift+F');
  await page.locator('#dlg-history').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'hist-q');
  await search('fox');
  assert.equal(await hits().count(), 50);
  assert.match(await page.locator('#hist-status').textContent(), /^50\+ lines found, newest first/);
  const first = hits().first();
  assert.match(await first.locator('.hwhere').textContent(), /^TestNet · bob · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.equal(await first.locator('.htext').textContent(), '<bob> a private fox for you');
  assert.equal(await first.locator('mark').textContent(), 'fox');
  assert.equal(await hits().nth(1).locator('.htext').textContent(), '<alice> quick brown fox number 59');
  await dialogShots(page, 'dlg-history', 'history-hits');

  await page.locator('#hist-more').click();
  await page.waitForFunction(() => document.querySelectorAll('#hist-hits .hhit').length === 62);
  assert.equal(await hits().last().locator('.htext').textContent(), '<carol> old line 6 about the fox den');
  assert.equal(await page.locator('#hist-more').isDisabled(), true);
});

test('filters narrow the hits', async () => {
  const CASES = [
    [{ 'hist-nick': 'bob' }, 1],
    [{ 'hist-win': '#vesk' }, 50],
    [{ 'hist-net': 'oldnet' }, 1],
    [{ 'hist-from': '2025-01-01', 'hist-to': '2025-01-31' }, 1],
    [{ 'hist-to': '2024-12-31' }, 0],
  ];
  for (const [filters, count] of CASES) {
    await search('fox', filters);
    assert.equal(await hits().count(), count, JSON.stringify(filters));
  }
  assert.equal(await page.locator('#hist-status').textContent(), 'Nothing found.');
  await search('"quick brown" AND number*', { 'hist-win': '#vesk' });
  assert.equal(await hits().first().locator('mark').allTextContents().then((m) => m.join('|')), 'quick brown|number');
});

test('a closed channel\'s hit shows the lines around it from its log', async () => {
  await search('den');
  await hits().first().click();
  await page.locator('#hist-ctx .hat').waitFor();
  assert.equal(await page.locator('#hist-ctx .hat').textContent(), '[2025-01-07 10:00:06] <carol> old line 6 about the fox den');
  assert.equal(await page.locator('#hist-ctx .hctx').count(), 12);
  assert.equal(await page.locator('#hist-ctx .hctxtitle').textContent(), 'OldNet · #gone — from the log');
  await dialogShots(page, 'dlg-history', 'history-context');
});

test('a closed private chat\'s hit opens it again, an open window\'s hit makes it active', async () => {
  await search('private');
  await hits().first().click();
  await page.waitForFunction(() => window.S.active.key === 'bob');
  await page.locator('#hist-ctx .hat').waitFor();
  assert.match(await page.locator('#hist-ctx .hat').textContent(), /<bob> a private fox for you$/);

  await search('"number 3"');
  await hits().first().click();
  await page.waitForFunction(() => window.S.active.key === '#vesk');
});

test('a malformed search is a readable error, and the menu entry opens the dialog', async () => {
  await search('"unclosed');
  assert.match(await page.locator('#hist-status').textContent(), /^The search could not be read: unterminated string/);
  assert.equal(await hits().count(), 0);
  await page.keyboard.press('Escape');
  await page.locator('#dlg-history').waitFor({ state: 'hidden' });
  await page.locator('#menubar .menu[data-menu=tools]').click();
  await page.locator('#menubar .mitem[data-act=searchHistory]').click();
  await page.locator('#dlg-history').waitFor();
  assert.deepEqual(page.errors, []);
});
