// The alert sounds, synthesised with Web Audio: no sound files. Each sound is a list of tones
// with only the parameters that differ from a tone's defaults.
import { settings } from './state.js';

export const SOUNDS = Object.freeze({
  chime: { label: 'Vesk Chime (default)', tones: [{ f: 784, d: 0.35 }, { f: 1175, t: 0.12, d: 0.5, v: 0.8 }] },
  ping: { label: 'Ping', tones: [{ f: 1320, d: 0.3 }] },
  pop: { label: 'Pop', tones: [{ f: 600, f2: 180, d: 0.12, w: 'triangle' }] },
  bell: { label: 'Bell', tones: [{ f: 1046, d: 1.1, v: 0.8 }, { f: 2093, d: 0.7, v: 0.3 }, { f: 1568, d: 0.9, v: 0.25 }] },
  digital: { label: 'Digital beep', tones: [{ f: 1000, d: 0.08, v: 0.35, w: 'square' }, { f: 1000, t: 0.12, d: 0.08, v: 0.35, w: 'square' }] },
  knock: { label: 'Soft knock', tones: [{ f: 220, f2: 110, d: 0.09, w: 'triangle' }, { f: 220, f2: 110, t: 0.15, d: 0.09, w: 'triangle' }] },
  bubble: { label: 'Bubble', tones: [{ f: 400, f2: 1400, d: 0.18 }] },
  notify: { label: 'Notify (3 notes)', tones: [{ f: 659, d: 0.22, v: 0.8 }, { f: 784, t: 0.1, d: 0.22, v: 0.8 }, { f: 1046, t: 0.2, d: 0.22, v: 0.8 }] },
  marimba: { label: 'Marimba', tones: [{ f: 523, d: 0.4, w: 'triangle' }, { f: 659, t: 0.09, d: 0.45, w: 'triangle' }] },
  none: { label: 'No sound', tones: [] },
});

const FLOOR = 0.0001; // an exponential ramp cannot reach 0
const ATTACK = 0.012;
const TAIL = 0.05;

// The sound a request names, and the master gain for its volume: the given name, else the
// `sound` setting, else the chime (also for unknown names); the given volume, else
// `soundVolume`, else 70, clamped to 0..100 and mapped to at most half of full scale.
export function soundChoice(name, volume) {
  const s = settings();
  const want = name ?? s.sound ?? 'chime';
  const key = Object.hasOwn(SOUNDS, want) ? want : 'chime';
  const n = Number(volume ?? s.soundVolume ?? 70);
  const vol = Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 70;
  return { key, gain: (vol / 100) * 0.5 };
}

// One tone on `out`, starting `t` seconds after `at`.
export function tone(ctx, out, at, { f = 880, f2, t = 0, d = 0.25, w = 'sine', v = 1 } = {}) {
  const start = at + t;
  const osc = ctx.createOscillator();
  const env = ctx.createGain();
  osc.type = w;
  osc.frequency.setValueAtTime(f, start);
  if (f2) osc.frequency.exponentialRampToValueAtTime(f2, start + d);
  env.gain.setValueAtTime(FLOOR, start);
  env.gain.exponentialRampToValueAtTime(v, start + ATTACK);
  env.gain.exponentialRampToValueAtTime(FLOOR, start + d);
  osc.connect(env).connect(out);
  osc.start(start);
  osc.stop(start + d + TAIL);
}

// Schedules a sound on any audio context (a live one, or an offline one in tests).
export function scheduleSound(ctx, key, gain) {
  const tones = SOUNDS[key]?.tones ?? [];
  if (!tones.length || gain <= 0) return;
  const master = ctx.createGain();
  master.gain.value = gain;
  master.connect(ctx.destination);
  for (const t of tones) tone(ctx, master, ctx.currentTime, t);
}

let ctx = null;
let failed = false;

// The page's audio context, made on first use and woken when the browser suspended it.
function audio() {
  if (!ctx && !failed) {
    try {
      ctx = new AudioContext();
    } catch {
      failed = true;
    }
  }
  if (ctx?.state === 'suspended') ctx.resume().catch(() => {});
  return ctx;
}

export function playSound(name, volume) {
  try {
    const c = audio();
    if (!c) return;
    const { key, gain } = soundChoice(name, volume);
    scheduleSound(c, key, gain);
  } catch {
    // a sound that cannot play is no reason to disturb anything else
  }
}

// The configured sound at the configured volume; scripts call this too.
export const beep = () => playSound();

// Browsers only let sound start after a user gesture: the first press anywhere wakes the context.
export function wireSounds() {
  const unlock = () => {
    audio();
    window.removeEventListener('pointerdown', unlock, true);
    window.removeEventListener('keydown', unlock, true);
  };
  window.addEventListener('pointerdown', unlock, true);
  window.addEventListener('keydown', unlock, true);
}
