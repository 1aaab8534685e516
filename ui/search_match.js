// Whether a line matches a search of the log. Pure, for the page and for Node tests.
import { stripCodes } from './format.js';

export function lineMatches(line, query) {
  if (!query) return true;
  return ((line.nick || '') + ' ' + stripCodes(line.text)).toLowerCase().includes(query.toLowerCase());
}
