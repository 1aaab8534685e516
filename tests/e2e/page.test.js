// The real page in headless chromium against the real process and a scripted IRC server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startVesk, startIrcServer, connectTo, startProxy, launchBrowser, openPage, screenshot, nextFrame } from './harness.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A process connected to a fresh IRC server, joined to #test with three members.
async function joinedSetup() {
  const vesk = await startVesk();
  const irc = await startIrcServer();
  const cid = await connectTo(vesk, irc);
  irc.send(':me!u@h JOIN #test');
  irc.send(':irc.test 353 me = #test :@me bob +carol');
  irc.send(':irc.test 366 me #test :End of /NAMES list.');
  return {
    vesk,
    irc,
    cid,
    async close() {
      irc.close();
      await vesk.stop();
    },
  };
}

const lineText = (page, text) => page.locator('#lines .line', { hasText: text });
const activeOf = (page) => page.evaluate(() => window.S.active);

test('the page loads with its token, rebuilds from the snapshot and shows the joined channel', async () => {
  const env = await joinedSetup();
  // The window exists before the page does, and the process has it as the active one: the page
  // takes everything from the snapshot.
  await env.irc.barrier();
  await env.vesk.api('active', { cid: env.cid, key: '#test' });
  const page = await openPage(browser, env.vesk.url);
  try {
    await lineText(page, 'Now talking in #test').waitFor();
    assert.deepEqual(await activeOf(page), { cid: env.cid, key: '#test' });
    await page.locator('#treelist .tnode[data-key="#test"]').waitFor(); // the tree draws a frame later
    assert.deepEqual(await page.locator('#treelist .tnode .tname').allInnerTexts(), ['TestNet', 'test']);
    assert.deepEqual(await page.locator('#nicklist .nick').evaluateAll((els) => els.map((e) => e.dataset.nick)), ['me', 'carol', 'bob']);
    assert.equal(await page.title(), 'Vesk - [TestNet] #test');
    assert.equal(await page.locator('#st-conn').innerText(), 'TestNet · me');
    assert.equal(await page.locator('#st-extra').innerText(), '');
    await screenshot(page, 'joined-channel');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await env.close();
  }
});

test('without the token the stream is refused and the page says it is reconnecting', async () => {
  const vesk = await startVesk();
  const page = await openPage(browser, `http://127.0.0.1:${vesk.port}/`);
  try {
    await page.locator('#st-extra', { hasText: 'Reconnecting to Vesk…' }).waitFor();
    assert.equal(await page.evaluate(() => window.S.conns.size), 0);
  } finally {
    await page.close();
    await vesk.stop();
  }
});

test('arriving lines render colours, links and channel links; clicks go through the process', async () => {
  const env = await joinedSetup();
  await env.irc.barrier();
  await env.vesk.api('active', { cid: env.cid, key: '#test' });
  const page = await openPage(browser, env.vesk.url);
  const posted = (name) => {
    const got = [];
    const next = [];
    page.route('**/api/' + name, async (route) => {
      got.push(route.request().postDataJSON());
      next.shift()?.();
      await route.fulfill({ json: { ok: true } });
    });
    return { got, wait: () => (got.length ? Promise.resolve() : new Promise((r) => next.push(r))) };
  };
  const openurl = posted('openurl');
  const input = posted('input');
  try {
    await lineText(page, 'Now talking in #test').waitFor();
    env.irc.send(':bob!b@h TOPIC #test :\x0304,12red\x0f and \x02bold\x02 at https://example.com/x). or #other, not #channel');
    const line = lineText(page, 'changes topic');
    await line.waitFor();
    const red = line.locator('span[style]', { hasText: 'red' });
    assert.deepEqual(await red.evaluate((e) => [getComputedStyle(e).color, getComputedStyle(e).backgroundColor]), [
      'rgb(255, 0, 0)',
      'rgb(0, 0, 252)',
    ]);
    assert.equal(await line.locator('span[style]', { hasText: 'bold' }).evaluate((e) => getComputedStyle(e).fontWeight), '700');
    const link = line.locator('a.link');
    assert.equal(await link.innerText(), 'https://example.com/x');
    assert.equal(await line.locator('.chanlink').innerText(), '#other');
    assert.equal(await line.locator('.nk').first().getAttribute('data-nick'), 'bob');
    assert.match(await line.innerText(), /\). or #other, not #channel'$/);

    // A link opens in the default browser through the process, never in the page.
    await link.click();
    await openurl.wait();
    assert.deepEqual(openurl.got, [{ url: 'https://example.com/x' }]);
    assert.equal(page.url(), env.vesk.url);
    // A channel link joins through the input path.
    await line.locator('.chanlink').click();
    await input.wait();
    assert.deepEqual(input.got, [{ cid: env.cid, key: '#test', text: '/join #other' }]);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await env.close();
  }
});

