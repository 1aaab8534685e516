import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nickColor, avatarColor, avatarLetter, setDarkTheme } from '../../ui/colors.js';
import { ircLower } from '../../ui/names.js';
import { themeFor } from '../../ui/themes.js';

const CASES = [
  // nick, light nick colour, dark nick colour, light avatar, dark avatar
  ['abc', '#27ae60', '#55efc4', 'hsl(246, 58%, 50%)', 'hsl(246, 52%, 42%)'],
  ['ABC', '#27ae60', '#55efc4', 'hsl(246, 58%, 50%)', 'hsl(246, 52%, 42%)'],
  ['', '#c0392b', '#ff7675', 'hsl(0, 58%, 50%)', 'hsl(0, 52%, 42%)'],
  // A long nick wraps the 32-bit hash.
  ['averyveryverylongnickname', '#c2185b', '#f48fb1', 'hsl(9, 58%, 50%)', 'hsl(9, 52%, 42%)'],
];

for (const [nick, light, dark, avLight, avDark] of CASES) {
  test(`colours of "${nick}"`, () => {
    setDarkTheme(false);
    assert.equal(nickColor(nick), light);
    assert.equal(avatarColor(nick), avLight);
    setDarkTheme(true);
    assert.equal(nickColor(nick), dark);
    assert.equal(avatarColor(nick), avDark);
    setDarkTheme(false);
  });
}

const LETTERS = [
  ['bob', 'b'],
  ['_[x]', 'x'],
  ['__9', '9'],
  ['[]', '['],
  ['😀', '😀'],
  ['', '?'],
];
for (const [nick, want] of LETTERS) test(`avatarLetter "${nick}"`, () => assert.equal(avatarLetter(nick), want));

const LOWER = [
  ['Nick[A]', 'nick{a}'],
  ['A\\B~C', 'a|b^c'],
  ['#Chan', '#chan'],
  ['ÄÖ', 'äö'],
];
for (const [s, want] of LOWER) test(`ircLower "${s}"`, () => assert.equal(ircLower(s), want));

test('themes: unknown or unset ids are the classic theme, dark flags follow the table', () => {
  assert.equal(themeFor('nope').id, 'classic');
  assert.equal(themeFor(undefined).id, 'classic');
  assert.equal(themeFor('hacker').dark, true);
  assert.equal(themeFor('fernwick').dark, false);
});
