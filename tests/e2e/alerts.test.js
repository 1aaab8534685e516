// Alerts in the browser: a mention while the page looks elsewhere plays the sound, flashes the
// title, asks the process to flash the window and raises a desktop notification whose click
// brings that chat window forward. The page's focus, its notifications and its audio context
// are watched through small wrappers installed before the page's own scripts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, launchBrowser, openPage, seedMadeConnection } from './harness.js';

function spies() {
  window.__focused = true;
  Document.prototype.hasFocus = () => window.__focused;
  window.__posts = [];
  const realFetch = window.fetch;
  window.fetch = (url, opts) => {
    window.__posts.push(String(url));
    return realFetch(url, opts);
  };
  window.__notes = [];
  window.__asked = 0;
  const Real = window.Notification;
  window.Notification = class extends Real {
    static get permission() {
      return window.__perm ?? Real.permission;
    }
    static requestPermission() {
      window.__asked++;
      return Promise.resolve('granted');
    }
    constructor(title, opts) {
      super(title, opts);
      window.__notes.push({ title, body: opts.body, icon: opts.icon, tag: opts.tag, closed: false, n: this });
    }
    close() {
      window.__notes.find((x) => x.n === this).closed = true;
      super.close();
    }
  };
  window.__tones = [];
  const create = BaseAudioContext.prototype.createOscillator;
  BaseAudioContext.prototype.createOscillator = function () {
    const o = create.call(this);
    window.__tones.push(o);
    return o;
  };
}

let browser, vesk, page;
before(async () => {
  browser = await launchBrowser();
  vesk = await startVesk();
});
after(async () => {
  await browser?.close();
  await vesk?.stop();
});

// A fresh page with connection c99 holding #room (active) and #other, sounds and notifications on.
async function freshPage() {
  page = await openPage(browser, vesk.url, { permissions: ['notifications'], init: spies });
  await page.waitForFunction(() => window.S.version !== '');
  await seedMadeConnection(page);
  await page.evaluate(() => {
    Object.assign(window.S.cfg.settings, { sounds: true, notify: true, sound: 'chime' });
    window.__posts.length = 0;
    window.__tones.length = 0;
  });
}

async function closePage() {
  assert.deepEqual(page.errors, []);
  await page.close();
}

const flashes = () => page.evaluate(() => window.__posts.filter((u) => u.endsWith('/api/flash')).length);

test('a mention in a background window while the page is unfocused alerts in every way', async () => {
  await freshPage();
  try {
    const flashed = page.waitForResponse((r) => r.url().endsWith('/api/flash'));
    await page.evaluate(() => {
      window.__focused = false;
      window.say('#other', { text: 'hey \x02me\x02, look', hl: true });
    });
    assert.equal((await flashed).status(), 200);
    // The chime: two tones.
    assert.equal(await page.evaluate(() => window.__tones.length), 2);
    await page.waitForFunction(() => document.title === '★ bob says…');
    await page.waitForFunction(() => document.title === 'Vesk - [Made] #room');
    const note = await page.evaluate(() => window.__notes.map(({ n, ...rest }) => rest));
    assert.deepEqual(note, [{ title: 'bob in #other', body: 'hey me, look', icon: 'icon.svg', tag: 'c99#other', closed: false }]);

    // A second alert restarts the flashing with the new nick and replaces the window's notification.
    await page.evaluate(() => window.say('#other', { nick: 'carol', text: 'me again', hl: true }));
    await page.waitForFunction(() => document.title === '★ carol says…');
    assert.equal(await page.evaluate(() => window.__notes[1].tag), 'c99#other');

    // A click on the notification brings its window forward and closes it.
    await page.evaluate(() => window.__notes[1].n.dispatchEvent(new Event('click')));
    assert.deepEqual(await page.evaluate(() => [window.S.active.key, window.__notes[1].closed]), ['#other', true]);

    // The page window gaining the focus stops the flashing and restores the title.
    await page.evaluate(() => {
      window.__focused = true;
      window.dispatchEvent(new Event('focus'));
    });
    const state = await page.evaluate(async () => [(await import('/title_flash.js')).titleFlashing(), document.title]);
    assert.deepEqual(state, [false, 'Vesk - [Made] #other']);
  } finally {
    await closePage();
  }
});

