// The page's navigation against the real process and a real InspIRCd: the tree, the nick list,
// the typing line, the Mentions dialog and closing a server. Other people are raw socket clients.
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

// A process with its page, connected to the server as `nick`.
async function connected(nick) {
  const vesk = await startVesk();
  const page = await openPage(browser, vesk.url);
  const clients = [];
  const env = {
    vesk,
    page,
    cid: null,
    async client(name, opts) {
      const c = await ircClient(ircd.port, name, opts);
      clients.push(c);
      return c;
    },
    input(text, key = '*') {
      return vesk.api('input', { cid: env.cid, key, text });
    },
    // Waits for the page's own state: fn(S, cid, arg) must become true.
    until(fn, arg) {
      return page.waitForFunction(
        ([src, cid, a]) => new Function('S', 'cid', 'arg', 'return (' + src + ')(S, cid, arg)')(window.S, cid, a),
        [fn.toString(), env.cid, arg],
      );
    },
    async close() {
      for (const c of clients) c.close();
      await page.close();
      await vesk.stop();
    },
  };
  // The first snapshot of a process without servers opens the Servers dialog; close it.
  await page.waitForFunction(() => window.S.version !== '');
  await page.evaluate(() => window.closeDialogs());
  const r = await vesk.api('connect', { net: { host: '127.0.0.1', port: ircd.port, name: 'TestNet', nick } });
  env.cid = r.cid;
  await env.until((S, cid) => S.conns.get(cid)?.state === 'connected');
  return env;
}

const node = (page, key) => page.locator(`#treelist .tnode[data-key="${key}"]`);

