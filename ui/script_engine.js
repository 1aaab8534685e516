// The script engine: loading scripts, the variable store, the primary-page rule, the command
// runner with its nesting and flood limits, error reports, event dispatch and script commands.
// It touches the page only through `deps`, so Node tests run it with a stubbed POST.
import { expand } from './script_lang.js';
import { parseScript } from './script_parse.js';
import { execBlock } from './script_exec.js';
import { baseContext, handlerTakes, words } from './script_dispatch.js';
import { parsePopups, toMenu, runPopup } from './script_popups.js';
import { loadJsScript, jsEvent, jsCommandContext } from './script_js_host.js';

export const MAX_ERRORS = 50;
export const MAX_NESTING = 13;
export const FLOOD_WINDOW_MS = 2000;
export const FLOOD_MAX = 20;
export const FLOOD_REPORT_MS = 10000;
const SAVE_DELAY_MS = 800;
const TICK_MS = 15000;
const STORE_WAIT_MS = 400;
const FLOOD_MESSAGE = 'A script sent too many commands at once - some were skipped.';

// Nothing a script does may put a line break on the wire: every text sent is one line.
const oneLine = (t) => String(t ?? '').replace(/[\r\n]+/g, ' ');

/**
 * deps: post(path, body) -> Promise<answer>; world (conn, conns, active, activeWin, users, lower,
 * strip, vars, now, random, version, scripts, popups); localCommand(text, cid, key); prompt(title,
 * label) -> Promise<text|null>; now() ms; setTimeout/clearTimeout/setInterval/clearInterval;
 * warn(line); notify(title, body); beep(); locks (navigator.locks or undefined).
 */
