// The nick list's order kept between changes of one channel: the natural comparison of names is
// costly (a big channel's sort took most of a second), so the names seen before keep their place
// and only newcomers are compared, each placed by binary search. Gives what sortUsers gives.
import { rankOf, naturalCompare } from './nick_rules.js';

export class NameOrder {
  constructor() {
    this.names = []; // every name seen, in natural order (names that left stay until a rebuild)
    this.pos = new Map(); // name -> a number that grows along `names`
  }

  rebuild(names) {
    this.names = names.sort(naturalCompare);
    this.renumber();
  }

  // Numbers the names afresh, in the order they are in.
  renumber() {
    this.pos.clear();
    this.names.forEach((n, k) => this.pos.set(n, k));
  }

  // Takes in names not seen before, each placed by binary search and given a number between its
  // neighbours'; everything is sorted afresh when many are new or departed names pile up.
  learn(users) {
    const fresh = [];
    for (const u of users) if (!this.pos.has(u[0])) fresh.push(u[0]);
    if (!fresh.length) return;
    const names = this.names;
    if (fresh.length > 64 + names.length / 8 || names.length > 2 * users.length + 1000) {
      this.rebuild([...new Set(users.map((u) => u[0]))]);
      return;
    }
    for (const name of new Set(fresh)) this.add(name);
  }

  // Places one name not seen before.
  add(name) {
    if (this.pos.has(name)) return;
    const names = this.names;
    let lo = 0;
    let hi = names.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (naturalCompare(names[mid], name) <= 0) lo = mid + 1;
      else hi = mid;
    }
    const before = lo > 0 ? this.pos.get(names[lo - 1]) : -1;
    const after = lo < names.length ? this.pos.get(names[lo]) : before + 2;
    const at = (before + after) / 2;
    names.splice(lo, 0, name);
    if (!(at > before && at < after)) return this.renumber(); // no room left between them
    this.pos.set(name, at);
  }

  // The members in nick-list order: by rank as the prefix string lists them, then by name.
  sort(users, prefix) {
    this.learn(users);
    const p = typeof prefix === 'string' && prefix ? prefix : '~&@%+';
    const rankPos = (u) => {
      const r = rankOf(u);
      const i = p.indexOf(r);
      return !r ? p.length + 1 : i < 0 ? p.length : i;
    };
    const keyed = users.map((u) => ({ u, r: rankPos(u), k: this.pos.get(u[0]) }));
    keyed.sort((a, b) => a.r - b.r || a.k - b.k);
    return keyed.map((x) => x.u);
  }
}
