import { test } from 'node:test';
import assert from 'node:assert/strict';
import { completionCandidates, completeStep, aliasCommands, recentSpeakers } from '../../ui/completion.js';

const said = (nick, kind = 'msg', extra = {}) => ({ nick, kind, text: 'x', ...extra });
const channel = (lines = []) => ({ type: 'channel', name: '#test', lines });
const members = ['alice', 'Bob', 'carol', 'dave', 'me'];
const ctx = (over = {}) => ({ win: channel(), members, myNick: 'me', chantypes: '#&', channels: [], aliases: '', ...over });

test('an empty word offers recent speakers first, then the rest of the members, never the user', () => {
  const win = channel([said('carol'), said('bob'), said('dave', 'join'), said('me', 'msg', { self: true }), said('ghost'), said('carol')]);
  assert.deepEqual(completionCandidates('', ctx({ win })).cands, ['carol', 'Bob', 'alice', 'dave']);
});

test('an empty word starts at the selected nick and wraps round', () => {
  const win = channel([said('dave')]);
  assert.deepEqual(completionCandidates('', ctx({ win, selNick: 'CAROL' })).cands, ['carol', 'dave', 'alice', 'Bob']);
  // A selected nick that left the channel is no anchor.
  assert.deepEqual(completionCandidates('', ctx({ win, selNick: 'zed' })).cands, ['dave', 'alice', 'Bob', 'carol']);
});

test('in a private chat the peer is the pool; in the status window nothing completes', () => {
  const query = { type: 'query', name: 'Zed', lines: [] };
  assert.deepEqual(completionCandidates('', ctx({ win: query })).cands, ['Zed']);
  assert.deepEqual(completionCandidates('z', ctx({ win: query })).cands, ['Zed']);
  assert.deepEqual(completionCandidates('', ctx({ win: { type: 'status', name: 'net', lines: [] } })).cands, []);
});

test('a word offers matching members, recent speakers first, ignoring case', () => {
  const win = channel([said('dave'), said('Dan'), said('danny')]);
  const c = ctx({ win, members: ['Dan', 'danny', 'dave', 'david', 'me', 'Medusa'] });
  assert.deepEqual(completionCandidates('da', c).cands, ['danny', 'Dan', 'dave', 'david']);
  assert.deepEqual(completionCandidates('ME', c).cands, ['Medusa']);
});

test('commands come before alias names, without duplicates, and match ignoring case', () => {
  const aliases = 'hi = /me says hi\n; a comment\n/HELP shows help\n\nwb=/msg $chan hi\n# also a comment';
  assert.deepEqual(aliasCommands(aliases), ['/hi', '/help', '/wb']);
  assert.deepEqual(completionCandidates('/h', ctx({ aliases })).cands, ['/help', '/hi']);
  assert.deepEqual(completionCandidates('/JO', ctx()).cands, ['/join']);
  assert.deepEqual(completionCandidates('/w', ctx({ aliases })).cands, ['/whois', '/wb']);
});

test('a channel word offers the connection\'s channels', () => {
  const c = ctx({ channels: ['#Test', '#tea', '&local'], chantypes: '#&' });
  assert.deepEqual(completionCandidates('#te', c).cands, ['#Test', '#tea']);
  assert.deepEqual(completionCandidates('&', c).cands, ['&local']);
});

test('recent speakers stop at the limit', () => {
  const pool = Array.from({ length: 40 }, (_, i) => 'n' + i);
  const lines = pool.map((n) => said(n));
  const recent = recentSpeakers(lines, pool, 'me', 30);
  assert.equal(recent.length, 30);
  assert.equal(recent[0], 'n39');
});

test('a cycle replaces the word, adds ": " for a nick at the start, and wraps both ways', () => {
  const win = channel([said('carol'), said('bob')]);
  const c = ctx({ win });
  let s = completeStep('', 0, null, false, c);
  assert.deepEqual([s.value, s.caret, s.nick], ['Bob: ', 5, 'Bob']);
  s = completeStep(s.value, s.caret, s.state, false, c);
  assert.equal(s.value, 'carol: ');
  s = completeStep(s.value, s.caret, s.state, true, c);
  assert.equal(s.value, 'Bob: ');
  s = completeStep(s.value, s.caret, s.state, true, c);
  assert.equal(s.value, 'dave: ', 'Shift+Tab from the first wraps to the last');

  const mid = completeStep('hello ca there', 8, null, false, c);
  assert.deepEqual([mid.value, mid.caret], ['hello carol  there', 12]);

  const back = completeStep('/jo', 3, null, true, c);
  assert.deepEqual([back.value, back.nick], ['/join ', '']);

  assert.equal(completeStep('zz', 2, null, false, c), null);
});