test('a stream reconnection rebuilds from a fresh snapshot and keeps the active window', async () => {
  const env = await joinedSetup();
  const proxy = await startProxy(env.vesk.port);
  const page = await openPage(browser, `http://127.0.0.1:${proxy.port}/?t=${env.vesk.token}`);
  try {
    await page.locator('#treelist .tnode[data-key="#test"]').waitFor();
    // Our page goes to the status window and back; once the process has both, another page
    // makes the status window the process's active one. Ours must keep #test.
    const backToTest = new Promise((resolve) => {
      let left = false;
      page.on('requestfinished', (r) => {
        if (!r.url().endsWith('/api/active')) return;
        const key = r.postDataJSON().key;
        if (key === '*') left = true;
        else if (left && key === '#test') resolve();
      });
    });
    await page.locator('#treelist .tnode[data-key="*"]').click();
    await page.locator('#treelist .tnode[data-key="#test"]').click();
    await backToTest;
    await lineText(page, 'Now talking in #test').waitFor();
    await env.vesk.api('active', { cid: env.cid, key: '*' });
    await page.evaluate(() => (window.S.conns.values().next().value.marker = true));
    proxy.cutStreams();
    env.irc.send(':bob!b@h TOPIC #test :said while the page was away');
    await env.irc.barrier();
    await page.waitForFunction(() => !window.S.conns.values().next().value?.marker);
    await page.waitForFunction(() => document.getElementById('st-extra').textContent === '');
    assert.deepEqual(await activeOf(page), { cid: env.cid, key: '#test' });
    await lineText(page, 'said while the page was away').waitFor();
    assert.equal(await lineText(page, 'Now talking in #test').count(), 1);
    // The browser reports the cut stream itself; nothing else may fail.
    assert.deepEqual(page.errors.filter((e) => !e.includes('ERR_INCOMPLETE_CHUNKED_ENCODING')), []);
  } finally {
    await page.close();
    proxy.close();
    await env.close();
  }
});

