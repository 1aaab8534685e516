#pragma once
// The generator's side of one IRC connection: it acts as a small server for the client under
// measurement.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/net.h"

namespace bench {

inline constexpr const char* kServerName = "bench.irc";

class IrcPeer {
 public:
  explicit IrcPeer(int fd) : fd_(fd), reader_(fd) {}
  ~IrcPeer();
  IrcPeer(const IrcPeer&) = delete;
  IrcPeer& operator=(const IrcPeer&) = delete;

  // Answers the client's registration as a small server would (no capabilities offered) and
  // starts answering its PINGs; returns the client's nick, empty on failure.
  std::string registerClient(std::chrono::milliseconds timeout);
  // Joins the client to `chan` with the given members besides itself.
  void join(const std::string& chan, const std::vector<std::string>& members);
  // Sends PING and waits for the answer: the client has handled everything sent before.
  bool sync(std::chrono::milliseconds timeout);
  bool send(std::string_view bytes);  // whole lines; never interleaved with another send
  const std::string& nick() const { return nick_; }

 private:
  void answer();
  int fd_;
  LineReader reader_;
  std::string nick_;
  std::mutex wmu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> pongs_;
  int syncs_ = 0;
  bool closed_ = false;
  std::thread answerer_;
};

// Member nicks m<c>_<i> for channel number c.
std::vector<std::string> memberNicks(int chan, int count);

}  // namespace bench
