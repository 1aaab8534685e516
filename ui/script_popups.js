// Popup menu texts: parsing into a tree, building the entries a menu shows, and running a
// chosen item's command with its "$?=" prompts. No DOM: the prompt, expansion and runner are
// handed in.

// Text -> entries: {sep: true} | {label, command} | {label, sub: [entries]}.
export function parsePopups(text) {
  const root = [];
  const stack = [root];
  for (const raw of String(text ?? '').replace(/\r/g, '').split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith(';')) continue;
    const level = /^\.*/.exec(line)[0].length;
    const entry = line.slice(level);
    while (stack.length > level + 1) stack.pop();
    const at = Math.min(level, stack.length - 1);
    const parent = stack[at];
    if (entry === '-') {
      parent.push({ sep: true });
    } else if (!entry.includes(':')) {
      const sub = [];
      parent.push({ label: entry, sub });
      stack.length = at + 1;
      stack.push(sub);
    } else {
      const colon = entry.indexOf(':');
      parent.push({ label: entry.slice(0, colon).trim(), command: entry.slice(colon + 1).trim() });
    }
  }
  return root;
}

// Tree -> the widget's entries: labels expanded now, each item's action runs its command.
export function toMenu(tree, ctx, { expand, runCommand }) {
  return tree.map((e) => {
    if (e.sep) return { sep: true };
    const label = expand(e.label, ctx);
    if (e.sub) return { label, sub: toMenu(e.sub, ctx, { expand, runCommand }) };
    return { label, action: () => runCommand(e.command, ctx) };
  });
}

const PROMPT = /\$\?="([^"]*)"/g;

// The command's parts at "|", a "|" inside a prompt's question not counting.
function splitCommands(command) {
  const parts = [];
  let from = 0;
  for (let i = 0; i < command.length; i++) {
    if (command.startsWith('$?="', i)) {
      const close = command.indexOf('"', i + 4);
      if (close > 0) i = close;
    } else if (command[i] === '|') {
      parts.push(command.slice(from, i));
      from = i + 1;
    }
  }
  parts.push(command.slice(from));
  return parts.map((p) => p.trim()).filter(Boolean);
}

// Runs an item's command. Every prompt is asked first, in order; a cancelled one runs nothing.
// The command is split at "|" before the answers go in, and each answer is inserted after
// expansion, as plain text: what the user types is never split, expanded or run as a command.
export async function runPopup(command, ctx, { expand, run, prompt }) {
  const parts = splitCommands(String(command ?? ''));
  const answers = [];
  for (const part of parts) {
    for (const m of part.matchAll(PROMPT)) {
      const answer = await prompt('Vesk', expand(m[1], ctx));
      if (answer === null || answer === undefined) return false;
      answers.push(String(answer));
    }
  }
  let next = 0;
  for (const part of parts) {
    const pieces = part.split(PROMPT); // literal, question, literal, question, ...
    let text = '';
    for (let i = 0; i < pieces.length; i++) text += i % 2 ? answers[next++] : expand(pieces[i], ctx);
    run(ctx.cid, ctx.key, part.startsWith('/') ? text : '/' + text);
  }
  return true;
}
