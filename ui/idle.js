// Work no one waits to see (telling the process about a switch, the window's title) runs once the
// main thread is idle after the frame that shows the change, and at most `ms` later.
export function whenIdle(fn, ms = 200) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(fn, { timeout: ms });
  else setTimeout(fn, 0);
}
