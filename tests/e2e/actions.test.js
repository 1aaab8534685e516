// Every menu action and every page-wide key in the real page, each checked by one effect it has:
// a dialog that opens, a setting that changes, or the request the page sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage, seedMadeConnection, screenshot } from './harness.js';

let browser;
let vesk;
let page;
const posts = [];
const waiters = [];
// The first recorded request `name` whose body satisfies pred, now or when it comes.
function waitPost(name, pred = () => true) {
  return new Promise((resolve) => {
    waiters.push({ name, pred, resolve });
    settle();
  });
}
function settle() {
  for (const w of [...waiters]) {
    const hit = posts.find((p) => p.name === w.name && w.pred(p.body));
    if (hit) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(hit);
    }
  }
}
// Requests that would leave the test's sandbox are answered here instead.
const ANSWERED = new Set(['exit', 'openlogs', 'disconnect', 'reconnect', 'closewin']);

before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
  page = await openPage(browser, vesk.url);
  await page.route('**/api/*', async (route) => {
    const req = route.request();
    const name = new URL(req.url()).pathname.slice(5);
    if (req.method() !== 'POST' || name === 'events') return route.continue();
    posts.push({ name, body: req.postDataJSON() });
    settle();
    if (ANSWERED.has(name)) return route.fulfill({ json: {} });
    return route.continue();
  });
  await page.locator('#dlg-servers').waitFor();
  await seedMadeConnection(page);
  // The file picker is caught in the page: headless chromium's chooser event is not reliable.
  await page.evaluate(() => {
    window.__picks = 0;
    document.getElementById('filepick').addEventListener('click', (e) => {
      e.preventDefault();
      window.__picks++;
    }, true);
  });
});
after(async () => {
  await page?.close();
  await browser?.close();
  await vesk?.stop();
});

// Back to #room of the made-up connection with nothing open and nothing recorded.
async function reset() {
  await page.evaluate(() => {
    window.closeDialogs();
    window.closeSearch();
    window.setActive('c99', '#room');
    window.__picks = 0;
  });
  posts.length = 0;
}

const visible = (sel) => () => page.locator(sel).waitFor();
const picked = () => page.waitForFunction(() => window.__picks === 1);
const posted = (name, pred) => () => waitPost(name, pred);
const input = (text) => posted('input', (b) => b.text === text);
const setting = (name, want) => () => page.waitForFunction(([n, w]) => window.settings()[n] === w, [name, want]);
const optionsTab = (tab) => () => page.locator('#dlg-options .tabs button.on', { hasText: tab }).waitFor();
// Answers the text prompt, after checking its title and initial text.
const prompt = (title, value, answer, text) => async () => {
  await page.locator('#prompt-title', { hasText: title }).waitFor();
  assert.equal(await page.locator('#prompt-input').inputValue(), value);
  await page.locator('#prompt-input').fill(answer);
  await page.locator('#prompt-ok').click();
  await input(text)();
};

// [action, its effect]
const ACTIONS = [
  ['servers', visible('#dlg-servers')],
  ['options', optionsTab('Identity')],
  ['about', visible('#dlg-about')],
  ['help', input('/help')],
  ['disconnect', posted('disconnect', (b) => b.cid === 'c99')],
  ['reconnect', posted('reconnect', (b) => b.cid === 'c99')],
  ['toggleTree', setting('showTree', false)],
  ['toggleTopic', setting('showTopic', true)],
  ['toggleNicks', setting('showNicklist', false)],
  ['toggleTreeSide', setting('treeRight', false)],
  ['toggleImages', setting('showImages', false)],
  ['themes', optionsTab('Display')],
  ['resetLayout', async () => {
    await setting('treeRight', true)();
    await setting('treeWidth', 190)();
    await setting('showNicklist', true)();
  }],
  ['fontUp', setting('fontSize', 15)],
  ['fontDown', setting('fontSize', 14)],
  ['clear', input('/clear')],
  ['join', prompt('Join channel', '#', ' #joined ', '/join #joined')],
  ['chanlist', async () => {
    await page.locator('#dlg-list').waitFor();
    await input('/list')();
  }],
  ['mentions', visible('#dlg-mentions')],
  ['search', visible('#searchbar')],
  ['searchHistory', visible('#dlg-history')],
  ['query', prompt('Private message', '', 'bob', '/query bob')],
  ['away', prompt('Set away', "I'm away right now", '', '/away ')],
  ['nick', prompt('Change nickname', 'me', 'newme', '/nick newme')],
  ['logs', posted('openlogs')],
  ['share', picked],
  ['transfers', visible('#dlg-transfers')],
  ['scripts', visible('#dlg-scripts')],
  ['popups', visible('#dlg-popups')],
  ['friends', optionsTab('Friends')],
  ['aliases', optionsTab('Aliases')],
  ['ignorelist', optionsTab('Logging & Ignore')],
  ['exit', async () => {
    await waitPost('exit');
    assert.deepEqual(confirms, ['Quit Vesk? You will be disconnected from all servers.']);
  }],
  ['layoutinfo', posted('input', (b) => /^\/echo Vesk \S+ layout: window 1200x800 \(zoom 1\) \| list shown at x=\d+ w=\d+ .*Chrome\/[\d.]+ {3}\(copied to clipboard\)$/.test(b.text))],
];

