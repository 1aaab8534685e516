// The chat view's rules, driven through the page's own event dispatcher with made-up events for a
// connection the process does not have (so its real events never touch it).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage, seedMadeConnection, nextFrame } from './harness.js';

// A 1x1 PNG, so preview images load. Previews are only fetched from public host names, so the
// page's requests to IMG_HOST are answered here.
const IMG_HOST = 'http://img.example.com';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

let browser, vesk, page;
before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
});
after(async () => {
  await browser?.close();
  await vesk?.stop();
});

const DAY = 24 * 3600 * 1000;
const T0 = Date.UTC(2026, 0, 10, 12);

// A fresh page with connection c99 holding #room (active) and #other; returns the page.
async function freshPage() {
  page = await openPage(browser, vesk.url);
  await page.waitForFunction(() => window.S.version !== '');
  await seedMadeConnection(page);
  return page;
}

async function closePage() {
  assert.deepEqual(page.errors, []);
  await page.close();
}

test('previews: two per line at most, none with showImages off', async () => {
  await freshPage();
  try {
    await page.route(IMG_HOST + '/**', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PNG }));
    const base = IMG_HOST;
    const text = `${base}/a.png ${base}/b.jpg?x=1 ${base}/c.gif`;
    const counts = await page.evaluate(async (text) => {
      window.say('#room', { text });
      const shown = document.querySelectorAll('#lines .line:last-child img.preview').length;
      window.S.cfg.settings.showImages = false;
      window.say('#room', { text });
      return [shown, document.querySelectorAll('#lines .line:last-child img.preview').length];
    }, text);
    assert.deepEqual(counts, [2, 0]);
    const img = page.locator('img.preview').first();
    await img.evaluate((i) => (i.complete ? null : new Promise((r) => (i.onload = r))));
    assert.equal(await img.evaluate((i) => i.referrerPolicy + ' ' + i.loading), 'no-referrer lazy');
    await img.click();
    await page.locator('#viewer img').waitFor();
    await page.locator('#viewer').click();
    assert.equal(await page.locator('#viewer').count(), 0);
  } finally {
    await closePage();
  }
});

test('day separators sit between lines of different days, never before the first', async () => {
  await freshPage();
  try {
    const seps = await page.evaluate(
      ([t0, day]) => {
        window.say('#room', { time: t0 });
        window.say('#room', { time: t0 + 60000 });
        window.say('#room', { time: t0 + day });
        window.setActive('c99', '*');
        window.setActive('c99', '#room'); // full render
        const full = [...document.querySelectorAll('#lines > *')].map((e) => e.className.split(' ')[0]);
        window.say('#room', { time: t0 + 2 * day });
        return [full, document.querySelectorAll('#lines .daysep').length];
      },
      [T0, DAY],
    );
    assert.deepEqual(seps, [['line', 'line', 'daysep', 'line'], 2]);
  } finally {
    await closePage();
  }
});

test('scrolled up by the user, new messages count on the jump button; an own line goes down', async () => {
  await freshPage();
  try {
    await page.evaluate(() => {
      for (let i = 0; i < 200; i++) window.say('#room', { text: 'filler ' + i });
    });
    await page.locator('#log').hover();
    await page.mouse.wheel(0, -3000);
    await page.locator('#jumpbtn', { hasText: '↓ Jump to latest' }).waitFor();
    await page.evaluate(() => {
      window.say('#room', { text: 'one' });
      window.say('#room', { kind: 'join', text: 'joined' });
      window.say('#room', { kind: 'action', text: 'two' });
    });
    assert.equal(await page.locator('#jumpbtn').innerText(), '↓ 2 new messages');
    await page.evaluate(() => window.say('#room', { self: true, nick: 'me', text: 'mine' }));
    await page.locator('#jumpbtn').waitFor({ state: 'hidden' });
    await page.waitForFunction(() => {
      const log = document.getElementById('log');
      return log.scrollHeight - log.scrollTop - log.clientHeight < 40;
    });
  } finally {
    await closePage();
  }
});