test('with the focus, a mention in the active window is only recorded; elsewhere it only sounds', async () => {
  await freshPage();
  try {
    const got = await page.evaluate(async () => {
      const before = window.S.mentions.length;
      window.say('#room', { text: 'hi me', hl: true });
      const here = [window.S.mentions.length - before, window.__tones.length, window.__notes.length];
      window.say('#other', { text: 'me over here', hl: true });
      const { titleFlashing } = await import('/title_flash.js');
      return [...here, window.__tones.length, window.__notes.length, titleFlashing()];
    });
    assert.deepEqual(got, [1, 0, 0, 2, 0, false]);
    assert.equal(await flashes(), 0);
  } finally {
    await closePage();
  }
});

test('unfocused with sounds and notifications off: the title and the window still flash, silently', async () => {
  await freshPage();
  try {
    await page.evaluate(() => {
      Object.assign(window.S.cfg.settings, { sounds: false, notify: false });
      window.__focused = false;
      window.say('#room', { text: 'psst me', hl: true });
    });
    await page.waitForFunction(() => document.title === '★ bob says…');
    assert.deepEqual(await page.evaluate(() => [window.__tones.length, window.__notes.length]), [0, 0]);
    assert.equal(await flashes(), 1);
  } finally {
    await closePage();
  }
});

test('a friend coming online sounds and notifies; a quiet one does not', async () => {
  await freshPage();
  try {
    const got = await page.evaluate(() => {
      window.__focused = false;
      window.emit({ t: 'notify', cid: 'c99', nick: 'quietpal', online: true, quiet: true });
      const quiet = [window.__tones.length, window.__notes.length];
      window.emit({ t: 'notify', cid: 'c99', nick: 'pal', online: true });
      const { title, body, icon } = window.__notes[0];
      return [quiet, window.__tones.length, { title, body, icon }];
    });
    assert.deepEqual(got, [[0, 0], 2, { title: 'Vesk – friend online', body: 'pal is online on Made', icon: 'icon.svg' }]);
  } finally {
    await closePage();
  }
});

test('permission is asked after sending a line, only while undecided and with notifications on', async () => {
  await freshPage();
  try {
    const send = (text) =>
      page.evaluate((text) => {
        const input = document.getElementById('input');
        input.value = text;
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        return window.__asked;
      }, text);
    await page.evaluate(() => (window.__perm = 'default'));
    assert.equal(await send('   '), 0, 'nothing sent');
    assert.equal(await send('hello'), 1);
    await page.evaluate(() => (window.S.cfg.settings.notify = false));
    assert.equal(await send('again'), 1, 'notifications off');
    await page.evaluate(() => Object.assign(window, { __perm: 'denied' }) && (window.S.cfg.settings.notify = true));
    assert.equal(await send('and again'), 1, 'already decided');
  } finally {
    await closePage();
  }
});

test('the Options sound controls: Test plays the chosen sound at the slider volume, choosing one plays it', async () => {
  await freshPage();
  try {
    const got = await page.evaluate(async () => {
      const { fillSelect, soundChoices, fontChoices, wireSoundTest } = await import('/option_lists.js');
      const select = document.createElement('select');
      const slider = Object.assign(document.createElement('input'), { type: 'range', min: 0, max: 100, step: 5 });
      const button = document.createElement('button');
      const fonts = document.createElement('select');
      document.body.append(select, slider, button, fonts);
      fillSelect(select, soundChoices());
      fillSelect(fonts, fontChoices());
      wireSoundTest(select, slider, button);
      const tones = () => window.__tones.length;
      const out = { labels: [...select.options].map((o) => o.textContent).slice(0, 2), font: fonts.options[3].style.fontFamily };
      slider.value = 0;
      button.click();
      out.silent = tones();
      slider.value = 50;
      button.click();
      out.chime = tones();
      select.value = 'notify';
      select.dispatchEvent(new Event('change'));
      out.notify = tones() - out.chime;
      return out;
    });
    assert.deepEqual(got, { labels: ['Vesk Chime (default)', 'Ping'], font: '"Lucida Console", Consolas, "Courier New", monospace', silent: 0, chime: 2, notify: 3 });
  } finally {
    await closePage();
  }
});
