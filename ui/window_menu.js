// The window menus of the popup texts (tree entries and the log's background), with the
// context each menu type expects.
import { openPopup } from './ctx_menu.js';
import { dccNick } from './nav_text.js';

export function windowPopup(ev, c, w) {
  const base = { cid: c.id, key: w.key, args: [], nick: '', chan: '', target: w.name };
  if (w.key === '*') return openPopup(ev, 'status', c.name, base);
  if (w.type === 'channel') return openPopup(ev, 'channel', w.name, { ...base, chan: w.name });
  if (w.type === 'dcc') return openPopup(ev, 'query', w.name, { ...base, args: [dccNick(w)] });
  return openPopup(ev, 'query', w.name, { ...base, args: [w.name], nick: w.name });
}
