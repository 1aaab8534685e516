// The user's own typing signal to others: "active" while typing (again after 3 s of typing),
// "paused" after 5 s without a change, "done" when the box is cleared or the window changes.
// Pure: clock, timers and the request are handed in, so the rules are tested without a page.
export const ACTIVE_REPEAT_MS = 3000;
export const PAUSE_AFTER_MS = 5000;

// deps: {post(target, state), now(), setTimer(fn, ms), clearTimer(id), enabled()}
export function createTypingSignal(deps) {
  let target = null; // {cid, key} while a signal runs
  let lastActive = 0;
  let timer = null;

  const clear = () => {
    if (timer !== null) deps.clearTimer(timer);
    timer = null;
  };

  function stop(state) {
    clear();
    if (!target) return;
    if (deps.enabled()) deps.post(target, state);
    lastActive = 0;
    if (state === 'done') target = null;
  }

  // Every change of the box. `to` is the active chat window ({cid, key}) or null.
  function input(text, to) {
    if (!deps.enabled()) return;
    if (!text.trim() || text.startsWith('/')) {
      stop('done');
      return;
    }
    if (!to) return;
    if (target && (target.cid !== to.cid || target.key !== to.key)) stop('done');
    const now = deps.now();
    if (!target || !lastActive || now - lastActive > ACTIVE_REPEAT_MS) {
      deps.post(to, 'active');
      lastActive = now;
    }
    target = { cid: to.cid, key: to.key };
    clear();
    timer = deps.setTimer(() => {
      timer = null;
      stop('paused');
    }, PAUSE_AFTER_MS);
  }

  // The text was sent: the message itself ends the typing, so no signal goes out.
  function forget() {
    clear();
    target = null;
    lastActive = 0;
  }

  // running: a target is set (also while paused); typing: an "active" went out and no pause since.
  return { input, stop, forget, running: () => !!target, typing: () => !!target && lastActive > 0 };
}