const confirms = [];

test('every menu action, chosen from its menu, has its effect', async () => {
  page.on('dialog', (d) => {
    confirms.push(d.message());
    d.accept();
  });
  for (const [act, effect] of ACTIONS) {
    await reset();
    const item = page.locator(`#menubar .mitem[data-act="${act}"]`);
    const menu = item.locator('xpath=ancestor::div[contains(@class,"menu")][1]');
    await menu.click();
    if (act === 'toggleTree') await screenshot(page, 'menu-view');
    await item.click();
    await effect();
    assert.equal(await page.locator('#menubar .menu.open').count(), 0, act);
  }

  // While away, "Set away / back" sends /back without asking.
  await reset();
  await page.evaluate(() => window.emit({ t: 'conn', conn: { id: 'c99', name: 'Made', host: 'h', port: 1, nick: 'me', state: 'connected', away: true } }));
  await page.locator('#menubar .menu[data-menu=tools]').click();
  await page.locator('#menubar .mitem[data-act=away]').click();
  await input('/back')();
  assert.equal(await page.locator('#dlg-prompt').isVisible(), false);
  await page.evaluate(() => window.emit({ t: 'conn', conn: { id: 'c99', name: 'Made', host: 'h', port: 1, nick: 'me', state: 'connected', away: false } }));
  assert.deepEqual(page.errors, []);
});

test('the toolbar buttons, the tree\'s join button and the Options logs button run their actions', async () => {
  const BUTTONS = [
    ['#tools [data-act=servers]', visible('#dlg-servers')],
    ['#tools [data-act=mentions]', visible('#dlg-mentions')],
    ['#tools [data-act=about]', visible('#dlg-about')],
    ['#tools [data-act=chanlist]', visible('#dlg-list')],
    ['#tools [data-act=scripts]', visible('#dlg-scripts')],
    ['#tools [data-act=popups]', visible('#dlg-popups')],
    ['#treejoin', prompt('Join channel', '#', '#tree', '/join #tree')],
  ];
  for (const [sel, effect] of BUTTONS) {
    await reset();
    await page.locator(sel).click();
    await effect();
  }
  await reset();
  await page.keyboard.press('Alt+O');
  await page.locator('#dlg-options .tabs button', { hasText: 'Logging & Ignore' }).click();
  await page.locator('#dlg-options [data-act=logs]').click();
  await posted('openlogs')();
  assert.deepEqual(page.errors, []);
});

test('menus open on a press, follow the pointer while open, close outside, and tick their settings', async () => {
  await reset();
  const open = () => page.locator('#menubar .menu.open').getAttribute('data-menu');
  await page.locator('#menubar .menu[data-menu=file]').click();
  assert.equal(await open(), 'file');
  await page.locator('#menubar .menu[data-menu=tools]').hover();
  assert.equal(await open(), 'tools');
  await page.locator('#menubar .menu[data-menu=tools]').click({ position: { x: 5, y: 5 } });
  assert.equal(await page.locator('#menubar .menu.open').count(), 0);
  await page.locator('#menubar .menu[data-menu=help]').hover();
  assert.equal(await page.locator('#menubar .menu.open').count(), 0);
  await page.locator('#menubar .menu[data-menu=view]').click();
  await page.locator('#log').click({ position: { x: 500, y: 300 } });
  assert.equal(await page.locator('#menubar .menu.open').count(), 0);
  await page.evaluate(() => window.saveSettings({ showTopic: true, showImages: false }));
  const ticked = await page.locator('#menubar .mitem.checked').evaluateAll((els) => els.map((e) => e.dataset.act));
  assert.deepEqual(ticked, ['toggleTree', 'toggleTopic', 'toggleNicks', 'toggleTreeSide']);
  // The script engine offers its editors, so their menu entries and toolbar buttons show.
  const editors = await page.locator('[data-act=scripts], [data-act=popups]').evaluateAll((els) => els.map((e) => e.classList.contains('hidden')));
  assert.deepEqual(editors, Array(4).fill(false));
  assert.deepEqual(page.errors, []);
});

const focusedId = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute('aria-label') || document.activeElement?.tagName);
const activeKey = () => page.evaluate(() => window.S.active.key);

