// The page's entry: wires the controls, shows the empty state and opens the event stream.
// The script engine (scripts.js) reaches the page only through the globals published here.
import { S, settings, activeConn, activeWin, sortedWins, allWinsOrdered } from './state.js';
import { ircLower } from './names.js';
import { api } from './api.js';
import { stripCodes } from './format.js';
import { formatIRC } from './rich_text.js';
import { nickColor, avatarColor, avatarLetter } from './colors.js';
import { E } from './elements.js';
import { wireLog, renderLog, appendLine, keepBottom } from './chat_view.js';
import { lineMatches, openSearch, closeSearch, wireSearch } from './search.js';
import { openExternal, wireLinks } from './external.js';
import { openViewer } from './line_el.js';
import { wireLogMouse } from './log_mouse.js';
import { wireLogMenu } from './log_menu.js';
import { insertAtCursor, wireInput } from './input.js';
import { sendInput } from './send.js';
import { localCommand } from './local_commands.js';
import { openDialog, closeDialogs, prompt2, promptAsync, wireDialogs } from './dialogs.js';
import { setActive, saveSettings } from './changes.js';
import { renderAll, applySettings, fitPanels, wireShell } from './shell.js';
import { beep, wireSounds } from './sounds.js';
import { wireTitleFlash } from './title_flash.js';
import { startEvents } from './events.js';
import { openTransfers, wireTransfers } from './transfers.js';
import { shareFiles, actionShare, wireSharing } from './sharing.js';
import { wireServers } from './dlg_servers.js';
import { wireOptions } from './dlg_options.js';
import { wireChannel } from './dlg_channel.js';
import { wireChanlist } from './dlg_chanlist.js';
import { wireAbout } from './dlg_about.js';
import { wireHistory } from './dlg_history.js';
import { doAct } from './actions.js';
import { wireMenus } from './menubar.js';
import { wireShortcuts } from './shortcuts.js';
import { wireLoadOlder } from './load_older.js'; // chathistory

Object.assign(window, {
  S, api, settings, activeConn, activeWin, ircLower, stripCodes, formatIRC, nickColor, avatarColor, avatarLetter,
  sortedWins, allWinsOrdered, renderLog, appendLine, keepBottom, lineMatches, openSearch, closeSearch,
  openExternal, openViewer, sendInput, localCommand, insertAtCursor, openDialog, closeDialogs, prompt2, promptAsync, setActive, renderAll,
  applySettings, saveSettings, fitPanels, beep, openTransfers, shareFiles, actionShare, doAct,
});

wireDialogs();
wireLinks();
wireLog();
wireLogMouse();
wireLogMenu();
wireSearch();
wireInput();
wireShell();
wireTransfers();
wireSharing();
wireSounds();
wireTitleFlash();
wireServers();
wireOptions();
wireChannel();
wireChanlist();
wireAbout();
wireHistory();
wireMenus();
wireShortcuts();
wireLoadOlder(); // chathistory
applySettings();
renderAll();
E.input.focus();
startEvents();
