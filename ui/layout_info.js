// The support line of Help › Layout info. No DOM here: the caller measures the page.

// The browser's own token with its version ("Chrome/120.0.0.0"); the whole text when there is none.
export function browserToken(ua) {
  const all = [...String(ua).matchAll(/(?:Edg|Chrome)\/[\w.]+/g)];
  return all.length ? all[all.length - 1][0] : String(ua);
}

const px = (n) => Math.round(Number(n) || 0);

// m: {version, width, height, dpr, showTree, tree: {x, w}, nicks: {x, w}, treeRight, treeWidth, nickWidth, ua}
export function supportText(m) {
  return (
    `Vesk ${m.version} layout: window ${m.width}x${m.height} (zoom ${m.dpr}) | ` +
    `list ${m.showTree === false ? 'HIDDEN' : 'shown'} at x=${px(m.tree.x)} w=${px(m.tree.w)} | ` +
    `userlist x=${px(m.nicks.x)} w=${px(m.nicks.w)} | right=${m.treeRight !== false} ` +
    `saved=${m.treeWidth}/${m.nickWidth} | ${browserToken(m.ua)}`
  );
}
