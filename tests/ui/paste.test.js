import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pasteLines, screenshotName, namedFile } from '../../ui/paste.js';

test('pasted text loses carriage returns and blank lines', () => {
  assert.deepEqual(pasteLines('one\r\ntwo\r\n\r\n   \nthree\n'), ['one', 'two', 'three']);
  assert.deepEqual(pasteLines('\n\n'), []);
});

test('a screenshot without a name gets the UTC date and time', () => {
  const at = new Date(Date.UTC(2026, 0, 5, 7, 8, 9));
  assert.equal(screenshotName(at), 'screenshot-2026-01-05-07-08-09.png');
  assert.equal(namedFile(new File(['x'], 'image.png', { type: 'image/png' }), at).name, 'screenshot-2026-01-05-07-08-09.png');
  assert.equal(namedFile(new File(['x'], '', { type: 'image/png' }), at).name, 'screenshot-2026-01-05-07-08-09.png');
  const kept = new File(['x'], 'notes.txt');
  assert.equal(namedFile(kept, at), kept);
});