test('the tree follows connect, join and a kick; badges and highlight clear on activation', async () => {
  const env = await connected('treeme');
  const { page } = env;
  try {
    const server = node(page, '*');
    await server.locator('.sdot.connected').waitFor();
    assert.equal(await server.locator('.tname').innerText(), 'TestNet');
    assert.equal(await server.locator('.tsub').innerText(), 'treeme');
    assert.equal(await server.getAttribute('title'), `TestNet — 127.0.0.1:${ircd.port}`);
    assert.equal(await page.title(), 'Vesk - [TestNet] Status');

    // bob opens the channel (and holds its operator status); we join it.
    const bob = await env.client('treebob');
    await bob.join('#tree');
    await env.input('/join #tree');
    const chan = node(page, '#tree');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#tree')?.users.length === 2);
    assert.equal(await chan.locator('.tname').innerText(), 'tree');
    assert.equal(await chan.getAttribute('title'), '#tree · 2 users');
    assert.equal(await chan.locator('.tcount').innerText(), '2');

    // 150 messages while the status window is active: "99+", then a highlight.
    await server.click();
    await env.until((S) => S.active.key === '*');
    for (let i = 1; i <= 150; i++) bob.send(`PRIVMSG #tree :line ${i}`);
    await chan.locator('.badge', { hasText: '99+' }).waitFor();
    assert.equal(await chan.getAttribute('class'), 'tnode t-channel unread');
    assert.equal(await chan.locator('.tcount').count(), 0);
    bob.send('PRIVMSG #tree :treeme: are you there?');
    await page.locator('#treelist .tnode.hl[data-key="#tree"]').waitFor();
    assert.equal(await chan.locator('.badge').innerText(), '99+');

    // The title is sent once per change, not on every redraw.
    const titles = [];
    page.on('request', (r) => r.url().endsWith('/api/title') && titles.push(r.postDataJSON().title));
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/title'));
    await chan.click();
    await sent;
    assert.equal(await chan.getAttribute('class'), 'tnode t-channel active');
    assert.equal(await chan.locator('.badge').count(), 0);
    assert.deepEqual(
      await page.evaluate((cid) => ((w) => [w.unread, w.hl])(window.S.conns.get(cid).windows.get('#tree')), env.cid),
      [0, false],
    );
    // Activating it again redraws everything; the request after it shows nothing else went out.
    const again = page.waitForRequest((r) => r.url().endsWith('/api/active'));
    await chan.click();
    await again;
    assert.equal(await page.title(), 'Vesk - [TestNet] #tree');
    assert.deepEqual(titles, ['Vesk - [TestNet] #tree']);

    // A kick leaves the channel in the tree, dimmed, and the topic bar says so.
    await page.evaluate(() => window.saveSettings({ showTopic: true }));
    bob.send('KICK #tree treeme :out');
    await page.locator('#treelist .tnode.parted[data-key="#tree"]').waitFor();
    assert.equal(await chan.getAttribute('title'), '#tree (not joined)');
    assert.match(await page.locator('#topic').innerText(), /(^|\] )\(not in channel\)$/);
    await screenshot(page, 'nav-tree');

    // A slim tree drops counts and second lines, a slimmer one everything but the icons.
    const tree = page.locator('#tree');
    await page.evaluate(() => window.saveSettings({ treeWidth: 150 }));
    await page.locator('#tree.narrow').waitFor();
    assert.equal(await tree.getAttribute('class'), 'narrow');
    assert.equal(await server.locator('.tsub').isVisible(), false);
    await page.evaluate(() => window.saveSettings({ treeWidth: 100 }));
    await page.locator('#tree.icons').waitFor();
    assert.equal(await server.locator('.tname').isVisible(), false);
    await page.evaluate(() => window.saveSettings({ treeWidth: 190 }));
    await page.locator('#tree:not(.narrow)').waitFor();

    // The lag meter: the process has measured one by now; then a slow one as it would send it.
    await page.locator('#st-lag').waitFor();
    assert.match(await page.locator('#st-lagv').textContent(), /^(\d+ ms|\d+\.\d s)$/);
    // Read in the same task as the event: a real lag update from the process may follow it.
    const lag = await page.evaluate(async ([cid, port]) => {
      const { handle } = await import('/events.js');
      handle({ t: 'conn', conn: { id: cid, name: 'TestNet', host: '127.0.0.1', port, nick: 'treeme', state: 'connected', lag: 1234 } });
      const el = document.querySelector('#st-lag');
      return { cls: el.getAttribute('class'), text: document.querySelector('#st-lagv').textContent, title: el.getAttribute('title') };
    }, [env.cid, ircd.port]);
    assert.deepEqual(lag, { cls: 'bad', text: '1.2 s', title: 'Lag (time for the server to answer): 1234 ms' });
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('the Mentions dialog lists a highlight and jumps to its line', async () => {
  const env = await connected('menme');
  const { page } = env;
  try {
    const eve = await env.client('meneve');
    await eve.join('#men');
    await env.input('/join #men');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#men')?.users.length === 2);
    for (let i = 1; i <= 60; i++) eve.send(`PRIVMSG #men :filler ${i}`);
    eve.send('PRIVMSG #men :menme, look here');
    for (let i = 61; i <= 120; i++) eve.send(`PRIVMSG #men :filler ${i}`);
    await node(page, '*').click();
    await env.until((S, cid) => S.conns.get(cid).windows.get('#men').lines.some((l) => l.text === 'filler 120'));

    await page.evaluate(async () => (await import('/mentions.js')).openMentions());
    const entries = page.locator('#dlg-mentions .mention');
    assert.equal(await entries.count(), 1);
    assert.match(await entries.first().innerText(), /^#men · TestNet · \d\d:\d\d\n<meneve> menme, look here$/);
    await entries.first().click();
    await env.until((S) => S.active.key === '#men');
    const line = page.locator('#lines .line.flash', { hasText: 'look here' });
    await line.waitFor();
    // The line sits in the view, not at the bottom, and the view no longer follows new lines.
    const box = await line.boundingBox();
    const log = await page.locator('#log').boundingBox();
    assert.ok(box.y > log.y && box.y + box.height < log.y + log.height, 'the mention is in view');
    await page.locator('#jumpbtn').waitFor();

    await page.evaluate(async () => (await import('/mentions.js')).openMentions());
    await page.locator('#mentions-clear').click();
    assert.equal(
      await page.locator('#dlg-mentions .dbody').innerText(),
      'Nobody has mentioned you yet. Messages with your nick or highlight words show up here.',
    );
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('the nick list groups by rank, folds, filters, and keeps the focus in the input box', async () => {
  const env = await connected('nickme');
  const { page } = env;
  try {
    await env.input('/join #nicks');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#nicks')?.users.length === 1);
    const carol = await env.client('nickcarol');
    const bob = await env.client('nickbob');
    await carol.join('#nicks');
    await bob.join('#nicks');
    await env.input('/mode #nicks +v nickcarol', '#nicks');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#nicks').users.some((u) => u[0] === 'nickcarol' && u[1] === '+'));
    await node(page, '#nicks').click();
    await env.until((S) => S.active.key === '#nicks');

    const rows = () => page.locator('#nicklist .nick').evaluateAll((els) => els.map((e) => e.dataset.nick));
    const groups = () =>
      page.locator('#nicklist .ngroup').evaluateAll((els) => els.map((e) => e.querySelector('.gname').textContent + ' ' + e.querySelector('.gcount').textContent));
    assert.deepEqual(await rows(), ['nickme', 'nickcarol', 'nickbob']);
    assert.deepEqual(await groups(), ['Operators 1', 'Voiced 1', 'Members 1']);
    assert.equal(await page.locator('#nicklist .nick.me').getAttribute('data-nick'), 'nickme');
    assert.equal(await page.locator('#nickcount').textContent(), '3 online · 1 op');
    assert.equal(await page.locator('#mefoot b').textContent(), 'nickme');
    assert.equal(await page.locator('#mefoot .merole').textContent(), 'operator');
    assert.equal(await page.locator('#mefoot').getAttribute('title'), 'You are nickme in #nicks');
    assert.match(await page.locator('#nicklist .nick[data-nick="nickcarol"]').getAttribute('title'), /^nickcarol {2}\(.+@.+\)\nVoiced\n/);

    // Folding the members' group hides bob until it is unfolded.
    await page.locator('#nicklist .ngroup.g-member').click();
    assert.deepEqual(await rows(), ['nickme', 'nickcarol']);
    assert.equal(await page.locator('#nicklist .ngroup.g-member.closed').count(), 1);
    await page.locator('#nicklist .ngroup.g-member').click();
    assert.deepEqual(await rows(), ['nickme', 'nickcarol', 'nickbob']);

    // Filter: matches by nick, no group headers; Escape empties it and returns to the input box.
    const filter = page.locator('#nickfilter');
    await filter.fill('CAR');
    assert.deepEqual(await rows(), ['nickcarol']);
    assert.deepEqual(await groups(), []);
    await filter.press('Escape');
    assert.equal(await filter.inputValue(), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
    assert.deepEqual(await rows(), ['nickme', 'nickcarol', 'nickbob']);
    await filter.fill('xyz');
    assert.equal(await page.locator('#nicklist').innerText(), 'No one matches "xyz"');
    // Enter selects the first member listed.
    await filter.fill('bob');
    await filter.press('Enter');
    assert.equal(await page.evaluate(() => window.S.selNick), 'nickbob');
    assert.equal(await page.locator('#nicklist .nick.sel').getAttribute('data-nick'), 'nickbob');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');

    // A click selects without taking the focus from the input box.
    await page.locator('#input').fill('half typed');
    await page.locator('#nicklist .nick[data-nick="nickcarol"]').click();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'input');
    assert.equal(await page.locator('#nicklist .nick.sel').getAttribute('data-nick'), 'nickcarol');
    assert.equal(await page.locator('#input').inputValue(), 'half typed');

    // Compact mode shows the prefix characters instead of avatars.
    await page.locator('#nickmode').click();
    await page.locator('#nicks.compact').waitFor();
    assert.deepEqual(await page.locator('#nicklist .nick').evaluateAll((els) => els.map((e) => e.textContent)), ['@nickme', '+nickcarol', 'nickbob']);
    await screenshot(page, 'nav-nicklist');

    // A double click opens a private chat through the process.
    await page.locator('#nicklist .nick[data-nick="nickbob"]').dblclick();
    await node(page, 'nickbob').waitFor();
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('members who go away are dimmed in the nick list', async () => {
  const env = await connected('awayme');
  const { page } = env;
  try {
    await env.input('/join #away');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#away')?.users.length === 1);
    const bob = await env.client('awaybob');
    const carol = await env.client('awaycarol');
    await bob.join('#away');
    await carol.join('#away');
    await node(page, '#away').click();
    await env.until((S, cid) => S.active.key === '#away' && S.conns.get(cid).windows.get('#away').users.length === 3);
    const awayRows = () => page.locator('#nicklist .nick.away').evaluateAll((els) => els.map((e) => e.dataset.nick));
    assert.deepEqual(await awayRows(), []);

    bob.send('AWAY :out for lunch');
    await page.locator('#nicklist .nick.away[data-nick="awaybob"]').waitFor();
    assert.deepEqual(await awayRows(), ['awaybob']);
    const look = await page.locator('#nicklist .nick[data-nick="awaybob"] .nname').evaluate((e) => getComputedStyle(e).opacity);
    assert.ok(Number(look) < 0.6, 'dimmed: opacity ' + look);
    assert.match(await page.locator('#nicklist .nick[data-nick="awaybob"]').getAttribute('title'), /\nAway\n/);
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await page.setViewportSize({ width, height });
      await screenshot(page, `nav-away-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1200, height: 800 });

    // Back: the row is as bright as the others again.
    bob.send('AWAY');
    await page.waitForFunction(() => !document.querySelector('#nicklist .nick.away'));
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('typing from another client shows, pauses, ends with a message, and expires', async () => {
  const env = await connected('typeme');
  const { page } = env;
  try {
    const dan = await env.client('typedan', { caps: ['message-tags'] });
    await dan.join('#typing');
    await env.input('/join #typing');
    await env.until((S, cid) => S.conns.get(cid).windows.get('#typing')?.users.length === 2);
    await node(page, '#typing').click();
    await env.until((S) => S.active.key === '#typing');
    const line = page.locator('#typing');
    const text = page.locator('#typingtext');

    dan.send('@+typing=active TAGMSG #typing');
    await line.waitFor();
    assert.equal(await text.innerText(), 'typedan is typing…');
    assert.equal(await page.locator('#logwrap.typing-on').count(), 1);
    dan.send('@+typing=paused TAGMSG #typing');
    await page.locator('#typing.paused').waitFor();
    assert.equal(await text.innerText(), 'typedan has stopped typing');
    dan.send('@+typing=done TAGMSG #typing');
    await line.waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#logwrap.typing-on').count(), 0);

    // A message from the typist ends the notice at once.
    dan.send('@+typing=active TAGMSG #typing');
    await line.waitFor();
    dan.send('PRIVMSG #typing :done typing');
    await line.waitFor({ state: 'hidden' });
    assert.equal(
      await page.evaluate((cid) => window.S.conns.get(cid).windows.get('#typing').typing.size, env.cid),
      0,
    );

    // Without a further notice an "active" entry goes after six seconds.
    dan.send('@+typing=active TAGMSG #typing');
    await line.waitFor();
    await line.waitFor({ state: 'hidden', timeout: 20000 });
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('friends online show under their server, fold, and open a private chat from the click or the menu', async () => {
  const env = await connected('friendme');
  const { page } = env;
  try {
    await env.input('/notify friendfay');
    await env.client('friendfay');
    const entry = page.locator('#treelist .tnode.t-friend[data-nick="friendfay"]');
    await entry.waitFor();
    const head = page.locator('#treelist .fhead');
    assert.equal(await head.locator('.fcount').textContent(), '1');
    assert.equal(await head.getAttribute('title'), 'Hide friends');
    assert.equal(await entry.getAttribute('title'), 'Chat privately with friendfay');

    // The fold is one setting, saved through the process.
    await head.click();
    await page.locator('#treelist .fhead.closed[title="Show friends"]').waitFor();
    assert.equal(await entry.count(), 0);
    await env.until((S) => S.cfg.settings.friendsCollapsed === true);
    await page.locator('#treelist .fhead').click();
    await entry.waitFor();

    // The fixed menu: the nick as its title, then the three actions.
    await entry.click({ button: 'right' });
    const menu = page.locator('#ctx');
    await menu.waitFor();
    assert.deepEqual(await menu.locator('.ctitle, .citem').allInnerTexts(), ['friendfay', 'Private message', 'Whois', 'Remove from friends']);
    await menu.locator('.citem', { hasText: 'Private message' }).click();
    assert.equal(await menu.isVisible(), false);
    await node(page, 'friendfay').waitFor();
    await node(page, 'friendfay').click();
    await page.locator('#treelist .tnode.t-friend.active[data-nick="friendfay"]').waitFor();
    // A middle press closes a private chat; on a server entry it sends nothing.
    const closes = [];
    page.on('request', (r) => r.url().endsWith('/api/closewin') && closes.push(r.postDataJSON()));
    await node(page, 'friendfay').click({ button: 'middle' });
    await node(page, 'friendfay').waitFor({ state: 'detached' });
    await node(page, '*').click({ button: 'middle' });
    const next = page.waitForRequest((r) => r.url().endsWith('/api/active'));
    await node(page, '*').click();
    await next;
    assert.deepEqual(closes, [{ cid: env.cid, key: 'friendfay' }]);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});

test('closing a connected server asks first; a disconnected one goes at once', async () => {
  const env = await connected('closeme');
  const { page } = env;
  const asked = [];
  let answer = false;
  page.on('dialog', (d) => {
    asked.push([d.type(), d.message()]);
    return answer ? d.accept() : d.dismiss();
  });
  const removes = [];
  page.on('request', (r) => r.url().endsWith('/api/removeconn') && removes.push(r.postDataJSON()));
  try {
    const server = node(page, '*');
    await server.hover();
    assert.equal(await server.locator('.tclose').getAttribute('title'), 'Close this server window');
    await server.locator('.tclose').click();
    assert.deepEqual(asked, [['confirm', 'Disconnect from TestNet and close its window?']]);
    // Declined: nothing went out before the next request the page makes.
    const next = page.waitForRequest((r) => r.url().endsWith('/api/active'));
    await server.click({ position: { x: 10, y: 10 } });
    await next;
    assert.deepEqual(removes, []);
    answer = true;
    await server.locator('.tclose').click();
    await page.locator('#treelist .tnode.empty', { hasText: 'No servers — File › Connect' }).waitFor();
    assert.deepEqual(removes, [{ cid: env.cid }]);

    // A server that is not connected is removed without a question.
    const r = await env.vesk.api('connect', { net: { host: '127.0.0.1', port: ircd.port, name: 'Other', nick: 'closeme2' } });
    env.cid = r.cid;
    await env.until((S, cid) => S.conns.get(cid)?.state === 'connected');
    await env.vesk.api('disconnect', { cid: r.cid });
    await env.until((S, cid) => S.conns.get(cid)?.state === 'disconnected');
    await server.hover();
    await server.locator('.tclose').click();
    await page.locator('#treelist .tnode.empty').waitFor();
    assert.equal(asked.length, 2);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});
