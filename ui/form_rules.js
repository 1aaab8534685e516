// How a setting or network field meets a form control, both ways. No DOM here: the dialogs pass
// the control's kind and raw value.

// The value a control shows: a checkbox is ticked for a true-like value, any other control shows
// the value, or an empty text when it is absent.
export function shownValue(kind, value) {
  if (kind === 'checkbox') return !!value;
  return value == null ? '' : String(value);
}

// The value a control gives back: a checkbox true or false, a number field its number (0 when
// empty or invalid), anything else its text.
export function readValue(kind, raw) {
  if (kind === 'checkbox') return !!raw;
  if (kind === 'number') {
    const n = Number(String(raw ?? '').trim());
    return String(raw ?? '').trim() === '' || !Number.isFinite(n) ? 0 : n;
  }
  return String(raw ?? '');
}
