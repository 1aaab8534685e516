// The lists of the Options dialog's Display and Alerts tabs, and its sound test. The dialog fills
// its selects from here once, so the tables stay the only place that names a theme, font or sound.
import { THEMES, FONTS } from './themes.js';
import { SOUNDS, playSound } from './sounds.js';
import { el } from './dom.js';

export const themeChoices = () => THEMES.map((t) => ({ value: t.id, label: t.label + (t.dark ? '  (dark)' : '') }));
export const fontChoices = () => FONTS.map((f) => ({ value: f, label: f, font: f }));
export const soundChoices = () => Object.entries(SOUNDS).map(([value, s]) => ({ value, label: s.label }));

// Fills a select; font entries are drawn in their own face.
export function fillSelect(select, choices) {
  select.replaceChildren(
    ...choices.map((c) => {
      const o = el('option', null, c.label);
      o.value = c.value;
      if (c.font) o.style.fontFamily = `${JSON.stringify(c.font)}, Consolas, "Courier New", monospace`;
      return o;
    }),
  );
}

// "▶ Test" plays the chosen sound at the slider's volume; choosing a sound plays it at once.
export function wireSoundTest(select, slider, button) {
  const play = () => playSound(select.value, Number(slider.value));
  button.addEventListener('click', play);
  select.addEventListener('change', play);
}
