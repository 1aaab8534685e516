// Forms drawn from tables of rows, and filled from or read into records by control name.
import { el } from './dom.js';
import { shownValue, readValue } from './form_rules.js';

let seq = 0;

function control(row) {
  let c;
  if (row.t === 'area') {
    c = el('textarea');
    c.rows = row.rows ?? 4;
    c.spellcheck = false;
  } else if (row.t === 'select') {
    c = el('select');
  } else {
    c = el('input');
    c.type = { text: 'text', password: 'password', number: 'number', check: 'checkbox', range: 'range', color: 'color' }[row.t];
    for (const a of ['min', 'max', 'step']) if (row[a] != null) c[a] = row[a];
  }
  c.name = row.name;
  c.id = 'f' + ++seq + '-' + row.name;
  if (row.ph) c.placeholder = row.ph;
  if (row.required) c.required = true;
  if (c.type === 'text' || c.type === 'password') c.autocomplete = row.t === 'password' ? 'new-password' : 'off';
  return c;
}

// One row: a label and its control; a checkbox sits before its text. Notes, group titles and
// rows the dialog builds itself (`t: 'custom'`) pass through.
export function formRow(row) {
  if (row.t === 'note') return el('p', 'fnote', row.text);
  if (row.t === 'group') return el('div', 'fgroup', row.label);
  if (row.t === 'custom') return row.build();
  const c = control(row);
  if (row.t === 'check') {
    const box = el('label', 'fcheck');
    box.append(c, el('span', null, row.label));
    return box;
  }
  const box = el('div', 'frow' + (row.t === 'area' ? ' farea' : ''));
  const label = el('label', null, row.label);
  label.htmlFor = c.id;
  box.append(label);
  if (row.after) {
    const line = el('div', 'fline');
    line.append(c, row.after());
    box.append(line);
  } else {
    box.append(c);
  }
  return box;
}

export function formRows(rows) {
  const frag = document.createDocumentFragment();
  for (const r of rows) frag.append(formRow(r));
  return frag;
}

const named = (root) => [...root.querySelectorAll('[name]')].filter((c) => c.matches('input, select, textarea'));

export function fillForm(root, values) {
  for (const c of named(root)) {
    const v = shownValue(c.type, values[c.name]);
    if (c.type === 'checkbox') c.checked = v;
    else c.value = v;
  }
}

export function readForm(root) {
  const out = {};
  for (const c of named(root)) out[c.name] = readValue(c.type, c.type === 'checkbox' ? c.checked : c.value);
  return out;
}
