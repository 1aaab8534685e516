// The theme and font tables. Only the classic theme has colours so far; the style sheet falls
// back to it for any other id.
export const THEMES = Object.freeze([
  { id: 'classic', label: 'Classic', dark: false },
  { id: 'dark', label: 'Dark', dark: true },
  { id: 'midnight', label: 'Midnight Blue', dark: true },
  { id: 'fernwick', label: 'Fernwick', dark: false },
  { id: 'ocean', label: 'Ocean', dark: false },
  { id: 'mint', label: 'Mint', dark: false },
  { id: 'rose', label: 'Rose', dark: false },
  { id: 'lavender', label: 'Lavender', dark: false },
  { id: 'solarlight', label: 'Solarized Light', dark: false },
  { id: 'contrast', label: 'High Contrast', dark: false },
  { id: 'nord', label: 'Nord', dark: true },
  { id: 'dracula', label: 'Dracula', dark: true },
  { id: 'solardark', label: 'Solarized Dark', dark: true },
  { id: 'forest', label: 'Forest Night', dark: true },
  { id: 'sunset', label: 'Sunset', dark: true },
  { id: 'hacker', label: 'Terminal Green', dark: true },
  { id: 'amoled', label: 'Black (AMOLED)', dark: true },
]);

// The theme entry for a setting value; unset or unknown values are the classic theme.
export const themeFor = (id) => THEMES.find((t) => t.id === id) || THEMES[0];

export const FONTS = Object.freeze([
  'Consolas', 'Cascadia Mono', 'Cascadia Code', 'Lucida Console', 'Courier New', 'Fixedsys', 'Segoe UI',
  'Nirmala UI', 'Calibri', 'Arial', 'Verdana', 'Tahoma', 'Trebuchet MS', 'Microsoft Sans Serif',
  'Franklin Gothic Medium', 'Candara', 'Corbel', 'Georgia', 'Palatino Linotype', 'Constantia',
  'Times New Roman', 'Segoe Print', 'Comic Sans MS', 'Ebrima',
]);
