// The Scripts editor: a working copy of the `scripts` setting, edited one script at a time,
// saved with the whole configuration and then reloaded with force.
import { E } from './elements.js';
import { S, settings } from './state.js';
import { el } from './dom.js';
import { openDialog } from './dialogs.js';
import { saveSettings } from './changes.js';
import { CLASSIC_HELP, JS_HELP } from './editor_help.js';

const NEW_VESK = { name: 'New script', lang: 'vesk', enabled: true, code: '; My script\non *:TEXT:!hello:#:{ msg $chan Hello $nick! }\n' };
const NEW_JS = {
  name: 'New JS script',
  lang: 'js',
  enabled: true,
  code: "// My script\nvesk.on('text', (e) => {\n  if (e.plain === '!hello') e.reply('Hello ' + e.nick + '!');\n});\n",
};

const ed = { work: [], sel: 0, engine: null };

const current = () => ed.work[ed.sel] || null;

function setMsg(text, cls = '') {
  E.scMsg.textContent = text;
  E.scMsg.className = 'dnote' + (cls ? ' ' + cls : '');
}

// The fields into the selected script.
function stash() {
  const s = current();
  if (!s) return;
  s.name = E.scName.value.trim() || 'untitled';
  s.lang = E.scLang.value;
  s.enabled = E.scEnabled.checked;
  s.code = E.scCode.value;
}

function drawList() {
  const list = E.scList;
  list.replaceChildren();
  if (!ed.work.length) {
    list.append(el('div', 'sc-empty', 'No scripts yet — click + Vesk script or + JavaScript'));
    return;
  }
  ed.work.forEach((s, i) => {
    const row = el('div', 'sc-item' + (i === ed.sel ? ' sel' : '') + (s.enabled ? '' : ' off'));
    const box = el('input');
    box.type = 'checkbox';
    box.checked = !!s.enabled;
    box.title = 'Enabled';
    box.addEventListener('click', (e) => {
      e.stopPropagation();
      s.enabled = box.checked;
      if (i === ed.sel) E.scEnabled.checked = s.enabled;
      row.classList.toggle('off', !s.enabled);
    });
    row.append(box, el('span', 'sc-iname', s.name || 'untitled'), el('span', 'sc-tag', s.lang === 'js' ? 'JS' : 'Vesk'));
    row.addEventListener('click', () => {
      stash();
      ed.sel = i;
      drawList();
      drawFields();
    });
    list.append(row);
  });
}

function drawHelp() {
  E.scHelp.textContent = E.scLang.value === 'js' ? JS_HELP : CLASSIC_HELP;
}

function drawFields() {
  const s = current();
  for (const f of [E.scName, E.scLang, E.scEnabled, E.scCode]) f.disabled = !s;
  E.scName.value = s?.name ?? '';
  E.scLang.value = s?.lang === 'js' ? 'js' : 'vesk';
  E.scEnabled.checked = !!s?.enabled;
  E.scCode.value = s?.code ?? '';
  drawHelp();
}

export function openScriptsEditor() {
  const list = settings().scripts;
  ed.work = Array.isArray(list) ? structuredClone(list) : [];
  if (!ed.work.length) ed.work.push({ name: 'My script', lang: 'vesk', enabled: true, code: '' });
  ed.sel = Math.max(0, Math.min(ed.sel, ed.work.length - 1));
  drawList();
  drawFields();
  setMsg('');
  openDialog(E.dlgScripts);
}

function add(template) {
  stash();
  ed.work.push({ ...template });
  ed.sel = ed.work.length - 1;
  drawList();
  drawFields();
  E.scCode.focus();
}

function remove() {
  const s = current();
  if (!s || !confirm(`Delete script "${s.name}"?`)) return;
  ed.work.splice(ed.sel, 1);
  ed.sel = Math.max(0, ed.sel - 1);
  drawList();
  drawFields();
}

async function importFile() {
  const file = E.scFile.files?.[0];
  E.scFile.value = '';
  if (!file) return;
  const code = await file.text();
  stash();
  ed.work.push({ name: file.name.replace(/\.[^.]*$/, '') || file.name, lang: /\.js$/i.test(file.name) ? 'js' : 'vesk', enabled: false, code });
  ed.sel = ed.work.length - 1;
  drawList();
  drawFields();
  setMsg('Imported - check it, tick Enabled, then Save');
}

function exportFile() {
  stash();
  const s = current();
  if (!s) return;
  const a = el('a');
  a.href = URL.createObjectURL(new Blob([s.code], { type: 'text/plain' }));
  a.download = s.name.replace(/[^A-Za-z0-9_\- ]+/g, '_') + (s.lang === 'js' ? '.js' : '.vesk');
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

async function save() {
  if (!S.cfg) return;
  stash();
  const kept = structuredClone(ed.work.filter((s) => String(s.code ?? '').trim()));
  const collected = [];
  const engine = ed.engine;
  engine.onScriptError = (line) => collected.push(line);
  const r = await saveSettings({ scripts: kept });
  const saved = Array.isArray(r?.settings?.scripts) && r.settings.scripts.length === kept.length;
  engine.reload(true);
  setTimeout(() => {
    engine.onScriptError = null;
    if (!saved) setMsg('✗ Could not save - please try again', 'ed-err');
    else if (collected.length) setMsg(collected.at(-1), 'ed-err');
    else setMsg(`✓ Saved - ${kept.filter((s) => s.enabled).length} script(s) running`, 'ed-ok');
  }, 600);
}

function codeKeys(e) {
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) {
    e.preventDefault();
    E.scCode.setRangeText('  ', E.scCode.selectionStart, E.scCode.selectionEnd, 'end');
  } else if (e.key.toLowerCase() === 's' && e.ctrlKey && !e.altKey) {
    e.preventDefault();
    save();
  }
}

export function wireScriptsEditor(engine) {
  ed.engine = engine;
  E.scNewVesk.addEventListener('click', () => add(NEW_VESK));
  E.scNewJs.addEventListener('click', () => add(NEW_JS));
  E.scDelete.addEventListener('click', remove);
  E.scImport.addEventListener('click', () => E.scFile.click());
  E.scFile.addEventListener('change', importFile);
  E.scExport.addEventListener('click', exportFile);
  E.scSave.addEventListener('click', save);
  E.scCode.addEventListener('keydown', codeKeys);
  E.scLang.addEventListener('change', () => {
    stash();
    drawHelp();
    drawList();
  });
  E.scEnabled.addEventListener('change', () => {
    stash();
    drawList();
  });
  E.scName.addEventListener('input', () => {
    stash();
    const row = E.scList.children[ed.sel];
    if (row?.classList.contains('sc-item')) row.querySelector('.sc-iname').textContent = current().name;
  });
}