test('joins and parts reach the nick list as changes, also after the stream is cut or the list went astray', async () => {
  const env = await joinedSetup();
  const proxy = await startProxy(env.vesk.port);
  const page = await openPage(browser, `http://127.0.0.1:${proxy.port}/?t=${env.vesk.token}`);
  const rows = () => page.locator('#nicklist .nick').evaluateAll((els) => els.map((e) => e.dataset.nick).sort());
  const count = (n) => page.locator('#nickcount b', { hasText: new RegExp(`^${n}$`) }).waitFor();
  // What each member change brought: a change (true) or a whole list (false).
  const kinds = () => page.evaluate(() => window.__kinds.splice(0));
  try {
    await page.locator('#treelist .tnode[data-key="#test"]').click();
    const expected = new Set(['me', 'bob', 'carol']);
    for (let i = 0; i < 150; i++) {
      env.irc.send(`:crowd${i}!c@h JOIN #test`);
      expected.add('crowd' + i);
    }
    await env.irc.barrier();
    await count(expected.size);
    await page.evaluate(async () => {
      const { on } = await import('/bus.js');
      window.__kinds = [];
      on('members', (d) => window.__kinds.push(!!d.add));
    });
    for (let i = 0; i < 120; i++) {
      env.irc.send(`:guest${i}!g@h JOIN #test`);
      expected.add('guest' + i);
    }
    for (let i = 0; i < 40; i++) {
      env.irc.send(`:guest${i * 3}!g@h PART #test :bye`);
      expected.delete('guest' + i * 3);
    }
    env.irc.send(':bob!b@h NICK robert');
    expected.delete('bob');
    expected.add('robert');
    await env.irc.barrier();
    await count(expected.size);
    assert.deepEqual(await rows(), [...expected].sort());
    const seen = await kinds();
    assert.ok(seen.length > 0 && seen.every(Boolean), `changes, not whole lists: ${seen}`);

    // A cut stream brings a fresh snapshot; changes apply to the lists it numbered.
    await page.evaluate(() => (window.S.conns.values().next().value.marker = true));
    proxy.cutStreams();
    await page.waitForFunction(() => !window.S.conns.values().next().value?.marker);
    env.irc.send(':late!l@h JOIN #test');
    env.irc.send(':irc.test MODE #test +o carol');
    expected.add('late');
    await env.irc.barrier();
    await count(expected.size);
    assert.deepEqual(await rows(), [...expected].sort());
    assert.equal(await page.locator('#nicklist .nick[data-nick="carol"]').getAttribute('class'), 'nick r-op');

    // The page holding another list than a change is for asks for the whole list again.
    await page.evaluate(() => {
      const w = [...window.S.conns.values()][0].windows.get('#test');
      w.usersVer = -1;
      w.users = w.users.filter((u) => u[0] !== 'late');
    });
    env.irc.send(':later!l@h JOIN #test');
    expected.add('later');
    await env.irc.barrier();
    await count(expected.size);
    assert.deepEqual(await rows(), [...expected].sort());
    assert.deepEqual(page.errors.filter((e) => !e.includes('ERR_INCOMPLETE_CHUNKED_ENCODING')), []);
  } finally {
    await page.close();
    proxy.close();
    await env.close();
  }
});

test('a line event that repeats an id is dropped', async () => {
  const env = await joinedSetup();
  const proxy = await startProxy(env.vesk.port);
  const page = await openPage(browser, `http://127.0.0.1:${proxy.port}/?t=${env.vesk.token}`);
  try {
    await page.locator('#treelist .tnode[data-key="#test"]').click();
    await lineText(page, 'Now talking in #test').waitFor();
    proxy.duplicateLines = true;
    env.irc.send(':bob!b@h TOPIC #test :first');
    env.irc.send(':bob!b@h TOPIC #test :second');
    // Events arrive in order: once the second line shows, the first one's copy has been handled.
    await lineText(page, "'second'").waitFor();
    assert.equal(await lineText(page, "'first'").count(), 1);
    assert.equal(await lineText(page, "'second'").count(), 1);
    const ids = await page.locator('#lines .line').evaluateAll((els) => els.map((e) => Number(e.dataset.id)));
    assert.deepEqual(ids, [...new Set(ids)].sort((a, b) => a - b));
  } finally {
    await page.close();
    proxy.close();
    await env.close();
  }
});

test('when the process goes away the header says "Reconnecting to Vesk…"', async () => {
  const env = await joinedSetup();
  const page = await openPage(browser, env.vesk.url);
  try {
    await page.locator('#treelist .tnode', { hasText: 'TestNet' }).waitFor();
    assert.equal(await page.locator('#st-extra').innerText(), '');
    env.vesk.proc.kill('SIGKILL');
    await page.locator('#st-extra', { hasText: 'Reconnecting to Vesk…' }).waitFor();
    assert.equal(
      await page.locator('#st-extra').evaluate((e) => getComputedStyle(e).color),
      'rgb(208, 0, 0)', // the theme's error colour
    );
    await screenshot(page, 'reconnecting');
  } finally {
    await page.close();
    await env.close();
  }
});

