// The texts of a mention's alert: the flashing title and the desktop notification.
import { stripCodes } from './format.js';

const BODY_CHARS = 200;
const who = (w, line) => line.nick || w.name;

export const flashText = (w, line) => '★ ' + who(w, line) + ' says…';

export function mentionNotice(w, line) {
  return {
    title: w.type === 'query' ? 'Private message from ' + who(w, line) : who(w, line) + ' in ' + w.name,
    body: [...stripCodes(String(line.text ?? ''))].slice(0, BODY_CHARS).join(''),
  };
}
