// A channel's members in nick-list order, kept up to date by changes: a join or a part in a
// channel of 20,000 places one member by binary search instead of sorting the whole list again.
// Gives what sortUsers gives.
import { rankOf } from './nick_rules.js';
import { NameOrder } from './name_order.js';

export class MemberList {
  constructor() {
    this.order = new NameOrder();
    this.sorted = null; // null until sorted from a whole list
    this.byNick = new Map();
    this.prefix = '';
  }

  rank(u) {
    const r = rankOf(u);
    const i = this.prefix.indexOf(r);
    return !r ? this.prefix.length + 1 : i < 0 ? this.prefix.length : i;
  }

  // Sorted afresh from a whole list.
  reset(users, prefix) {
    this.prefix = typeof prefix === 'string' && prefix ? prefix : '~&@%+';
    this.sorted = this.order.sort(users, this.prefix);
    this.byNick = new Map(this.sorted.map((u) => [u[0], u]));
    return this.sorted;
  }

  // The first place whose member does not sort before `u`.
  place(u) {
    const s = this.sorted;
    const r = this.rank(u);
    const k = this.order.pos.get(u[0]);
    let lo = 0;
    let hi = s.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const rm = this.rank(s[mid]);
      if (rm < r || (rm === r && this.order.pos.get(s[mid][0]) < k)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  remove(nick) {
    const old = this.byNick.get(nick);
    if (!old) return;
    const i = this.place(old);
    if (this.sorted[i] === old) this.sorted.splice(i, 1);
    else this.sorted.splice(this.sorted.indexOf(old), 1); // not expected; kept correct anyway
    this.byNick.delete(nick);
  }

  // A change: members new or changed, nicks gone.
  apply(add, del) {
    if (!this.sorted) return;
    for (const nick of del) this.remove(nick);
    for (const u of add) {
      if (!Array.isArray(u) || typeof u[0] !== 'string') continue;
      this.remove(u[0]);
      this.order.add(u[0]);
      this.sorted.splice(this.place(u), 0, u);
      this.byNick.set(u[0], u);
    }
  }
}