// Texts from the server that would run code if they were ever taken as HTML or as an address.
const HOSTILE = [
  ['a topic with a script tag', ':bob!b@h TOPIC #test :<script>window.__pwned="topic-script"</script>', '<script>window.__pwned="topic-script"</script>'],
  ['a topic with an event-handler attribute', ':bob!b@h TOPIC #test :<img src=x onerror="window.__pwned=\'img\'">', `<img src=x onerror="window.__pwned='img'">`],
  ['a topic with a javascript: address', ':bob!b@h TOPIC #test :javascript:window.__pwned="js" and http://x.y/"onmouseover="window.__pwned=1', 'javascript:window.__pwned="js"'],
  ['a nick with quotes and markup', `:a"b'<i>c!u@h JOIN #test`, `a"b'<i>c`],
  ['a nick with an event handler', ':<svg/onload=window.__pwned="nick">!u@h JOIN #test', '<svg/onload=window.__pwned="nick">'],
  ['a channel name with markup', ':me!u@h JOIN #<img/src=x/onerror=window.__pwned="chan">', '#<img/src=x/onerror=window.__pwned="chan">'],
];

test('hostile texts from the server render as text and never run', async () => {
  const env = await joinedSetup();
  const page = await openPage(browser, env.vesk.url);
  try {
    await page.locator('#treelist .tnode[data-key="#test"]').click();
    await page.evaluate(() => window.saveSettings({ showTopic: true }));
    for (const [, line] of HOSTILE) env.irc.send(line);
    env.irc.send(':bob!b@h TOPIC #test :all sent');
    // Waits for the last line and the new channel's own line; says what was there if they never come.
    const chan = HOSTILE.find(([name]) => name === 'a channel name with markup')[2];
    const arrived = ([cid, key]) => {
      const wins = window.S.conns.get(cid).windows;
      const seen = (k, text) => !!wins.get(k)?.lines.some((l) => l.text.includes(text));
      return seen('#test', 'all sent') && seen(key, 'Now talking in');
    };
    await page.waitForFunction(arrived, [env.cid, chan], { timeout: 10000 }).catch(async () => {
      const keys = await page.evaluate((cid) => [...window.S.conns.get(cid).windows.keys()], env.cid);
      assert.fail(`the hostile lines never all arrived; windows: ${keys.join(' ')}; errors: ${page.errors.join(' | ')}`);
    });
    // The texts land in the log and topic of both channels and in the tree. Log lines are laid out
    // lazily (content-visibility): a line drawn afresh (a settings echo redraws the log) shows in
    // innerText only from the next frame, so each window is read once it shows every hostile text
    // its lines and topic hold.
    await nextFrame(page); // the tree's redraw
    let all = await page.locator('#treelist').innerText();
    const texts = HOSTILE.map(([, , shown]) => shown);
    for (const key of [chan, '#test']) {
      await page.evaluate(([cid, k]) => window.setActive(cid, k), [env.cid, key]);
      const shown = await page.waitForFunction(([cid, k, texts]) => {
        const w = window.S.conns.get(cid).windows.get(k);
        const held = texts.filter((t) => String(w.topic ?? '').includes(t) || w.lines.some((l) => l.text.includes(t)));
        const text = document.querySelector('#lines').innerText + document.querySelector('#topic').innerText;
        return held.every((t) => text.includes(t)) && text.includes(k === '#test' ? 'all sent' : 'Now talking in') && text;
      }, [env.cid, key, texts], { timeout: 10000 }).catch(async () => {
        const text = await page.evaluate(() => document.querySelector('#lines').innerText);
        assert.fail(`${key} never showed every text it holds; it shows: ${text}`);
      });
      all += await shown.jsonValue();
    }
    assert.deepEqual(page.errors, []);
    for (const [name, , shown] of HOSTILE) assert.ok(all.includes(shown), `${name}: "${shown}" is shown as text`);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#lines script, #lines img, #lines svg, #lines i, #topic script, #topic img').count(), 0);
    const hrefs = await page.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    assert.ok(hrefs.every((h) => /^https?:\/\//.test(h)), hrefs.join(' '));
    const nicks = await page.locator('#lines .nk').evaluateAll((els) => els.map((e) => e.dataset.nick));
    assert.ok(nicks.includes(`a"b'<i>c`), nicks.join(' '));
    await screenshot(page, 'hostile');
  } finally {
    await page.close();
    await env.close();
  }
});
