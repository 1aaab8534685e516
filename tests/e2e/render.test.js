// The log and the lists draw only what can be seen: these check that nothing a user reaches is
// lost by it. Lines not drawn yet are reached by scrolling back and by the search; a selection
// spans lines drawn at different times; a flood keeps the place of a user who scrolled up; a
// burst of new windows keeps their marks; a big channel's list shows every member on scrolling.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage, seedMadeConnection, screenshot, nextFrame as frameOf } from './harness.js';

let browser, vesk, page;
before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
});
after(async () => {
  await browser?.close();
  await vesk?.stop();
});

async function freshPage(opts) {
  page = await openPage(browser, vesk.url, opts);
  await page.waitForFunction(() => window.S.version !== '');
  await seedMadeConnection(page);
  return page;
}

async function closePage() {
  assert.deepEqual(page.errors, []);
  await page.close();
}

const nextFrame = () => frameOf(page);

// Fills #room with n lines "line <i>" (one "needle" line at index `needle`), as a burst.
async function fill(n, needle = -1) {
  await page.evaluate(
    ([n, needle]) => {
      for (let i = 0; i < n; i++) window.say('#room', { text: i === needle ? `needle ${i}` : `line ${i}` });
    },
    [n, needle],
  );
  await nextFrame();
}

const drawnIds = () => page.evaluate(() => [...document.querySelectorAll('#lines .line')].map((e) => Number(e.dataset.id)));
const heldIds = () => page.evaluate(() => window.S.conns.get('c99').windows.get('#room').lines.map((l) => l.id));

test('scrolling back draws every line the window holds, in order', async () => {
  await freshPage();
  try {
    await fill(1500);
    const held = await heldIds();
    const first = await drawnIds();
    assert.ok(first.length < held.length, `only the newest lines are drawn at first (${first.length})`);
    assert.deepEqual(first, held.slice(-first.length));
    await page.locator('#lines .line').last().hover();
    for (let i = 0; i < 200 && (await drawnIds())[0] !== held[0]; i++) {
      await page.mouse.wheel(0, -4000);
      await nextFrame();
    }
    assert.deepEqual(await drawnIds(), held);
    assert.equal(await page.locator('#jumpbtn').isVisible(), true);
    for (const [w, h] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await nextFrame();
      await screenshot(page, `render-scrollback-${w}x${h}`);
    }
  } finally {
    await closePage();
  }
});

