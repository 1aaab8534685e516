// The Options dialog: one tab per group of settings, drawn from the table below; OK merges the
// form into the settings and stores the whole configuration.
import { S, settings } from './state.js';
import { api } from './api.js';
import { E } from './elements.js';
import { el } from './dom.js';
import { openDialog, closeDialogs } from './dialogs.js';
import { saveSettings } from './changes.js';
import { registerOpener } from './page_actions.js';
import { askNotifyPermission } from './notify_permission.js';
import { themeChoices, fontChoices, soundChoices, fillSelect, wireSoundTest } from './option_lists.js';
import { formRows, fillForm, readForm } from './form_view.js';
import { formSettings, mergeOptions, probeText } from './options_rules.js';

function button(text, onClick, attrs = {}) {
  const b = el('button', null, text);
  b.type = 'button';
  for (const [k, v] of Object.entries(attrs)) b.setAttribute(k, v);
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

const refs = {};

function soundTestButton() {
  refs.soundTest = button('▶ Test');
  return refs.soundTest;
}

function sharingTest() {
  const box = el('div', 'frow');
  refs.probe = el('span', 'fresult');
  box.append(
    button('Test server', async () => {
      refs.probe.textContent = 'Testing…';
      const url = refs.form.elements.uploadUrl.value;
      refs.probe.textContent = probeText(await api('uploadtest', { url }));
    }),
    refs.probe,
  );
  return box;
}

function dataFolder() {
  const box = el('div', 'frow');
  refs.dataDir = el('code', 'fpath');
  const line = el('div', 'fline');
  line.append(refs.dataDir, button('Open logs folder', null, { 'data-act': 'logs' }));
  box.append(el('label', null, 'Data folder (settings and chat logs)'), line);
  return box;
}

const TABS = [
  ['Identity', [
    { t: 'text', name: 'nick', label: 'Nickname' },
    { t: 'text', name: 'altNick', label: 'Alternative nick' },
    { t: 'text', name: 'username', label: 'Username (ident)' },
    { t: 'text', name: 'realname', label: 'Real name' },
    { t: 'check', name: 'autoReconnect', label: 'Reconnect automatically when disconnected' },
    { t: 'check', name: 'edgeWindow', label: 'Open Vesk in an Edge window instead of its own window (takes effect next time you start Vesk)' },
    { t: 'check', name: 'newServerWindow', label: 'Connect each server in a new window (so you can be on several servers at once)' },
  ]],
  ['Display', [
    { t: 'select', name: 'theme', label: 'Theme', choices: themeChoices },
    { t: 'select', name: 'fontFamily', label: 'Font', choices: fontChoices },
    { t: 'number', name: 'fontSize', label: 'Text size', min: 9, max: 32 },
    { t: 'check', name: 'timestamps', label: 'Show timestamps' },
    { t: 'check', name: 'showJoinPart', label: 'Show joins, parts and quits' },
    { t: 'check', name: 'nickColors', label: 'Coloured nicknames' },
    { t: 'check', name: 'showTree', label: 'Show the server & channel list' },
    { t: 'check', name: 'showTopic', label: 'Show the topic bar above the chat' },
    { t: 'check', name: 'showNicklist', label: 'Show nicklist' },
    { t: 'check', name: 'nickAvatars', label: 'Nicklist with avatars and role icons (untick for a compact list)' },
    { t: 'check', name: 'treeRight', label: 'Treebar on the right, next to the nicklist' },
    { t: 'check', name: 'showImages', label: 'Show image and YouTube previews in chat' },
  ]],
  ['Messages', [
    { t: 'text', name: 'quitMsg', label: 'Quit message' },
    { t: 'text', name: 'partMsg', label: 'Part message' },
    { t: 'text', name: 'awayMsg', label: 'Away message' },
  ]],
  ['Alerts', [
    { t: 'check', name: 'notify', label: 'Desktop notification when someone says my nick or sends a private message' },
    { t: 'check', name: 'sounds', label: 'Play a sound' },
    { t: 'check', name: 'showTyping', label: 'Show when others are typing' },
    { t: 'check', name: 'sendTyping', label: "Let others see when I'm typing" },
    { t: 'select', name: 'sound', label: 'Sound', choices: soundChoices, after: soundTestButton },
    { t: 'range', name: 'soundVolume', label: 'Volume', min: 0, max: 100, step: 5 },
    { t: 'group', label: 'Nick highlights' },
    { t: 'color', name: 'hlColor', label: 'Colour' },
    { t: 'text', name: 'highlights', label: 'Words that highlight a message (comma separated)' },
    { t: 'area', name: 'hlNicks', label: 'Always highlight messages from these nicks (one per line, * wildcards allowed)', rows: 3 },
    { t: 'note', text: 'Your own nick always highlights. Highlighted messages are written in this text colour, play the sound and show in Mentions (Ctrl+M).' },
  ]],
  ['Aliases', [
    { t: 'note', text: 'One alias per line: name = command. Several commands are separated by "|". In the command, $1 $2 … are the words typed after the alias, $1- is everything from the first word on, and $chan, $me, $network, $time and $date are the channel, your nick, the network, the time and the date. Type /name to use it.' },
    { t: 'area', name: 'aliases', label: 'Aliases', ph: 'hi = /me says hi to $1-', rows: 10 },
  ]],
  ['Friends', [
    { t: 'note', text: 'Vesk tells you when these people come online, and shows them under each server in the treebar.' },
    { t: 'area', name: 'notifyList', label: 'Friends (one nick per line)', rows: 10 },
  ]],
  ['File sharing', [
    { t: 'note', text: 'Files you share are uploaded to the sharing server below and posted in the chat as a link. Anyone with the link can download a file until the server deletes it. The standard server is shared by every Vesk install under one common key: to keep your files on a server of your own, set up the upload script from Vesk\'s server folder and enter its address and key here.' },
    { t: 'text', name: 'uploadUrl', label: 'Upload address (the sharing server’s upload script)', ph: 'https://example.org/Vesk-files/upload.php' },
    { t: 'password', name: 'uploadKey', label: 'Upload key (sent with every file)' },
    { t: 'custom', build: sharingTest },
  ]],
  ['DCC & CTCP', [
    { t: 'note', text: 'DCC sends files and opens chats directly between you and another person, without the IRC server in between.' },
    { t: 'text', name: 'dccDir', label: 'Save received files in', ph: 'Downloads\\Vesk (default)', after: () => button('Open folder', () => api('dccfolder')) },
    { t: 'check', name: 'dccPassive', label: "Use passive DCC (best if you're behind a home router - the other person connects to you the other way round)" },
    { t: 'check', name: 'dccAutoFriends', label: 'Accept files from my friends automatically (never for programs like .exe)' },
    { t: 'text', name: 'dccPorts', label: 'Ports to use', ph: '5000-5050' },
    { t: 'text', name: 'dccIP', label: 'My internet address (empty = find it automatically)', ph: 'auto' },
    { t: 'group', label: 'CTCP replies' },
    { t: 'text', name: 'ctcpFinger', label: 'FINGER reply', ph: '(your real name)' },
    { t: 'text', name: 'ctcpUserinfo', label: 'USERINFO reply', ph: '(your real name)' },
    { t: 'note', text: 'Vesk also answers VERSION, PING, TIME, CLIENTINFO and SOURCE automatically.' },
  ]],
  ['Logging & Ignore', [
    { t: 'check', name: 'logging', label: 'Log all chats to text files' },
    { t: 'custom', build: dataFolder },
    { t: 'area', name: 'ignores', label: 'Ignore list (one nick or nick!user@host mask per line)', rows: 8 },
  ]],
];

// Tab names as actions and commands use them.
export const OPTION_TABS = TABS.map(([name]) => name);

function build() {
  const body = E.dlgOptions.querySelector('.dbody');
  const tabs = el('div', 'tabs');
  tabs.setAttribute('role', 'tablist');
  const form = el('form', 'oform');
  form.autocomplete = 'off';
  form.addEventListener('submit', (e) => e.preventDefault());
  refs.form = form;
  refs.tabs = new Map();
  for (const [name, rows] of TABS) {
    const tab = button(name, () => showTab(name));
    tab.setAttribute('role', 'tab');
    const panel = el('div', 'tabpanel');
    panel.dataset.tab = name;
    panel.append(formRows(rows));
    tabs.append(tab);
    form.append(panel);
    refs.tabs.set(name, { tab, panel });
  }
  body.replaceChildren(tabs, form);
  fillSelect(form.elements.theme, themeChoices());
  fillSelect(form.elements.fontFamily, fontChoices());
  fillSelect(form.elements.sound, soundChoices());
  wireSoundTest(form.elements.sound, form.elements.soundVolume, refs.soundTest);
}

function showTab(name) {
  for (const [n, { tab, panel }] of refs.tabs) {
    tab.classList.toggle('on', n === name);
    tab.setAttribute('aria-selected', String(n === name));
    panel.classList.toggle('hidden', n !== name);
  }
}

export function openOptions(tab) {
  if (!S.cfg) return;
  if (!refs.form) build();
  fillForm(refs.form, formSettings(settings()));
  refs.dataDir.textContent = S.dataDir || '(unknown)';
  refs.probe.textContent = '';
  const name = refs.tabs.has(tab) ? tab : 'Identity';
  showTab(name);
  openDialog(E.dlgOptions);
  refs.tabs.get(name).tab.focus();
}

function ok() {
  if (!S.cfg || !refs.form) return closeDialogs();
  saveSettings(mergeOptions(settings(), readForm(refs.form))); // the views redraw on 'settings'
  closeDialogs();
  askNotifyPermission();
}

export function wireOptions() {
  E.optOk.addEventListener('click', ok);
  registerOpener('options', (tab) => openOptions(typeof tab === 'string' ? tab : 'Identity'));
}
