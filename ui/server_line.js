// "/server host [port]" typed while no connection exists: the page describes the server itself.
// Pure, so the parsing is tested without a browser.

export const isServerLine = (text) => /^\/server\s/i.test(text);

// {host, port, name, tls}; {error} for a port that is no port; null without a host word.
export function parseServerLine(text) {
  const [, hostWord, portWord] = text.trim().split(/\s+/);
  if (!hostWord) return null;
  const colon = hostWord.indexOf(':');
  const host = colon >= 0 ? hostWord.slice(0, colon) : hostWord;
  if (!host) return null;
  const portText = portWord ?? ((colon >= 0 && hostWord.slice(colon + 1)) || '6667');
  const port = /^\+?\d{1,5}$/.test(portText) ? Number(portText) : NaN;
  if (!(port >= 1 && port <= 65535)) return { error: `Invalid port ${portText}: use a number from 1 to 65535` };
  const tls = /ssl|tls|\+/i.test(text.slice(8));
  return { host, port, name: host, tls };
}
