// IRC formatting codes: parsing into styled runs, and stripping. Pure: no DOM here, so Node tests
// import it directly; rich_text.js turns the runs into elements.

// Codes 0-15 are the classic palette; 16-98 the extended one (six rows of twelve hues, dark to
// light, then eleven greys). 99 means "no colour" and has no entry.
const EXTENDED =
  '470000 472100 474700 324700 004700 00472c 004747 002747 000047 2e0047 470047 47002a ' +
  '740000 743a00 747400 517400 007400 007449 007474 004074 000074 4b0074 740074 740045 ' +
  'b50000 b56300 b5b500 7db500 00b500 00b571 00b5b5 0063b5 0000b5 7500b5 b500b5 b5006b ' +
  'ff0000 ff8c00 ffff00 b2ff00 00ff00 00ffa0 00ffff 008cff 0000ff a500ff ff00ff ff0098 ' +
  'ff5959 ffb459 ffff71 cfff60 6fff6f 65ffc9 6dffff 59b4ff 5959ff c459ff ff66ff ff59bc ' +
  'ff9c9c ffd39c ffff9c e2ff9c 9cff9c 9cffdb 9cffff 9cd3ff 9c9cff dc9cff ff9cff ff94d3 ' +
  '000000 131313 282828 363636 4d4d4d 656565 818181 9f9f9f bcbcbc e2e2e2 ffffff';

export const COLORS = Object.freeze([
  '#ffffff', '#000000', '#00007f', '#009300', '#ff0000', '#7f0000', '#9c009c', '#fc7f00',
  '#ffff00', '#00fc00', '#009393', '#00ffff', '#0000fc', '#ff00ff', '#7f7f7f', '#d2d2d2',
  ...EXTENDED.split(' ').map((h) => '#' + h),
]);

const BOLD = 0x02, COLOR = 0x03, HEX = 0x04, RESET = 0x0f, MONO = 0x11, REVERSE = 0x16;
const ITALIC = 0x1d, STRIKE = 0x1e, UNDERLINE = 0x1f, TAB = 0x09;
const TOGGLES = { [BOLD]: 'bold', [ITALIC]: 'italic', [UNDERLINE]: 'underline', [STRIKE]: 'strike', [MONO]: 'mono', [REVERSE]: 'reverse' };

const isDigit = (c) => c >= '0' && c <= '9';
const isHex = (c) => /^[0-9a-fA-F]$/.test(c);

// Up to `max` characters from i that satisfy ok; returns the matched text.
function take(text, i, max, ok) {
  let j = i;
  while (j < text.length && j - i < max && ok(text[j])) j++;
  return text.slice(i, j);
}

const paletteColor = (digits) => (Number(digits) === 99 ? null : COLORS[Number(digits)]);

// Colour code at i (just past the code byte): returns {fg, bg, next} or null when no colour follows.
function readColor(text, i) {
  const fg = take(text, i, 2, isDigit);
  if (!fg) return null;
  let next = i + fg.length;
  let bg;
  if (text[next] === ',' && isDigit(text[next + 1] || '')) {
    const b = take(text, next + 1, 2, isDigit);
    bg = paletteColor(b);
    next += 1 + b.length;
  }
  return { fg: paletteColor(fg), bg, next };
}

function readHexColor(text, i) {
  const fg = take(text, i, 6, isHex);
  if (fg.length !== 6) return null;
  let next = i + 6;
  let bg;
  const b = text[next] === ',' ? take(text, next + 1, 6, isHex) : '';
  if (b.length === 6) {
    bg = '#' + b.toLowerCase();
    next += 7;
  }
  return { fg: '#' + fg.toLowerCase(), bg, next };
}

const plainState = () => ({ bold: false, italic: false, underline: false, strike: false, mono: false, reverse: false, fg: null, bg: null });

// The text as runs: {text, bold, italic, underline, strike, mono, reverse, fg, bg}. Colours are
// "#rrggbb" or null; control characters other than tab are dropped.
export function formatRuns(text) {
  const runs = [];
  let st = plainState();
  let run = '';
  const emit = () => {
    if (run) runs.push({ text: run, ...st });
    run = '';
  };
  const s = String(text ?? '');
  for (let i = 0; i < s.length; ) {
    const code = s.charCodeAt(i);
    if (code >= 0x20 || code === TAB) {
      run += s[i++];
      continue;
    }
    emit();
    i++;
    if (TOGGLES[code]) {
      st = { ...st, [TOGGLES[code]]: !st[TOGGLES[code]] };
    } else if (code === RESET) {
      st = plainState();
    } else if (code === COLOR || code === HEX) {
      const c = code === COLOR ? readColor(s, i) : readHexColor(s, i);
      if (!c) {
        st = { ...st, fg: null, bg: null };
      } else {
        st = { ...st, fg: c.fg, bg: c.bg === undefined ? st.bg : c.bg };
        i = c.next;
      }
    }
  }
  emit();
  return runs;
}

// CSS properties for a run, or null when it is plain text. Reverse swaps the colours, falling
// back to the theme's own background and text colours.
export function runStyle(r) {
  if (!r.bold && !r.italic && !r.underline && !r.strike && !r.mono && !r.reverse && !r.fg && !r.bg) return null;
  const css = {};
  if (r.bold) css.fontWeight = 'bold';
  if (r.italic) css.fontStyle = 'italic';
  if (r.underline || r.strike) css.textDecoration = [r.underline && 'underline', r.strike && 'line-through'].filter(Boolean).join(' ');
  if (r.mono) css.fontFamily = 'Consolas, monospace';
  let fg = r.fg, bg = r.bg;
  if (r.reverse) [fg, bg] = [bg || 'var(--bg)', fg || 'var(--fg)'];
  if (fg) css.color = fg;
  if (bg) css.backgroundColor = bg;
  return css;
}

const STRIP_RE = /\x03(?:\d{1,2}(?:,\d{1,2})?)?|\x04(?:[0-9a-f]{6}(?:,[0-9a-f]{6})?)?|[\x02\x0f\x11\x16\x1d\x1e\x1f]/gi;

// The text without formatting codes; other control characters stay.
export function stripCodes(text) {
  return text == null ? '' : String(text).replace(STRIP_RE, '');
}
