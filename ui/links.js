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

const IMG_RE = /\.(?:png|jpe?g|gif|webp|bmp)(?:\?\S*)?$/i;
const YT_RE = /^https?:\/\/(?:(?:www\.|m\.)?youtube\.com\/(?:watch\?(?:\S*?&)?v=|shorts\/|embed\/)|youtu\.be\/)([A-Za-z0-9_-]{11})/i;

export const isImageURL = (url) => IMG_RE.test(url.split('#')[0]);
// The 11-character video id of a YouTube address, or null.
export function youtubeId(url) {
  const m = YT_RE.exec(url);
  return m ? m[1] : null;
}