// [keys, what to set up first, its effect]. The made-up connection's windows in order: Made
// (status), #other, #room.
const KEYS = [
  ['Control+Tab', null, async () => assert.equal(await activeKey(), '*')],
  ['Control+Shift+Tab', null, async () => assert.equal(await activeKey(), '#other')],
  ['Control+PageDown', null, async () => assert.equal(await activeKey(), '*')],
  ['Control+PageUp', null, async () => assert.equal(await activeKey(), '#other')],
  ['Alt+2', null, async () => assert.equal(await activeKey(), '#other')],
  ['Alt+9', null, async () => assert.equal(await activeKey(), '#room')],
  ['Tab', () => page.locator('#nicklist').evaluate((e) => { e.tabIndex = -1; e.focus(); }), async () => {
    assert.equal(await focusedId(), 'input');
    assert.equal(await page.locator('#input').inputValue(), 'bob: ');
  }],
  ['Control+f', null, visible('#searchbar')],
  ['Control+m', null, visible('#dlg-mentions')],
  ['Control+Shift+F', null, visible('#dlg-history')],
  ['Escape', () => page.evaluate(() => window.openSearch()), () => page.locator('#searchbar').waitFor({ state: 'hidden' })],
  ['Control+Shift+U', null, picked],
  ['Control+Shift+T', null, visible('#dlg-transfers')],
  ['Alt+o', null, optionsTab('Identity')],
  ['Alt+e', null, visible('#dlg-servers')],
  ['Alt+r', null, visible('#dlg-scripts')],
  ['Alt+p', null, visible('#dlg-popups')],
  ['Control+j', null, visible('#dlg-prompt')],
  ['Control+=', () => page.evaluate(() => window.saveSettings({ fontSize: 31 })), setting('fontSize', 32)],
  ['Control+=', () => page.evaluate(() => window.saveSettings({ fontSize: 32 })), async () => assert.equal(await page.evaluate(() => window.settings().fontSize), 32)],
  ['Control+-', () => page.evaluate(() => window.saveSettings({ fontSize: 9 })), async () => assert.equal(await page.evaluate(() => window.settings().fontSize), 9)],
  ['Control+-', () => page.evaluate(() => window.saveSettings({ fontSize: 14 })), setting('fontSize', 13)],
  ['Control+w', null, posted('closewin', (b) => b.cid === 'c99' && b.key === '#room')],
  ['PageUp', () => page.evaluate(async () => {
    for (let i = 0; i < 80; i++) window.say('#room', { text: 'line ' + i });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // all drawn
    const log = document.getElementById('log');
    log.scrollTop = log.scrollHeight;
    window.__top = log.scrollTop;
  }), async () => {
    const m = await page.evaluate(() => ({ top: window.__top, now: document.getElementById('log').scrollTop, h: document.getElementById('log').clientHeight }));
    assert.ok(Math.abs(m.top - m.now - m.h * 0.9) < 2, JSON.stringify(m));
  }],
  ['F5', () => page.evaluate(() => { window.__kept = true; }), async () => assert.equal(await page.evaluate(() => window.__kept), true)],
  ['h', () => page.locator('#nicklist').evaluate((e) => { e.tabIndex = -1; e.focus(); }), async () => {
    assert.equal(await focusedId(), 'input');
    assert.equal(await page.locator('#input').inputValue(), 'h');
  }],
];

test('every page-wide key, from the input box or outside any field, has its effect', async () => {
  await page.evaluate(() => window.emit({ t: 'users', cid: 'c99', key: '#room', users: [['me', '@', ''], ['bob', '', '']] }));
  for (const [keys, setup, effect] of KEYS) {
    await reset();
    await page.locator('#input').fill('');
    if (setup) await setup();
    await page.keyboard.press(keys);
    await effect();
  }
  // Ctrl+W leaves a status window alone.
  await reset();
  await page.evaluate(() => window.setActive('c99', '*'));
  await page.keyboard.press('Control+w');
  await page.keyboard.press('Control+j');
  await page.locator('#dlg-prompt').waitFor();
  assert.equal(posts.filter((p) => p.name === 'closewin').length, 0);
  assert.deepEqual(page.errors, []);
});

test('while a dialog is open no shortcut runs and Escape closes it, handing the keyboard back', async () => {
  await reset();
  await page.keyboard.press('Alt+o');
  await page.locator('#dlg-options').waitFor();
  assert.equal(await page.evaluate(() => !!document.activeElement.closest('#dlg-options')), true);
  for (const keys of ['Control+f', 'Control+m', 'Alt+e', 'Control+Tab', 'Alt+1', 'Control+=']) await page.keyboard.press(keys);
  assert.equal(await page.locator('#searchbar').isVisible(), false);
  assert.equal(await page.locator('.dialog:not(.hidden)').evaluateAll((ds) => ds.map((d) => d.id).join()), 'dlg-options');
  assert.equal(await activeKey(), '#room');
  assert.equal(await page.evaluate(() => window.settings().fontSize), 13);
  // Typing in the dialog's fields types there.
  await page.locator('#dlg-options [name=nick]').fill('');
  await page.keyboard.type('abc');
  assert.equal(await page.locator('#dlg-options [name=nick]').inputValue(), 'abc');
  await page.keyboard.press('Escape');
  await page.locator('#dlg-options').waitFor({ state: 'hidden' });
  assert.equal(await focusedId(), 'input');
  assert.equal(await page.evaluate(() => window.settings().nick === 'abc'), false);
  assert.deepEqual(page.errors, []);
});
