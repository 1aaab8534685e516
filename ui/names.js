// IRC case folding: how the page compares nicks and channel names.
export function ircLower(s) {
  return String(s ?? '').toLowerCase().replace(/[[\]\\~]/g, (c) => ({ '[': '{', ']': '}', '\\': '|', '~': '^' })[c]);
}
