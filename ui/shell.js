// The page around the log: full redraws, settings applied to the layout, the side panels' widths
// and splitters, the footer height, and the wiring of the views around the log.
import { S, settings } from './state.js';
import { show } from './dom.js';
import { E } from './elements.js';
import { on } from './bus.js';
import { themeFor } from './themes.js';
import { syncTheme, saveSettings, storeSettings } from './changes.js';
import { renderLog } from './chat_view.js';
import { renderTopic, renderStatus, renderTitle, queueTitle, updateNickVisibility, wireNav } from './nav.js';
import { renderTree, renderSwitchbar, markActive, wireTree } from './tree.js';
import { renderNicks, wireNicks } from './nicklist.js';
import { wireTyping } from './typing.js';
import { wireSendWait } from './send_wait.js';
import { wireMentions } from './mentions.js';
import { wireAlerts } from './alerts.js';
import { wireMenu } from './ctx_menu.js';

// Everything that shows the active window, drawn afresh.
export function renderAll() {
  renderTree();
  renderSwitchbar();
  renderTopic();
  renderLog();
  renderNicks();
  renderStatus();
  renderTitle();
  updateNickVisibility();
}

// A switch redraws what shows the active window; the tree changes in two entries, and the title
// waits for the frame to be painted.
function renderSwitch() {
  markActive();
  renderTopic();
  renderLog();
  updateNickVisibility();
  renderNicks();
  renderStatus();
  queueTitle();
}

export function applySettings() {
  syncTheme(); // for scripts that change S.cfg and call this
  const s = settings();
  const theme = themeFor(s.theme);
  const body = document.body;
  body.className = 'theme-' + theme.id;
  body.classList.toggle('hide-jp', s.showJoinPart === false);
  body.classList.toggle('tree-right', s.treeRight !== false);
  body.classList.toggle('tree-off', s.showTree === false);
  body.classList.toggle('no-topic', s.showTopic !== true);
  const font = typeof s.fontFamily === 'string' && s.fontFamily ? s.fontFamily : 'Consolas';
  body.style.setProperty('--chat-font', `${JSON.stringify(font)}, Consolas, "Courier New", monospace`);
  body.style.setProperty('--chat-size', (Number(s.fontSize) > 0 ? Number(s.fontSize) : 14) + 'px');
  if (typeof s.hlColor === 'string' && s.hlColor) body.style.setProperty('--hl-fg', s.hlColor);
  else body.style.removeProperty('--hl-fg');
  show(E.tree, s.showTree !== false);
  show(E.splitTree, s.showTree !== false);
  show(E.switchbar, false);
  for (const item of document.querySelectorAll('[data-setting]')) item.classList.toggle('checked', s[item.dataset.setting] !== false);
  fitPanels();
  updateNickVisibility();
}

export function fitPanels() {
  const s = settings();
  const cap = Math.max(120, Math.floor(0.3 * window.innerWidth));
  const tree = s.treeWidth >= 54 ? Math.min(s.treeWidth, cap) : Math.min(190, cap);
  const nicks = s.nickWidth >= 110 ? Math.min(s.nickWidth, cap) : Math.min(170, cap);
  E.tree.style.width = tree + 'px';
  E.nicks.style.width = nicks + 'px';
}

// Dragging a splitter resizes its panel; the width is stored on release.
function wireSplitter(split, panel, setting, min) {
  split.addEventListener('pointerdown', (e) => {
    const start = panel.getBoundingClientRect().width;
    const x0 = e.clientX;
    // The panel lies right of its splitter for the nick list, and for the tree when it sits right.
    const sign = panel === E.nicks || document.body.classList.contains('tree-right') ? -1 : 1;
    let width = Math.round(start);
    split.setPointerCapture(e.pointerId);
    split.classList.add('dragging');
    const move = (m) => {
      width = Math.round(Math.min(420, Math.max(min, start + sign * (m.clientX - x0))));
      panel.style.width = width + 'px';
    };
    const up = () => {
      split.removeEventListener('pointermove', move);
      split.removeEventListener('pointerup', up);
      split.classList.remove('dragging');
      if (width !== settings()[setting]) storeSettings({ [setting]: width });
    };
    split.addEventListener('pointermove', move);
    split.addEventListener('pointerup', up);
  });
}

export function wireShell() {
  wireSplitter(E.splitTree, E.tree, 'treeWidth', 54);
  wireSplitter(E.splitNick, E.nicks, 'nickWidth', 110);
  const bar = E.inputbar;
  const footH = () => document.body.style.setProperty('--foot-h', bar.offsetHeight + 'px');
  new ResizeObserver(footH).observe(bar);
  window.addEventListener('resize', () => {
    footH();
    if (S.cfg) fitPanels();
  });
  E.treetab.addEventListener('click', () => saveSettings({ showTree: true }));
  wireNav();
  wireTree();
  wireNicks();
  wireTyping();
  wireSendWait();
  wireMentions();
  wireAlerts();
  wireMenu();
  on('snapshot', () => {
    applySettings();
    renderAll();
  });
  on('active', () => {
    renderSwitch();
    if (document.activeElement !== E.input) E.input.focus();
  });
  on('settings', applySettings);
}
