import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S } from '../../ui/state.js';
import { SOUNDS, soundChoice } from '../../ui/sounds.js';
import { soundChoices, themeChoices, fontChoices } from '../../ui/option_lists.js';

// settings, name, volume given to playSound -> sound played, master gain
const CHOICES = [
  [{}, undefined, undefined, 'chime', 0.35],
  [{ sound: 'bell', soundVolume: 40 }, undefined, undefined, 'bell', 0.2],
  [{ sound: 'bell', soundVolume: 40 }, 'pop', 100, 'pop', 0.5],
  [{ sound: 'nosuch' }, undefined, undefined, 'chime', 0.35],
  [{}, 'nosuch', 50, 'chime', 0.25],
  [{}, 'none', 80, 'none', 0.4],
  [{ soundVolume: 0 }, 'ping', undefined, 'ping', 0],
  [{}, 'ping', 150, 'ping', 0.5],
  [{}, 'ping', -20, 'ping', 0],
  [{ soundVolume: 'loud' }, 'ping', undefined, 'ping', 0.35],
];
for (const [settings, name, volume, key, gain] of CHOICES) {
  test(`soundChoice(${name}, ${volume}) with ${JSON.stringify(settings)}`, () => {
    S.cfg = { settings };
    assert.deepEqual(soundChoice(name, volume), { key, gain });
    S.cfg = null;
  });
}

test('the Options lists: sounds by label in table order, dark themes marked, every font', () => {
  assert.deepEqual(Object.keys(SOUNDS), ['chime', 'ping', 'pop', 'bell', 'digital', 'knock', 'bubble', 'notify', 'marimba', 'none']);
  assert.deepEqual(soundChoices().map((c) => c.label), [
    'Vesk Chime (default)', 'Ping', 'Pop', 'Bell', 'Digital beep', 'Soft knock', 'Bubble', 'Notify (3 notes)', 'Marimba', 'No sound',
  ]);
  const themes = themeChoices();
  assert.equal(themes.length, 17);
  assert.deepEqual(themes.slice(0, 3), [
    { value: 'classic', label: 'Classic' },
    { value: 'dark', label: 'Dark  (dark)' },
    { value: 'midnight', label: 'Midnight Blue  (dark)' },
  ]);
  assert.equal(themes.find((t) => t.value === 'hacker').label, 'Terminal Green  (dark)');
  assert.equal(themes.find((t) => t.value === 'solarlight').label, 'Solarized Light');
  assert.deepEqual(fontChoices()[1], { value: 'Cascadia Mono', label: 'Cascadia Mono', font: 'Cascadia Mono' });
});
