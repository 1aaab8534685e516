// The page's elements by name: every id a module reaches is in this table, so the markup and
// the code meet in one place. `E.input` is looked up when read (dialogs are built late).
const IDS = {
  attachbtn: 'attachbtn',
  center: 'center',
  colorbtn: 'colorbtn',
  ctx: 'ctx',
  dccpick: 'dccpick',
  dlgAbout: 'dlg-about',
  dlgMentions: 'dlg-mentions',
  dlgPrompt: 'dlg-prompt',
  dlgServers: 'dlg-servers',
  dlgTransfers: 'dlg-transfers',
  dlgUpload: 'dlg-upload',
  dropzone: 'dropzone',
  emoji: 'emoji',
  emojibtn: 'emojibtn',
  filepick: 'filepick',
  hdrstatus: 'hdrstatus',
  input: 'input',
  inputbar: 'inputbar',
  jumpbtn: 'jumpbtn',
  lines: 'lines',
  log: 'log',
  logwrap: 'logwrap',
  mefoot: 'mefoot',
  mentionsClear: 'mentions-clear',
  nickcount: 'nickcount',
  nickfilter: 'nickfilter',
  nicklist: 'nicklist',
  nickmode: 'nickmode',
  nicks: 'nicks',
  overlay: 'overlay',
  palette: 'palette',
  promptInput: 'prompt-input',
  promptLabel: 'prompt-label',
  promptOk: 'prompt-ok',
  promptTitle: 'prompt-title',
  search: 'search',
  searchClose: 'search-close',
  searchCount: 'search-count',
  searchbar: 'searchbar',
  splitNick: 'split-nick',
  splitTree: 'split-tree',
  stConn: 'st-conn',
  stDot: 'st-dot',
  stExtra: 'st-extra',
  stLag: 'st-lag',
  stLagv: 'st-lagv',
  switchbar: 'switchbar',
  toasts: 'toasts',
  topic: 'topic',
  tree: 'tree',
  treeadd: 'treeadd',
  treelist: 'treelist',
  treetab: 'treetab',
  typing: 'typing',
  typingtext: 'typingtext',
  upList: 'up-list',
  upMsg: 'up-msg',
  upNote: 'up-note',
  upSend: 'up-send',
  upWhere: 'up-where',
  xferClear: 'xfer-clear',
  xferFolder: 'xfer-folder',
  xferList: 'xfer-list',
  xferPassive: 'xfer-passive',
};

export const E = {};
for (const [name, id] of Object.entries(IDS)) {
  Object.defineProperty(E, name, { get: () => document.getElementById(id), enumerable: true });
}

// For tests and checks: the ids the table names.
export const elementIds = () => Object.values(IDS);

// The element of an id the table names; null for any other id, so every id a module reaches
// stays in the table.
export const byId = (id) => (Object.values(IDS).includes(id) ? document.getElementById(id) : null);
