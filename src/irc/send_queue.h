#pragma once
// The outgoing pace of one IRC connection: a short burst, then one line per interval (a token
// bucket). Protocol replies go before every waiting line; the user's lines keep their order.
// Pure: the caller passes the time and writes what take() hands back.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace vesk::irc {

// Debian's InspIRCd default class processes one line per second and holds up to 10 lines of
// penalty (then the rest waits in an 8 KiB receive queue); 5 at once, then one per 2 s stays
// well inside both.
struct Pace {
  size_t burst = 5;
  std::chrono::milliseconds interval{2000};
};

// What the page shows once a line leaves; `how` None shows nothing.
struct Echo {
  enum class How { None, Msg, Notice, Action } how = How::None;
  std::string target;  // as typed; its window, or the status window, shows the line
  std::string text;
};

struct Outgoing {
  std::string line;
  std::string win = "*";  // key of the window whose waiting count includes this line
  Echo echo;
};

class SendQueue {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SendQueue(Pace pace = {}) : pace_(pace), credit_(pace.burst) {}

  // A protocol reply: leaves before any waiting line, at the next take().
  void urgent(std::string line) { urgent_.push_back(Outgoing{std::move(line), "", {}}); }
  void push(Outgoing o) { waiting_.push_back(std::move(o)); }
  // The next line that may leave at `now`, or none (see nextAt for when to ask again).
  std::optional<Outgoing> take(Clock::time_point now);
  // When a waiting line may leave; nullopt when nothing waits.
  std::optional<Clock::time_point> nextAt(Clock::time_point now);
  // Drops the waiting lines of one window; returns how many.
  size_t cancel(const std::string& win);
  size_t waiting(const std::string& win) const;
  bool empty() const { return urgent_.empty() && waiting_.empty(); }
  // A new connection starts with a full burst and nothing waiting.
  void reset();

 private:
  void refill(Clock::time_point now);

  Pace pace_;
  size_t credit_;
  Clock::time_point since_{};  // when the credit was last brought up to date
  std::deque<Outgoing> urgent_, waiting_;
};

}  // namespace vesk::irc
