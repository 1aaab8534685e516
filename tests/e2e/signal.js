// Measurements on a rendered audio buffer (plain arrays of samples): spectrum peaks, zero
// crossings, onsets and the end of the sound.

const slice = (x, sr, t0, t1) => x.slice(Math.round(t0 * sr), Math.round(t1 * sr));

// Magnitude of frequency f in the window [t0, t1) (Hann-weighted, normalised to the window).
export function level(x, sr, t0, t1, f) {
  const w = slice(x, sr, t0, t1);
  let re = 0;
  let im = 0;
  let sum = 0;
  for (let n = 0; n < w.length; n++) {
    const h = 0.5 - 0.5 * Math.cos((2 * Math.PI * n) / (w.length - 1));
    const a = (2 * Math.PI * f * n) / sr;
    re += w[n] * h * Math.cos(a);
    im -= w[n] * h * Math.sin(a);
    sum += h;
  }
  return (2 * Math.hypot(re, im)) / sum;
}

// The strongest frequency between 60 and 4000 Hz in the window.
export function dominant(x, sr, t0, t1) {
  let best = 0;
  let bestF = 0;
  const scan = (from, to, step) => {
    for (let f = from; f <= to; f += step) {
      const m = level(x, sr, t0, t1, f);
      if (m > best) [best, bestF] = [m, f];
    }
  };
  scan(60, 4000, 5);
  scan(bestF - 5, bestF + 5, 0.25);
  return bestF;
}

// Mean frequency in the window from its rising zero crossings (interpolated), for glides.
export function crossingFreq(x, sr, t0, t1) {
  const w = slice(x, sr, t0, t1);
  const ups = [];
  for (let n = 1; n < w.length; n++) if (w[n - 1] < 0 && w[n] >= 0) ups.push(n - 1 + w[n - 1] / (w[n - 1] - w[n]));
  return ((ups.length - 1) * sr) / (ups.at(-1) - ups[0]);
}

// Peak level per millisecond.
function envelope(x, sr) {
  const step = Math.round(sr / 1000);
  const e = [];
  for (let i = 0; i < x.length; i += step) {
    let m = 0;
    for (let j = i; j < Math.min(x.length, i + step); j++) m = Math.max(m, Math.abs(x[j]));
    e.push(m);
  }
  return e;
}

export const peak = (x) => x.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

// Times (s) at which a new tone starts: the level jumps at least fourfold within 6 ms to above
// 5% of the peak.
export function onsets(x, sr) {
  const e = envelope(x, sr);
  const p = peak(x);
  const out = [];
  for (let k = 0; k < e.length; k++) {
    const before = k >= 6 ? e[k - 6] : 0;
    if (e[k] > 0.05 * p && e[k] > 4 * before && !(out.length && k - out.at(-1) < 30)) out.push(k);
  }
  return out.map((k) => k / 1000);
}

// Time (s) just after the last sample that is not silent.
export function end(x, sr) {
  let n = x.length - 1;
  while (n >= 0 && x[n] === 0) n--;
  return (n + 1) / sr;
}