test('a scroll up in the frame a line arrived in is kept: the queued scroll down gives way', async () => {
  await freshPage();
  try {
    const r = await page.evaluate(async () => {
      const frame = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
      for (let i = 0; i < 200; i++) window.say('#room', { text: 'filler ' + i });
      await frame();
      const log = document.getElementById('log');
      window.say('#room', { text: 'one more' }); // queues the scroll to the bottom
      log.dispatchEvent(new WheelEvent('wheel', { deltaY: -500 }));
      log.scrollTop -= 500;
      const up = log.scrollTop;
      await frame();
      return { up, now: log.scrollTop, bottom: log.scrollHeight - log.clientHeight };
    });
    assert.ok(r.up < r.bottom - 400, JSON.stringify(r));
    assert.equal(r.now, r.up, JSON.stringify(r));
    await page.locator('#jumpbtn', { hasText: '↓ Jump to latest' }).waitFor();
  } finally {
    await closePage();
  }
});

test('a window holds 1500 lines, trimmed by 300; a view that follows draws only the newest', async () => {
  await freshPage();
  try {
    await page.evaluate(() => {
      for (let i = 0; i < 1500; i++) window.say('#room', { text: 'n' + i });
    });
    await nextFrame(page);
    const r = await page.evaluate(() => {
      const box = document.getElementById('lines');
      const w = window.S.conns.get('c99').windows.get('#room');
      const drawn = [box.children.length, box.firstElementChild.textContent, box.lastElementChild.textContent, w.lines.length];
      window.say('#room', { text: 'n1500' });
      return [...drawn, w.lines.length, w.lines[0].text, box.children.length, box.lastElementChild.textContent];
    });
    assert.ok(r[0] <= 300, `${r[0]} elements drawn`);
    assert.match(r[1], new RegExp(`n${1500 - r[0]}$`));
    assert.match(r[2], /n1499$/);
    assert.equal(r[3], 1500);
    assert.equal(r[4], 1201);
    assert.equal(r[5], 'n300');
    assert.ok(r[6] <= 300);
    assert.match(r[7], /n1500$/);
  } finally {
    await closePage();
  }
});

test('search shows matching lines with marks; arriving lines that do not match stay hidden', async () => {
  await freshPage();
  try {
    await page.evaluate(() => {
      window.say('#room', { text: 'apple pie' });
      window.say('#room', { text: 'banana' });
      window.say('#room', { nick: 'Apple', text: 'hello' });
      window.openSearch();
    });
    await page.locator('#search').fill('APPLE');
    await page.locator('#search-count', { hasText: '2 matches' }).waitFor();
    // The text of what is marked: log lines are laid out lazily, so their innerText may still be empty.
    assert.deepEqual(await page.locator('#lines mark').evaluateAll((els) => els.map((e) => e.textContent)), ['apple']);
    await page.evaluate(() => {
      window.say('#room', { text: 'cherry' });
      window.say('#room', { text: 'apple tart' });
    });
    assert.equal(await page.locator('#lines .line').count(), 3);
    assert.equal(await page.locator('#search-count').innerText(), '2 matches');
    await page.locator('#search').press('Escape');
    await page.locator('#searchbar').waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#lines .line').count(), 5);
  } finally {
    await closePage();
  }
});

