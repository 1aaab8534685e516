import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mentionNotice, flashText } from '../../ui/alert_text.js';

const chan = { name: '#Room', type: 'channel' };
const query = { name: 'Bob', type: 'query' };
const long = 'é'.repeat(150) + '😀'.repeat(100);

// window, line -> notification title, body, flashing title
const CASES = [
  [chan, { nick: 'bob', text: 'hi me' }, 'bob in #Room', 'hi me', '★ bob says…'],
  [query, { nick: 'Bob', text: '\x02bold\x02 \x0304red' }, 'Private message from Bob', 'bold red', '★ Bob says…'],
  [chan, { nick: '', text: 'server says me' }, '#Room in #Room', 'server says me', '★ #Room says…'],
  [chan, { nick: 'bob', text: long }, 'bob in #Room', 'é'.repeat(150) + '😀'.repeat(50), '★ bob says…'],
];
for (const [w, line, title, body, flash] of CASES) {
  test(`alert texts for ${w.type} ${JSON.stringify(line.text.slice(0, 20))}`, () => {
    assert.deepEqual(mentionNotice(w, line), { title, body });
    assert.equal(flashText(w, line), flash);
  });
}
