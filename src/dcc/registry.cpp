// The table of DCC records: ids, states, throttled events, offer expiry, clearing.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "config/store.h"
#include "dcc/dcc.h"
#include "dcc/negotiate.h"
#include "events/events.h"
#include "events/hub.h"
#include "irc/conn.h"
#include "base/case_map.h"
#include "net/abort_socket.h"

namespace vesk::dcc {

namespace {
// Non-forced emits of one record go out at most once per this gap; the ones in between are
// dropped, not delayed.
constexpr auto kEmitGap = std::chrono::milliseconds(250);
}

// The states a record does not leave: dccSetState releases its socket and listener on them, and
// clear removes only records in them.
bool isFinal(const std::string& s) {
  return s == "done" || s == "failed" || s == "cancelled" || s == "declined" || s == "expired";
}

Registry::Registry(DccEnv e) : env(std::move(e)) {}

std::filesystem::path Registry::dataDir() const { return env.store.dataDir(); }

nlohmann::json info(DCC& d) {
  events::TransferRecord t;
  std::lock_guard lk(d.mu);
  t.id = d.ID;
  t.kind = d.Kind;
  t.cid = d.CID;
  t.nick = d.Nick;
  t.file = d.File;
  t.path = d.Path;
  t.size = d.Size;
  t.done = d.Done;
  t.incoming = d.Incoming;
  t.state = d.State;
  t.err = d.Err;
  t.speed = static_cast<int64_t>(d.speed);
  t.passive = d.Passive;
  t.started = std::chrono::duration_cast<std::chrono::milliseconds>(d.Started.time_since_epoch()).count();
  t.danger = isDangerous(d.File);
  return events::transferRecord(t);
}

// Takes the registry lock before the record's lock, the order dccFindToken, dccPendingOffers and
// clear also use. Ids run d1, d2, ... from seq; a start time set beforehand is kept. The forced
// emit comes after both locks are released.
DccPtr Registry::dccNew(DccPtr d) {
  {
    std::lock_guard lk(mu);
    d->ID = "d" + std::to_string(++seq);
    std::lock_guard dl(d->mu);
    if (d->Started == std::chrono::system_clock::time_point{}) {
      d->Started = std::chrono::system_clock::now();
      d->startedAt = Clock::now();
    }
    items[d->ID] = d;
  }
  dccEmit(d, true);
  return d;
}

DccPtr Registry::dccGet(const std::string& id) {
  std::lock_guard lk(mu);
  auto it = items.find(id);
  return it == items.end() ? nullptr : it->second;
}

// Copies the pointers under the registry lock and builds each snapshot after releasing it, so info
// takes each record's lock without the registry lock held.
nlohmann::json Registry::dccList() {
  std::vector<DccPtr> all;
  {
    std::lock_guard lk(mu);
    for (const auto& [id, d] : items) all.push_back(d);
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& d : all) out.push_back(info(*d));
  return out;
}

void Registry::dccEmit(const DccPtr& d, bool force) {
  {
    std::lock_guard lk(d->mu);
    const auto now = Clock::now();
    // A progress emit 100 ms after the last one is dropped; force, used for new records and state
    // changes, always goes out.
    if (!force && now - d->lastEmit < kEmitGap) return;
    d->lastEmit = now;
  }
  env.hub.emit(events::dcc(info(*d)));
}

void Registry::dccSetState(const DccPtr& d, const std::string& state, const std::string& err) {
  std::shared_ptr<tcp::socket> nc;
  std::shared_ptr<tcp::acceptor> ln;
  {
    std::lock_guard lk(d->mu);
    d->State = state;
    d->Err = err;
    // Bumping gen voids every timer scheduled through later before this change, final or not: an
    // expiry set at gen 0 does nothing once accepting has moved the record on.
    ++d->gen;
    if (isFinal(state)) {
      d->Ended = std::chrono::system_clock::now();
      // Moved out under the lock so they are closed after it is released, and the record keeps
      // neither.
      nc = std::move(d->nc);
      ln = std::move(d->ln);
    }
  }
  // Closing wakes whatever waits on them; that task then sees the final state and ends quietly.
  if (nc) net::abortSocket(*nc);
  if (ln) net::abortSocket(*ln);
  dccEmit(d, true);
}

void Registry::dccLine(const DccPtr& d, LineKind kind, const std::string& text) {
  auto c = env.conn(d->CID);
  if (!c) return;
  c->aline(kind, text);
}

DccPtr Registry::dccFindToken(const std::string& cid, const std::string& nick, const std::string& token,
                              const std::string& kind) {
  const std::string who = lower(nick);
  std::lock_guard lk(mu);
  for (const auto& [id, d] : items) {
    // Only our own outgoing records qualify, matched by connection, kind and case-folded nick;
    // below, the record must also be passive, waiting, and hold this token.
    if (d->CID != cid || d->Incoming || d->Kind != kind || lower(d->Nick) != who) continue;
    std::lock_guard dl(d->mu);
    if (d->Passive && d->Token == token && d->State == "waiting") return d;
  }
  return nullptr;
}

// Returns {offers from this nick on this connection, incoming offers on every connection}; only
// records still in the offer state count, so answered or expired ones free room again.
std::pair<size_t, size_t> Registry::dccPendingOffers(const std::string& cid, const std::string& nick) {
  const std::string who = lower(nick);
  size_t fromNick = 0, all = 0;
  std::lock_guard lk(mu);
  for (const auto& [id, d] : items) {
    if (!d->Incoming) continue;
    std::lock_guard dl(d->mu);
    if (d->State != "offer") continue;
    ++all;
    if (d->CID == cid && lower(d->Nick) == who) ++fromNick;
  }
  return {fromNick, all};
}

void Registry::dccExpireLater(const DccPtr& d) {
  later(d, env.timings.offerExpiry, [this](const DccPtr& rec) {
    std::string state;
    {
      std::lock_guard lk(rec->mu);
      state = rec->State;
    }
    // The state is read under the lock and dccSetState is called after it is released, since
    // dccSetState takes rec->mu itself.
    if (state == "offer") dccSetState(rec, "expired", "Not accepted in time");
  });
}

void Registry::clear() {
  {
    std::lock_guard lk(mu);
    // Running records stay. dccList takes mu itself, so it runs after this block.
    std::erase_if(items, [](const auto& kv) {
      std::lock_guard dl(kv.second->mu);
      return isFinal(kv.second->State);
    });
  }
  env.hub.emit(events::dccAll(dccList()));
}

void Registry::later(const DccPtr& d, std::chrono::milliseconds delay, std::function<void(const DccPtr&)> fn) {
  uint64_t gen;
  {
    std::lock_guard lk(d->mu);
    gen = d->gen;
  }
  auto timer = std::make_shared<asio::steady_timer>(env.io, delay);
  // The handler keeps the timer alive and holds the record only weakly, so a pending timer never
  // keeps a record alive; fn is skipped on a timer error, a freed record or a changed gen.
  timer->async_wait([timer, weak = std::weak_ptr<DCC>(d), gen, fn = std::move(fn)](error_code ec) {
    if (ec) return;
    auto rec = weak.lock();
    if (!rec) return;
    {
      std::lock_guard lk(rec->mu);
      if (rec->gen != gen) return;
    }
    try {
      fn(rec);
    } catch (...) {
      // Nothing on the DCC side may end the process.
    }
  });
}

// Runs fn later on env.io, after the caller's stack has unwound; negotiate's offerFile uses it to
// accept an offer after onDCC returns.
void Registry::post(std::function<void()> fn) {
  asio::post(env.io, [fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      // Nothing on the DCC side may end the process.
    }
  });
}

}  // namespace vesk::dcc
