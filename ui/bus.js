// The page's event bus: state changes are announced here and views, dialogs and scripts
// subscribe, so no module has to call into another module's renderer.
const subs = new Map();

// Subscribe to `type`; returns the function that unsubscribes.
export function on(type, fn) {
  let list = subs.get(type);
  if (!list) subs.set(type, (list = []));
  list.push(fn);
  return () => {
    const i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
}

// Calls every subscriber in subscription order; one that throws does not stop the others.
export function emit(type, detail) {
  const list = subs.get(type);
  if (!list) return;
  for (const fn of list.slice()) {
    try {
      fn(detail);
    } catch (e) {
      console.error(`bus: ${type} subscriber failed`, e);
    }
  }
}
