// Finding web addresses and channel names in a run of text. Pure, for the page and for Node tests.

// A web address (http(s):// or www.) at a word boundary, or a channel name at the start of the
// run or after white space or "(".
export const URL_RE = /\b(?:https?:\/\/|www\.)[^\s<>"'\x00-\x1f]+|(?<![^\s(])#[^\s,\x07\x00-\x1f]{1,50}/gi;
const TRAIL_RE = /[.,;:!?)\]]+$/;

// The run as parts: {text}, {url, href} or {chan}. Trailing punctuation is cut off a match and
// stays text; names starting with "#chan" are left as text (people write "#channel" in prose).
export function linkParts(text) {
  const parts = [];
  let plain = '';
  const re = new RegExp(URL_RE.source, URL_RE.flags);
  let last = 0;
  for (let m; (m = re.exec(text)); ) {
    const found = m[0].replace(TRAIL_RE, '');
    re.lastIndex = m.index + Math.max(found.length, 1);
    plain += text.slice(last, m.index);
    last = m.index + found.length;
    if (found[0] !== '#') {
      if (plain) parts.push({ text: plain });
      plain = '';
      parts.push({ url: found, href: /^www\./i.test(found) ? 'http://' + found : found });
    } else if (found.length < 2 || /^#chan/i.test(found)) {
      plain += found;
    } else {
      if (plain) parts.push({ text: plain });
      plain = '';
      parts.push({ chan: found });
    }
  }
  plain += text.slice(last);
  if (plain) parts.push({ text: plain });
  return parts;
}

const IMG_PATH_RE = /\.(?:png|jpe?g|gif|webp|bmp)$/i;
// Names that only ever mean this machine or the local network.
const LOCAL_SUFFIXES = ['localhost', 'local', 'internal', 'lan', 'home.arpa', 'intranet'];
const YT_RE = /^https?:\/\/(?:(?:www\.|m\.)?youtube\.com\/(?:watch\?(?:\S*?&)?v=|shorts\/|embed\/)|youtu\.be\/)([A-Za-z0-9_-]{11})/i;

// A host the page may fetch from on its own: a public DNS name. IP literals (the URL parser
// turns 2130706433 and 0x7f.1 into dotted form first), single-label names and local suffixes
// are refused, so a line from anyone on IRC cannot make the page knock on a local service.
export function isPublicHost(hostname) {
  const h = hostname.toLowerCase().replace(/\.$/, '');
  if (!h || h.startsWith('[') || /^[\d.]+$/.test(h) || !h.includes('.')) return false;
  return !LOCAL_SUFFIXES.some((s) => h === s || h.endsWith('.' + s));
}

// A link shown as an image preview: http(s), a public host, and a path (not the query) that
// names an image file.
export function isImageURL(url) {
  let u;
  try {
    u = new URL(/^www\./i.test(url) ? 'http://' + url : url);
  } catch {
    return false;
  }
  return /^https?:$/.test(u.protocol) && isPublicHost(u.hostname) && IMG_PATH_RE.test(u.pathname);
}

// The 11-character video id of a YouTube address, or null.
export function youtubeId(url) {
  const m = YT_RE.exec(url);
  return m ? m[1] : null;
}