export function createEngine(deps) {
  const t = {
    setTimeout: deps.setTimeout ?? ((f, ms) => setTimeout(f, ms)),
    clearTimeout: deps.clearTimeout ?? ((id) => clearTimeout(id)),
    setInterval: deps.setInterval ?? ((f, ms) => setInterval(f, ms)),
    clearInterval: deps.clearInterval ?? ((id) => clearInterval(id)),
  };
  const now = deps.now ?? (() => Date.now());
  let store = null; // {vars, js} once kvget answered
  let loadedKey = null;
  let handlers = new Map(); // EVENT -> [handler]
  let aliases = new Map();
  let menus = {};
  let jsHandlers = new Map(); // event -> [{fn, script}]
  let jsCommands = new Map();
  const timers = new Map(); // id -> stop()
  let timerIds = 0;
  let nesting = 0;
  const sends = [];
  let quietUntil = 0;
  let saveTimer = null;
  let waiting = null; // a load held back for the store
  let waitingScripts = null;

  // The page's world, with the store's variables; read through, so its getters stay live.
  const world = Object.assign(Object.create(deps.world), { vars: () => vars() });

  function vars() {
    if (!store) store = { vars: Object.create(null), js: Object.create(null) };
    return store.vars;
  }

  const eng = {
    world,
    errors: [],
    primary: !deps.locks,
    onScriptError: null,
    vars,
    saveSoon,
    run,
    echo,
    report,
    timer: classicTimer,
    jsTimer,
    clearTimer,
    notify: (title, body) => deps.notify?.(title, body),
    beep: () => deps.beep?.(),
    addJsHandler(ev, fn, script) {
      if (!jsHandlers.has(ev)) jsHandlers.set(ev, []);
      jsHandlers.get(ev).push({ fn, script });
    },
    addJsCommand(name, fn, script) {
      jsCommands.set(name, { fn, script });
    },
    jsStore(name) {
      vars();
      if (!Object.hasOwn(store.js, name) || typeof store.js[name] !== 'object' || store.js[name] === null) store.js[name] = {};
      return store.js[name];
    },
    expand: (text, ctx) => expand(text, ctx ?? {}, world),
    parsePopups,
    reload,
    handleEvent,
    tryCommand,
    popupItems,
    runPopup: (command, ctx) => runPopup(command, ctx, popupDeps),
    start,
  };

  const popupDeps = {
    expand: (text, ctx) => expand(text, ctx, world),
    run: (cid, key, text) => run(cid, key, text, 'popup'),
    prompt: (title, label) => deps.prompt(title, label),
  };

  // --- store ---
  function saveSoon() {
    if (saveTimer !== null) t.clearTimeout(saveTimer);
    saveTimer = t.setTimeout(() => {
      saveTimer = null;
      deps.post('kvset', { data: store });
    }, SAVE_DELAY_MS);
  }

  let storeArrived = false;
  async function start() {
    deps.locks?.request?.('vesk-scripts', { mode: 'exclusive' }, () => {
      eng.primary = true;
      return new Promise(() => {}); // held for the page's lifetime
    });
    t.setInterval(() => {
      if (store && Object.keys(store.js).length) deps.post('kvset', { data: store });
    }, TICK_MS);
    const r = await deps.post('kvget', {});
    const data = r && typeof r.data === 'object' && r.data !== null ? r.data : {};
    const v = Object.assign(Object.create(null), typeof data.vars === 'object' && data.vars ? data.vars : {});
    // Variables set before the store arrived win over the stored ones.
    if (store) Object.assign(v, store.vars);
    // Saved JS records win: one touched before they arrived can only be empty or newer-born.
    store = { ...data, vars: v, js: Object.assign(Object.create(null), store?.js, typeof data.js === 'object' && data.js ? data.js : {}) };
    storeArrived = true;
    // A load held back for the store runs now rather than when its wait ends.
    if (waiting !== null) {
      t.clearTimeout(waiting);
      waiting = null;
      load(waitingScripts);
    }
  }

  // --- errors ---
  function report(script, message) {
    const line = `[Script: ${script}] ${message}`;
    eng.errors.push(line);
    if (eng.errors.length > MAX_ERRORS) eng.errors.splice(0, eng.errors.length - MAX_ERRORS);
    deps.warn?.(line);
    const a = world.active();
    const cid = a?.cid || world.conns()[0]?.id;
    if (cid) deps.post('input', { cid, key: '*', text: '/echo \x0304' + oneLine(line) });
    try {
      eng.onScriptError?.(line);
    } catch {
      // the collector's fault is not the script's
    }
  }

  // --- runner ---
  function run(cid, key, text, _script) {
    if (!cid) {
      const a = world.active();
      if (!a) return;
      cid = a.cid;
      if (!key) key = a.key;
    }
    if (nesting >= MAX_NESTING) return;
    nesting++;
    try {
      const line = oneLine(text);
      if (line.startsWith('/') && (deps.localCommand?.(line, cid, key) || tryCommand(line, { cid, key }))) return;
      const at = now();
      while (sends.length && sends[0] <= at - FLOOD_WINDOW_MS) sends.shift();
      sends.push(at);
      if (sends.length > FLOOD_MAX) {
        if (at >= quietUntil) {
          quietUntil = at + FLOOD_REPORT_MS;
          report('flood protection', FLOOD_MESSAGE);
        }
        return;
      }
      deps.post('input', { cid, key: key || '*', text: line });
    } finally {
      nesting--;
    }
  }

  function echo(cid, key, text) {
    if (!cid) cid = world.active()?.cid;
    if (!cid) return;
    deps.post('input', { cid, key: key || '*', text: '/echo ' + oneLine(text) });
  }

  // --- timers ---
  function startTimer(ms, repeat, tick) {
    const id = ++timerIds;
    if (repeat) {
      const h = t.setInterval(tick, ms);
      timers.set(id, () => t.clearInterval(h));
    } else {
      const h = t.setTimeout(() => {
        timers.delete(id);
        tick();
      }, ms);
      timers.set(id, () => t.clearTimeout(h));
    }
    return id;
  }

  function clearTimer(id) {
    timers.get(id)?.();
    timers.delete(id);
  }

  function classicTimer(ms, reps, fn, script) {
    let done = 0;
    const id = startTimer(ms, true, () => {
      done++;
      if (reps > 0 && done >= reps) clearTimer(id);
      try {
        fn();
      } catch (e) {
        report(script, e?.message ?? String(e));
      }
    });
    return id;
  }

  function jsTimer(ms, fn, repeat, script) {
    return startTimer(repeat ? Math.max(100, ms) : Math.max(0, ms), repeat, () => {
      try {
        fn();
      } catch (e) {
        report(script, e?.message ?? String(e));
      }
    });
  }

  // --- loading ---
  function reload(force) {
    const list = world.scripts();
    const scripts = Array.isArray(list) ? list : [];
    // The fields in one order: the process writes them back with its keys sorted.
    const key = JSON.stringify(scripts.map((x) => [x?.name, x?.lang, x?.enabled, x?.code]));
    if (!force && key === loadedKey) return;
    loadedKey = key;
    for (const stop of timers.values()) stop();
    timers.clear();
    handlers = new Map();
    aliases = new Map();
    menus = {};
    jsHandlers = new Map();
    jsCommands = new Map();
    if (waiting !== null) t.clearTimeout(waiting);
    waiting = null;
    if (!storeArrived) {
      waitingScripts = scripts;
      waiting = t.setTimeout(() => {
        waiting = null;
        load(scripts);
      }, STORE_WAIT_MS);
      return;
    }
    load(scripts);
  }

  function load(scripts) {
    for (const s of scripts) {
      if (!s || !s.enabled) continue;
      const script = { ...s, name: String(s.name ?? '') };
      if (script.lang === 'js') {
        loadJsScript(script, eng);
        continue;
      }
      const parsed = parseScript(script.code, script.name);
      for (const msg of parsed.errors) report(script.name, msg);
      for (const h of parsed.handlers) {
        if (!handlers.has(h.event)) handlers.set(h.event, []);
        handlers.get(h.event).push(h);
      }
      for (const [name, alias] of parsed.aliases) aliases.set(name, alias);
      for (const [type, lines] of Object.entries(parsed.menus)) (menus[type] ??= []).push(...lines);
    }
  }

  // --- events ---
  function handleEvent(ev) {
    if (!eng.primary || !ev || typeof ev !== 'object') return;
    const name = String(ev.ev ?? '').toUpperCase();
    const list = handlers.get(name);
    const js = jsHandlers.get(name.toLowerCase());
    if (!list && !js) return;
    const base = baseContext(ev, world);
    if (list) {
      const plain = world.strip(typeof ev.text === 'string' ? ev.text : '');
      for (const h of list) {
        try {
          if (!handlerTakes(h, ev, base, plain, world)) continue;
          execBlock(h.body, { ...base, script: h.script }, eng);
        } catch (e) {
          report(h.script, e?.message ?? String(e));
        }
      }
    }
    if (js) {
      const obj = jsEvent(ev, base, eng);
      for (const { fn, script } of js.slice()) {
        try {
          fn(obj);
        } catch (e) {
          report(script, e?.message ?? String(e));
        }
      }
    }
  }

  // --- script commands ---
  function tryCommand(text, ctxOrCid, maybeKey) {
    const place = typeof ctxOrCid === 'object' && ctxOrCid ? ctxOrCid : { cid: ctxOrCid, key: maybeKey };
    const m = /^\/(\S+)(?:\s+([\s\S]*))?$/.exec(String(text ?? ''));
    if (!m) return false;
    const name = m[1].toLowerCase();
    const args = words(m[2] ?? '');
    const js = jsCommands.get(name);
    if (js) {
      try {
        js.fn(args, jsCommandContext(place.cid, place.key, eng));
      } catch (e) {
        report(js.script, e?.message ?? String(e));
      }
      return true;
    }
    const alias = aliases.get(name);
    if (!alias) return false;
    const c = world.conn(place.cid);
    const w = c?.windows?.get(place.key);
    const wname = w?.name ?? '';
    const ctx = {
      cid: place.cid,
      key: place.key,
      chan: w?.type === 'channel' ? wname : '',
      nick: w?.type === 'query' ? wname : '',
      target: wname,
      me: c?.nick ?? '',
      network: c?.name ?? '',
      address: '',
      newnick: '',
      victim: '',
      args,
      halt: false,
      script: alias.script,
    };
    try {
      execBlock(alias.body, ctx, eng);
    } catch (e) {
      report(alias.script, e?.message ?? String(e));
    }
    return true;
  }

  // --- menus ---
  function popupItems(type, ctx) {
    const texts = world.popups() || {};
    let text = typeof texts[type] === 'string' ? texts[type] : '';
    if (menus[type]?.length) text += '\n' + menus[type].join('\n');
    return toMenu(parsePopups(text), ctx, {
      expand: (s, c) => expand(s, c, world),
      runCommand: (command, c) => runPopup(command, c, popupDeps),
    });
  }

  return eng;
}
