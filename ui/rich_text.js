// Formatted IRC text as DOM: styled spans with links and channel links.
import { formatRuns, runStyle } from './format.js';
import { linkParts } from './links.js';

// Fills `parent` with the run's text, links and channel links.
export function linkify(text, parent) {
  for (const p of linkParts(text)) {
    if (p.text != null) {
      parent.append(p.text);
    } else if (p.url) {
      const a = document.createElement('a');
      a.className = 'link';
      a.href = p.href;
      a.dataset.url = p.href;
      a.textContent = p.url;
      parent.append(a);
    } else {
      const s = document.createElement('span');
      s.className = 'chanlink';
      s.dataset.chan = p.chan;
      s.title = 'Join ' + p.chan;
      s.textContent = p.chan;
      parent.append(s);
    }
  }
  return parent;
}

// The styled text as a fragment, or appended straight to `into` when given.
export function formatIRC(text, into) {
  const frag = into || document.createDocumentFragment();
  for (const run of formatRuns(text)) {
    const css = runStyle(run);
    if (!css) {
      linkify(run.text, frag);
      continue;
    }
    const span = document.createElement('span');
    Object.assign(span.style, css);
    frag.append(linkify(run.text, span));
  }
  return frag;
}
