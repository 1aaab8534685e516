// The Options dialog's rules: what the form shows for the settings, how its answer is merged back,
// and the file-sharing probe's report. No DOM here.
import { fmtSize } from './xfer_rules.js';

const lines = (list) => (Array.isArray(list) ? list.filter((x) => typeof x === 'string').join('\n') : '');

// The settings as the form shows them: the two lists one entry per line.
export function formSettings(s) {
  return { ...s, ignores: lines(s.ignores), notifyList: lines(s.notifyList) };
}

// One mask per line, trimmed, blank lines dropped.
export function ignoresFrom(text) {
  return String(text ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
}

// Nicks split at line feeds, commas and white space; duplicates dropped keeping the first, with
// letter case respected (bob and Bob are two entries).
export function friendsFrom(text) {
  const out = [];
  for (const w of String(text ?? '').split(/[\s,]+/)) if (w && !out.includes(w)) out.push(w);
  return out;
}

// The settings after OK: the form's values over the old ones, the lists and the volume converted.
export function mergeOptions(settings, form) {
  const merged = { ...settings, ...form };
  merged.ignores = ignoresFrom(form.ignores);
  merged.notifyList = friendsFrom(form.notifyList);
  const vol = Number(form.soundVolume);
  merged.soundVolume = Number.isFinite(vol) ? vol : settings.soundVolume;
  return merged;
}

// The "Test server" result line for the probe's answer.
export function probeText(answer) {
  if (!answer || answer.ok !== true) return '✗ ' + (answer?.error || 'not reachable');
  const keep = Number(answer.keep) > 0 ? Number(answer.keep) : 3600;
  return `✓ Working - up to ${fmtSize(answer.max)} per file, ${fmtSize(answer.user)} per person, files kept ${Math.round(keep / 60)} min`;
}
