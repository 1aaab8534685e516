// Every theme applied at run time through the page's own dispatcher: the computed colours of the
// frame, the log and the tree against ui/themes.css, the nick palette, a screenshot of each.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage, screenshot } from './harness.js';
import { readThemes, rgb, contrast } from '../ui/theme_css.js';
import { THEMES } from '../../ui/themes.js';
import { NICK_COLORS, NICK_COLORS_DARK } from '../../ui/colors.js';

const CSS = readThemes();
const css = (hex) => `rgb(${rgb(hex).join(', ')})`;
const hex = (computed) => '#' + computed.match(/\d+/g).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('');

let browser, vesk, page;
before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
  page = await openPage(browser, vesk.url);
  await page.waitForFunction(() => window.S.version !== '');
  // A made-up connection with a channel full of line kinds and members, so every colour shows.
  await page.evaluate(async () => {
    window.closeDialogs();
    const { handle } = await import('/events.js');
    window.emit = handle;
    const users = [['boss', '~', ''], ['admin1', '&', ''], ['oper', '@', ''], ['half', '%', ''], ['voiced', '+', ''], ['me', '', ''], ['plain', '', '']];
    handle({
      t: 'connadd', focus: true,
      conn: {
        id: 'c99', name: 'Made', host: 'h', port: 1, nick: 'me', state: 'connected', online: ['pal'],
        windows: [
          { key: '*', name: 'Made', type: 'status' },
          { key: '#room', name: '#room', type: 'channel', joined: true, topic: 'Themes on https://example.org', users },
          { key: '#other', name: '#other', type: 'channel', joined: true },
        ],
      },
    });
    window.S.cfg.settings.showTopic = true;
    window.setActive('c99', '#room');
    let id = 1000;
    const say = (fields) => handle({ t: 'line', cid: 'c99', key: '#room', line: { id: ++id, time: Date.now(), kind: 'msg', nick: 'bob', text: 'x', ...fields } });
    say({ kind: 'join', nick: 'bob', text: 'bob has joined #room' });
    say({ text: 'plain chat text with a link https://example.org/page' });
    say({ nick: 'carol', text: 'hey me, look', hl: true });
    say({ nick: 'me', text: 'my own words', self: true });
    say({ kind: 'action', nick: 'bob', text: 'waves' });
    say({ kind: 'notice', nick: 'srv', text: 'a notice' });
    say({ kind: 'error', nick: '', text: 'an error line' });
    handle({ t: 'line', cid: 'c99', key: '#other', line: { id: ++id, time: Date.now(), kind: 'msg', nick: 'x', text: 'unread' } });
  });
});
after(async () => {
  assert.deepEqual(page?.errors ?? [], []);
  await browser?.close();
  await vesk?.stop();
});

// The computed colours of a few elements, by theme variable.
const probe = () =>
  page.evaluate(() => {
    const style = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    const active = document.querySelector('#treelist .tnode.active');
    return {
      chrome: style('body', 'backgroundColor'),
      'chrome-fg': style('#menubar', 'color'),
      bg: style('#center', 'backgroundColor'),
      fg: style('#lines', 'color'),
      'k-join': style('#lines .line.k-join', 'color'),
      'k-error': style('#lines .line.k-error', 'color'),
      link: style('#lines .line a', 'color'),
      'topic-bg': style('#topic', 'backgroundColor'),
      'tree-bg': style('#tree', 'backgroundColor'),
      sel: getComputedStyle(active).backgroundColor,
      'sel-fg': getComputedStyle(active).color,
      nick: style('#lines .line.k-msg:not(.self):not(.hl) .nk', 'color'),
      roles: ['owner', 'admin', 'op', 'halfop', 'voice'].map((r) => style(`#nicklist .nick.r-${r} .nname`, 'color')),
      body: document.body.className,
    };
  });