test('a selection across lines drawn at different times copies all of them', async () => {
  await freshPage({ permissions: ['clipboard-read', 'clipboard-write'] });
  try {
    await fill(600);
    const firstDrawn = (await drawnIds())[0];
    // Scroll back (as the user does: the view follows new lines otherwise) until the first line
    // drawn at the start is in the middle of the view, so lines drawn later sit above it; then
    // drag from one of those to a line below it.
    await page.locator('#log').hover();
    const topOf = () => page.evaluate((id) => document.querySelector(`#lines .line[data-id="${id}"]`).getBoundingClientRect().top, firstDrawn);
    for (let i = 0; i < 100 && (await topOf()) < 300; i++) {
      await page.mouse.wheel(0, -200);
      await nextFrame();
    }
    assert.ok((await drawnIds())[0] < firstDrawn, 'earlier lines were drawn');
    const box = async (id) => page.locator(`#lines .line[data-id="${id}"] .txt`).boundingBox();
    const from = await box(firstDrawn - 2);
    const to = await box(firstDrawn + 2);
    await page.mouse.move(from.x + 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width - 2, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
    const want = [-2, -1, 0, 1, 2].map((d) => `line ${firstDrawn + d - 1001}`);
    const selected = await page.evaluate(() => String(window.getSelection()));
    for (const t of want) assert.ok(selected.includes(t), `"${t}" is selected in ${JSON.stringify(selected)}`);
    await page.waitForFunction((t) => navigator.clipboard.readText().then((c) => c.includes(t)), want.at(-1));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    for (const t of want) assert.ok(copied.includes(t), `"${t}" was copied`);
    await screenshot(page, 'render-selection-1200x800');
  } finally {
    await closePage();
  }
});

test('the search finds lines that were never drawn', async () => {
  await freshPage();
  try {
    await fill(1500, 3);
    assert.equal(await page.locator('#lines .line', { hasText: 'needle' }).count(), 0);
    await page.locator('#input').focus();
    await page.keyboard.press('Control+f');
    await page.locator('#search').fill('needle');
    await page.locator('#search-count', { hasText: '1 match' }).waitFor();
    assert.deepEqual(await page.locator('#lines mark').evaluateAll((els) => els.map((e) => e.textContent)), ['needle']);
    await page.locator('#search').fill('line 1');
    // "line 1", "line 10".."line 19", "line 100".."line 199", "line 1000".."line 1499"
    await page.locator('#search-count', { hasText: '611 matches' }).waitFor();
    await page.locator('#search').press('Escape');
    await page.locator('#searchbar').waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#lines .line', { hasText: 'needle' }).count(), 0);
  } finally {
    await closePage();
  }
});

test('a flood keeps the place of a user who scrolled up, and counts what came', async () => {
  await freshPage();
  try {
    await fill(400);
    await page.locator('#log').hover();
    await page.mouse.wheel(0, -600);
    await page.locator('#jumpbtn').waitFor();
    const where = () =>
      page.evaluate(() => {
        const log = document.getElementById('log').getBoundingClientRect();
        const row = [...document.querySelectorAll('#lines .line')].find((e) => e.getBoundingClientRect().top >= log.top);
        return { id: row.dataset.id, top: Math.round(row.getBoundingClientRect().top) };
      });
    const before = await where();
    // 1,000 lines over 10 frames, 100 each (with the 400 the window holds fewer than its 1,500).
    for (let f = 0; f < 10; f++) {
      await page.evaluate((f) => {
        for (let i = 0; i < 100; i++) window.say('#room', { text: `flood ${f * 100 + i}` });
      }, f);
      await nextFrame();
    }
    const afterFlood = await where();
    assert.equal(afterFlood.id, before.id);
    assert.ok(Math.abs(afterFlood.top - before.top) <= 2, `the line stayed at ${before.top}px (now ${afterFlood.top}px)`);
    assert.equal(await page.locator('#jumpbtn').innerText(), '↓ 1000 new messages');
    await page.locator('#jumpbtn').click();
    await page.locator('#lines .line', { hasText: 'flood 999' }).waitFor();
    await page.locator('#jumpbtn').waitFor({ state: 'hidden' });
    await page.evaluate(() => window.say('#room', { text: 'one more' }));
    await nextFrame();
    assert.ok((await drawnIds()).length <= 300, 'a view that follows again keeps few elements');
  } finally {
    await closePage();
  }
});

test('a window shown again keeps its drawn lines and adds those that came while it was away', async () => {
  await freshPage();
  const show = async (key) => {
    await page.locator(`#treelist .tnode[data-key="${key}"]`).click();
    await nextFrame();
  };
  const kept = () => page.evaluate(() => !!document.querySelector('#lines .line[data-kept]'));
  try {
    await fill(400);
    await page.evaluate(() => (document.querySelector('#lines .line').dataset.kept = '1'));
    await show('#other');
    assert.equal(await page.locator('#lines .line').count(), 0);
    await page.evaluate(() => {
      for (let i = 0; i < 20; i++) window.say('#room', { text: `away ${i}` });
    });
    await page.locator('#treelist .tnode[data-key="#room"] .badge', { hasText: '20' }).waitFor();
    await show('#room');
    const held = await heldIds();
    const drawn = await drawnIds();
    assert.deepEqual(drawn, held.slice(-drawn.length), 'the newest lines, each once and in order');
    assert.equal(await page.locator('#lines .line').last().locator('.txt').innerText(), 'away 19');
    assert.ok(await kept(), 'the lines drawn before are the same elements');
    assert.equal(await page.locator('#log > .pane:not(.idle)').count(), 1);
    await page.locator('#treelist .tnode[data-key="#room"] .badge').waitFor({ state: 'detached' });
    for (const [w, h] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await nextFrame();
      await screenshot(page, `render-shown-again-${w}x${h}`);
    }

    // More than a view draws came meanwhile: the newest are drawn afresh.
    await show('#other');
    await page.evaluate(() => {
      for (let i = 0; i < 400; i++) window.say('#room', { text: `later ${i}` });
    });
    await show('#room');
    const again = await drawnIds();
    assert.deepEqual(again, (await heldIds()).slice(-again.length));
    assert.equal(await kept(), false);

    // A setting the lines are drawn with changed while away: drawn again with it.
    assert.ok((await page.locator('#lines .line .ts').count()) > 0);
    await show('#other');
    await page.evaluate(() => window.saveSettings({ timestamps: false }));
    await show('#room');
    assert.equal(await page.locator('#lines .line .ts').count(), 0);
    assert.ok((await page.locator('#lines .line').count()) > 0);
  } finally {
    await page.evaluate(() => window.saveSettings({ timestamps: true })); // the process keeps settings for the next test
    await closePage();
  }
});

test('lines in a background window redraw its tree entry once a frame, with the final count', async () => {
  await freshPage();
  try {
    const r = await page.evaluate(async () => {
      const frame = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
      await frame();
      let added = 0;
      const watch = new MutationObserver((records) => {
        for (const m of records) added += m.addedNodes.length;
      });
      watch.observe(document.getElementById('treelist'), { childList: true });
      for (let i = 0; i < 50; i++) window.say('#other', { text: 'background ' + i });
      await frame();
      watch.disconnect();
      return { added, badge: document.querySelector('#treelist .tnode[data-key="#other"] .badge')?.textContent };
    });
    assert.deepEqual(r, { added: 1, badge: '50' });
  } finally {
    await closePage();
  }
});

test('a burst of a thousand new query windows keeps every unread and highlight mark', async () => {
  await freshPage();
  try {
    await nextFrame(); // the seeded windows' entries are drawn
    await page.evaluate(() => {
      // Entries of windows the burst does not touch stay the same elements.
      document.querySelector('#treelist .tnode[data-key="#other"]').dataset.before = 'yes';
      let id = 5000;
      for (let i = 0; i < 1000; i++) {
        const nick = 'guest' + String(i).padStart(4, '0');
        window.emit({ t: 'win', cid: 'c99', win: { key: nick, name: nick, type: 'query', joined: true } });
        window.emit({ t: 'line', cid: 'c99', key: nick, line: { id: ++id, time: Date.now(), kind: 'msg', nick, text: 'hi', hl: i === 7 } });
      }
      window.emit({ t: 'line', cid: 'c99', key: 'guest0003', line: { id: ++id, time: Date.now(), kind: 'msg', nick: 'guest0003', text: 'again' } });
    });
    await nextFrame();
    const marks = await page.evaluate(() =>
      [...document.querySelectorAll('#treelist .tnode.t-query')].map((n) => [n.dataset.key, n.className.replace('tnode t-query ', ''), n.querySelector('.badge')?.textContent]),
    );
    assert.equal(marks.length, 1000);
    assert.equal(await page.locator('#treelist .tnode[data-key="#other"]').getAttribute('data-before'), 'yes');
    assert.deepEqual(marks[3], ['guest0003', 'unread', '2']);
    assert.deepEqual(marks[7], ['guest0007', 'hl', '1']);
    assert.ok(marks.every(([, cls], i) => cls === (i === 7 ? 'hl' : 'unread')));
    await page.locator('.tnode[data-key="guest0500"]').click();
    await page.locator('#lines .line', { hasText: 'hi' }).waitFor();
    assert.equal(await page.locator('.tnode[data-key="guest0500"]').getAttribute('class'), 'tnode t-query active');
  } finally {
    await closePage();
  }
});

test('a big channel lists every member on scrolling, and follows joins and parts', async () => {
  await freshPage();
  try {
    const users = (n, skip = -1) =>
      Array.from({ length: n }, (_, i) => i).filter((i) => i !== skip).map((i) => ['user' + i, i < 5 ? '@' : '', 'h']);
    await page.evaluate((u) => window.emit({ t: 'users', cid: 'c99', key: '#room', users: u }), users(5000));
    await page.locator('#nicklist .nick[data-nick="user0"]').waitFor();
    const drawn = await page.locator('#nicklist .nick').count();
    assert.ok(drawn < 1000, `${drawn} rows drawn of 5000`);
    assert.match(await page.locator('#nickcount').textContent(), /^5000 online · 5 ops$/);
    await page.locator('#nicklist').evaluate((l) => (l.scrollTop = l.scrollHeight));
    await page.locator('#nicklist .nick[data-nick="user4999"]').waitFor();
    await page.locator('#nicklist .nick[data-nick="user4999"]').click();
    assert.equal(await page.evaluate(() => window.S.selNick), 'user4999');
    // The last row sits at the list's end: the spacers stand for exactly the rows not drawn.
    const gap = await page.evaluate(() => {
      const l = document.getElementById('nicklist');
      const rows = l.querySelectorAll('.nick');
      return l.getBoundingClientRect().bottom - rows[rows.length - 1].getBoundingClientRect().bottom;
    });
    assert.ok(gap >= 0 && gap < 12, `the last row ends ${gap}px above the list's end`);
    await page.evaluate((u) => window.emit({ t: 'users', cid: 'c99', key: '#room', users: u }), users(5000, 4998));
    await page.locator('#nickcount', { hasText: '4999 online' }).waitFor();
    assert.equal(await page.locator('#nicklist .nick[data-nick="user4998"]').count(), 0);
    assert.equal(await page.locator('#nicklist .nick[data-nick="user4999"]').getAttribute('class'), 'nick r-member sel');
    for (const [w, h] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await nextFrame();
      await screenshot(page, `render-biglist-${w}x${h}`);
    }
  } finally {
    await closePage();
  }
});
