// Where a line the user sends goes: a page command, a script's command, a server line that
// connects, or the process (which runs slash commands and sends text to the active window).
import { S, activeConn } from './state.js';
import { api } from './api.js';
import { localCommand } from './local_commands.js';
import { isServerLine, parseServerLine } from './server_line.js';
import { openPage, notice } from './page_actions.js';

// Scripts' commands, once the engine offers them.
const scriptCommand = (text, cid, key) => typeof window.Scripts?.tryCommand === 'function' && !!window.Scripts.tryCommand(text, cid, key);

async function connectFromLine(text) {
  const net = parseServerLine(text);
  if (!net) return;
  if (net.error) return notice(net.error);
  const r = await api('connect', { net });
  if (r.error) notice(r.error);
}

export function sendInput(text) {
  text = String(text ?? '');
  const oneLine = !text.includes('\n');
  if (oneLine && localCommand(text)) return;
  if (S.active && oneLine && text.startsWith('/') && scriptCommand(text.trim(), S.active.cid, S.active.key)) return;
  if (!activeConn()) {
    if (isServerLine(text)) connectFromLine(text);
    else openPage('servers');
    return;
  }
  api('input', { cid: S.active.cid, key: S.active.key, text });
}
