// Per-window input history: the lines sent from a window, browsed with the arrow keys. Pure: the
// caller owns the map and the input box.
export const MAX_HISTORY = 100;

// The history key of a window: connection id and window key, or "_" without an active window.
export const historyKey = (active) => (active ? active.cid + active.key : '_');

export function historyFor(map, key) {
  let h = map.get(key);
  if (!h) map.set(key, (h = { list: [], pos: -1, draft: '' }));
  return h;
}

// A sent line becomes the newest entry; browsing ends.
export function historyPush(h, text) {
  h.list.push(text);
  if (h.list.length > MAX_HISTORY) h.list.splice(0, h.list.length - MAX_HISTORY);
  h.pos = -1;
}

// Arrow up: the text the box should show now, or null to leave it as it is.
export function historyUp(h, current) {
  if (!h.list.length) return null;
  if (h.pos === -1) {
    h.draft = current;
    h.pos = h.list.length - 1;
  } else if (h.pos > 0) {
    h.pos--;
  }
  return h.list[h.pos];
}

// Arrow down: past the newest entry browsing ends and the draft comes back.
export function historyDown(h, current) {
  if (!h.list.length) return null;
  if (h.pos === -1) {
    h.draft = current;
    return null;
  }
  if (h.pos < h.list.length - 1) return h.list[++h.pos];
  h.pos = -1;
  return h.draft;
}