test('a background window counts unread messages and highlights; own lines count nothing', async () => {
  await freshPage();
  try {
    await page.evaluate(() => {
      window.say('#other', { text: 'a' });
      window.say('#other', { kind: 'join', text: 'b' });
      window.say('#other', { self: true, hl: true, text: 'c' });
      window.say('#other', { id: 1, text: 'old id' });
    });
    const node = page.locator('.tnode[data-key="#other"]');
    assert.equal(await node.locator('.badge').innerText(), '1');
    assert.equal(await node.getAttribute('class'), 'tnode t-channel unread');
    await page.evaluate(() => window.say('#other', { hl: true, text: 'me!' }));
    assert.equal(await node.getAttribute('class'), 'tnode t-channel hl');
    assert.deepEqual(await page.evaluate(() => window.S.mentions.map((m) => m.where)), ['#other · Made']);
    await node.click();
    assert.equal(await node.getAttribute('class'), 'tnode t-channel active');
    assert.equal(await page.locator('#lines .line.hl').count(), 1);
  } finally {
    await closePage();
  }
});

test('the prompt yields the typed text, or null when it is closed otherwise', async () => {
  await freshPage();
  try {
    const typed = page.evaluate(() => window.promptAsync('Title', 'Label'));
    await page.locator('#prompt-input').fill('hello');
    await page.locator('#prompt-input').press('Enter');
    assert.equal(await typed, 'hello');
    const escaped = page.evaluate(() => window.promptAsync('Title', 'Label'));
    await page.locator('#prompt-input').press('Escape');
    assert.equal(await escaped, null);
    const replaced = page.evaluate(() => window.promptAsync('Title', 'Label'));
    await page.locator('#dlg-prompt').waitFor();
    await page.evaluate(() => window.openDialog('dlg-about'));
    assert.equal(await replaced, null);
    assert.equal(await page.locator('#overlay').isVisible(), true);
  } finally {
    await closePage();
  }
});

test('window events: rename follows the active window, close falls back to status, clear empties the log', async () => {
  await freshPage();
  try {
    const state = () =>
      page.evaluate(() => ({
        active: window.S.active,
        keys: [...(window.S.conns.get('c99')?.windows.keys() ?? [])],
        lines: document.querySelectorAll('#lines .line').length,
        tree: [...document.querySelectorAll('#treelist .tnode')].map((n) => n.textContent),
      }));
    await page.evaluate(() => {
      window.emit({ t: 'win', cid: 'c99', win: { key: 'bob', name: 'Bob', type: 'query' }, focus: true });
      window.say('bob', { text: 'hi' });
      window.emit({ t: 'winrename', cid: 'c99', key: 'bob', newKey: 'rob', name: 'Rob' });
    });
    let s = await state();
    assert.deepEqual(s.active, { cid: 'c99', key: 'rob' });
    assert.equal(s.lines, 1);
    // The tree redraws a burst of window changes in the next frame.
    await page.waitForFunction(() => [...document.querySelectorAll('#treelist .tnode')].some((n) => n.textContent === 'Rob'));
    await page.evaluate(() => window.emit({ t: 'clear', cid: 'c99', key: 'rob' }));
    assert.equal((await state()).lines, 0);
    await page.evaluate(() => window.emit({ t: 'winclose', cid: 'c99', key: 'rob' }));
    s = await state();
    assert.deepEqual(s.active, { cid: 'c99', key: '*' });
    assert.deepEqual(s.keys, ['*', '#room', '#other']);
    // Events for windows or connections the page does not know change nothing.
    await page.evaluate(() => {
      window.emit({ t: 'line', cid: 'c99', key: 'nobody', line: { id: 5000, time: 0, kind: 'msg', text: 'x' } });
      window.emit({ t: 'users', cid: 'c42', key: '#room', users: [['x', '', '']] });
      window.emit({ t: 'nonsense' });
    });
    assert.deepEqual((await state()).keys, ['*', '#room', '#other']);
    await page.evaluate(() => window.emit({ t: 'connremove', cid: 'c99' }));
    assert.equal((await state()).active, null);
    // The tree is redrawn in the next frame, as above.
    await page.waitForFunction(() => [...document.querySelectorAll('#treelist .tnode')].length === 1);
    assert.deepEqual((await state()).tree, ['No servers — File › Connect']);
  } finally {
    await closePage();
  }
});
