// Pastes the input box takes over: files (shared) and text of several lines (sent at once).
// Other pastes are left to the browser.
export const CONFIRM_OVER = 4;

// The lines of a pasted text: carriage returns removed, blank lines dropped.
export const pasteLines = (text) =>
  String(text).replace(/\r/g, '').split('\n').filter((l) => l.trim() !== '');

const pad = (n) => String(n).padStart(2, '0');

// "screenshot-YYYY-MM-DD-HH-MM-SS.png" in UTC.
export function screenshotName(date) {
  const d = date;
  return `screenshot-${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}-${pad(d.getUTCHours())}-${pad(d.getUTCMinutes())}-${pad(d.getUTCSeconds())}.png`;
}

// A pasted file without a name, or the browser's "image.png" of a screenshot, gets a dated name.
export function namedFile(file, date) {
  if (file.name && file.name !== 'image.png') return file;
  return new File([file], screenshotName(date), { type: file.type || 'image/png' });
}

// deps: {send(text) (after the box was emptied), share(files), confirm(question)}
export function wirePaste(input, deps) {
  input.addEventListener('paste', (e) => {
    const data = e.clipboardData;
    if (!data) return;
    const files = [...data.files];
    if (files.length) {
      e.preventDefault();
      const now = new Date();
      deps.share(files.map((f) => namedFile(f, now)));
      return;
    }
    const text = data.getData('text/plain');
    if (!/[\r\n]/.test(text)) return;
    e.preventDefault();
    const lines = pasteLines(text);
    if (!lines.length) return;
    if (lines.length > CONFIRM_OVER && !deps.confirm('Send ' + lines.length + ' lines?')) return;
    lines[0] = input.value + lines[0];
    input.value = '';
    deps.send(lines.join('\n'));
  });
}
