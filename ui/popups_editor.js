// The Popups editor: the four menu texts of the `popups` setting, one tab each.
import { E } from './elements.js';
import { S, settings } from './state.js';
import { api } from './api.js';
import { openDialog } from './dialogs.js';
import { saveSettings } from './changes.js';
import { POPUPS_HELP } from './editor_help.js';

const TYPES = ['nicklist', 'channel', 'query', 'status'];
const ed = { work: {}, tab: 'nicklist' };

function setMsg(text, cls = '') {
  E.ppMsg.textContent = text;
  E.ppMsg.className = 'dnote' + (cls ? ' ' + cls : '');
}

function show(tab) {
  ed.tab = tab;
  for (const b of E.ppTabs.querySelectorAll('button')) b.classList.toggle('on', b.dataset.tab === tab);
  E.ppCode.value = ed.work[tab] ?? '';
}

export function openPopupsEditor(tab) {
  const p = settings().popups;
  ed.work = Object.fromEntries(TYPES.map((t) => [t, typeof p?.[t] === 'string' ? p[t] : '']));
  show(TYPES.includes(tab) ? tab : 'nicklist');
  setMsg('');
  openDialog(E.dlgPopups);
  E.ppCode.focus();
}

async function restore() {
  if (!confirm('Put back the standard menu for this tab? Your changes on this tab will be replaced.')) return;
  const r = await api('defaultpopups');
  const cap = ed.tab[0].toUpperCase() + ed.tab.slice(1);
  const text = typeof r[ed.tab] === 'string' ? r[ed.tab] : typeof r[cap] === 'string' ? r[cap] : null;
  if (text === null) return setMsg('✗ Could not load the standard menu', 'ed-err');
  E.ppCode.value = text;
  ed.work[ed.tab] = text;
  setMsg('Standard menu restored - click Save to keep it');
}

async function save() {
  if (!S.cfg) return;
  ed.work[ed.tab] = E.ppCode.value;
  const r = await saveSettings({ popups: { ...settings().popups, ...ed.work } });
  if (r?.settings?.popups?.[ed.tab] === ed.work[ed.tab]) setMsg('✓ Saved - right-click to try it', 'ed-ok');
  else setMsg('✗ Could not save - please try again', 'ed-err');
}

export function wirePopupsEditor() {
  E.ppHelp.textContent = POPUPS_HELP;
  E.ppTabs.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-tab]');
    if (!b) return;
    ed.work[ed.tab] = E.ppCode.value;
    show(b.dataset.tab);
  });
  E.ppCode.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.ctrlKey || e.altKey) return;
    e.preventDefault();
    E.ppCode.setRangeText('.', E.ppCode.selectionStart, E.ppCode.selectionEnd, 'end');
  });
  E.ppRestore.addEventListener('click', restore);
  E.ppSave.addEventListener('click', save);
}
