// Small element builders. Text always goes in through text nodes, never as HTML. Elements are
// looked up through elements.js.

export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}

const SVG = 'http://www.w3.org/2000/svg';
// A reference to a symbol of the page's icon sprite.
export function svgIcon(id, cls) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'ic' + (cls ? ' ' + cls : ''));
  const use = document.createElementNS(SVG, 'use');
  use.setAttribute('href', '#' + id);
  svg.append(use);
  return svg;
}

export const show = (e, on) => e && e.classList.toggle('hidden', !on);
export const isShown = (e) => !!e && !e.classList.contains('hidden');