test('every theme switches at run time and shows its own colours', async () => {
  for (const t of THEMES) {
    await page.evaluate((theme) => window.emit({ t: 'config', config: { ...window.S.cfg, settings: { ...window.S.cfg.settings, theme } } }), t.id);
    const got = await probe();
    assert.match(got.body, new RegExp(`(^| )theme-${t.id}( |$)`));
    for (const v of ['chrome', 'chrome-fg', 'bg', 'fg', 'k-join', 'k-error', 'link', 'topic-bg', 'tree-bg', 'sel', 'sel-fg']) {
      assert.equal(got[v], css(CSS[t.id][v]), `${t.id} --${v}`);
    }
    // The log was redrawn with the palette of the theme's darkness.
    const palette = (t.dark ? NICK_COLORS_DARK : NICK_COLORS).map(css);
    assert.ok(palette.includes(got.nick), `${t.id}: nick colour ${got.nick}`);
    for (const c of got.roles) assert.ok(contrast(hex(c), hex(got['tree-bg'])) >= 4.5, `${t.id}: role name ${c} on ${got['tree-bg']}`);
    await screenshot(page, 'theme-' + t.id);
  }
});

test('an unknown theme is the classic one with the light palette; Terminal Green writes black on selections', async () => {
  const set = (patch) => page.evaluate((p) => window.emit({ t: 'config', config: { ...window.S.cfg, settings: { ...window.S.cfg.settings, ...p } } }), patch);
  await set({ theme: 'hacker' });
  assert.equal((await probe())['sel-fg'], 'rgb(0, 0, 0)');
  await set({ theme: 'no-such-theme' });
  const got = await probe();
  assert.equal(got.body.split(' ')[0], 'theme-classic');
  assert.equal(got.bg, css(CSS.classic.bg));
  assert.ok(NICK_COLORS.map(css).includes(got.nick));
});

test('a highlight colour overrides the theme on highlighted lines until it is cleared', async () => {
  const hlColour = () => page.evaluate(() => getComputedStyle(document.querySelector('#lines .line.hl .txt')).color);
  // A saved setting comes back through the process's config event: wait for it to apply.
  const settled = (want) =>
    page
      .waitForFunction((want) => getComputedStyle(document.querySelector('#lines .line.hl .txt')).color === want, want, { timeout: 10000 })
      .catch(() => {});
  for (const theme of ['classic', 'dracula']) {
    await page.evaluate((theme) => window.saveSettings({ theme, hlColor: '#123456' }), theme);
    await settled('rgb(18, 52, 86)');
    assert.equal(await hlColour(), 'rgb(18, 52, 86)');
    await page.evaluate(() => window.saveSettings({ hlColor: '' }));
    await settled(css(CSS[theme].hl));
    assert.equal(await hlColour(), css(CSS[theme].hl));
  }
});

test('role colours in the nick list: icons in the table\'s colours, names in a shade that reads', async () => {
  const roles = (part) =>
    page.evaluate((part) =>
      Object.fromEntries(['owner', 'admin', 'op', 'halfop', 'voice'].map((r) => [r, getComputedStyle(document.querySelector(`#nicklist .nick.r-${r} ${part}`)).color])), part);
  await page.evaluate(() => window.saveSettings({ theme: 'ocean', nickAvatars: true }));
  assert.deepEqual(await roles('.nrole'), { owner: css('#e8a800'), admin: css('#a55eea'), op: css('#eb4d4b'), halfop: css('#f0932b'), voice: css('#1e9bf0') });
  assert.deepEqual(await roles('.nname'), { owner: css('#936a00'), admin: css('#9745e7'), op: css('#df1b19'), halfop: css('#a85e0c'), voice: css('#0d75bd') });
  await screenshot(page, 'theme-ocean-nicklist');
  for (const theme of ['midnight', 'nord']) {
    await page.evaluate((theme) => window.saveSettings({ theme }), theme);
    const bright = { owner: css('#ffc83d'), admin: css('#c38cff'), op: css('#ff6b6b'), halfop: css('#ffa94d'), voice: css('#4dabf7') };
    assert.deepEqual(await roles('.nrole'), bright, theme);
    assert.deepEqual(await roles('.nname'), bright, theme);
  }
  await screenshot(page, 'theme-nord-nicklist');
});

test('the chosen theme is stored and comes back with a fresh page', async () => {
  await page.evaluate(() => window.saveSettings({ theme: 'forest' }));
  const fresh = await openPage(browser, vesk.url);
  try {
    await fresh.waitForFunction(() => document.body.classList.contains('theme-forest'));
    assert.equal(await fresh.evaluate(() => getComputedStyle(document.querySelector('#center')).backgroundColor), css(CSS.forest.bg));
    assert.deepEqual(fresh.errors, []);
  } finally {
    await fresh.close();
  }
});
