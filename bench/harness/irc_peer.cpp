/*
 * Plays the server side of one IRC connection for the client under measurement. registerClient
 * reads the client's registration, answers with the welcome numerics and starts the answerer
 * thread, which from then on does all reading: it answers PINGs and records PONG tokens under mu_
 * for sync to wait on. All writes go through send under wmu_, so the answerer's replies never
 * split a join or burst. sync only works after registerClient has started the answerer.
 */
#include "harness/irc_peer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

// shutdown ends the answerer's blocked read so the join returns; the descriptor is closed only
// after that.
IrcPeer::~IrcPeer() {
  shutdown(fd_, SHUT_RDWR);
  if (answerer_.joinable()) answerer_.join();
  close(fd_);
}

bool IrcPeer::send(std::string_view bytes) {
  std::lock_guard lk(wmu_);
  return writeAll(fd_, bytes);
}

std::string IrcPeer::registerClient(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // capEnd starts true, so NICK and USER alone complete registration; a CAP LS makes it wait for
  // CAP END as well.
  bool user = false, capEnd = true;
  while (nick_.empty() || !user || !capEnd) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped to at least 1 ms so an expired deadline still makes one more attempt. A time-out or
    // a closed socket gives the empty nick.
    auto line = reader_.next(std::max(left, 1ms));
    if (!line) return {};
    if (line->rfind("CAP LS", 0) == 0) {
      capEnd = false;
      send(std::string(":") + kServerName + " CAP * LS :\r\n");
    } else if (line->rfind("CAP END", 0) == 0) {
      capEnd = true;
    } else if (line->rfind("NICK ", 0) == 0) {
      nick_ = line->substr(5);
      // NICK :vbench and NICK vbench both give vbench.
      if (!nick_.empty() && nick_[0] == ':') nick_.erase(0, 1);
    } else if (line->rfind("USER ", 0) == 0) {
      user = true;
    }
  }
  const std::string s = std::string(":") + kServerName + " ";
  // One send carries 001 to 005 and 422, so the client gets a whole welcome with no MOTD.
  send(s + "001 " + nick_ + " :Welcome to the bench network " + nick_ + "\r\n" + s + "002 " + nick_ +
       " :Your host is " + kServerName + "\r\n" + s + "003 " + nick_ + " :This server was created today\r\n" + s +
       "004 " + nick_ + " " + kServerName + " bench-1 iow biklmnopstv\r\n" + s + "005 " + nick_ +
       " PREFIX=(ov)@+ CHANTYPES=# CHANMODES=b,k,l,imnpst NETWORK=Bench CASEMAPPING=rfc1459 :are supported\r\n" + s +
       "422 " + nick_ + " :MOTD File is missing\r\n");
  // The answerer thread takes over all reads of reader_ from here on.
  answerer_ = std::thread([this] { answer(); });
  return nick_;
}

void IrcPeer::answer() {
  for (;;) {
    // Runs until the connection ends or an hour passes without a line.
    auto line = reader_.next(1h);
    if (!line) break;
    if (line->rfind("PING ", 0) == 0) {
      send(std::string(":") + kServerName + " PONG " + kServerName + " " + line->substr(5) + "\r\n");
    } else if (line->rfind("PONG ", 0) == 0) {
      std::lock_guard lk(mu_);
      // The token is the last word and may keep its leading colon; e.g. PONG bench.irc :sync-3
      // stores :sync-3, and sync looks for both forms.
      pongs_.insert(line->substr(line->rfind(' ') + 1));
      cv_.notify_all();
    }
  }
  std::lock_guard lk(mu_);
  // Set under mu_ so a waiting sync wakes and returns false.
  closed_ = true;
  cv_.notify_all();
}

void IrcPeer::join(const std::string& chan, const std::vector<std::string>& members) {
  const std::string s = std::string(":") + kServerName + " ";
  std::string out = ":" + nick_ + "!bench@127.0.0.1 JOIN " + chan + "\r\n";
  // The client itself leads the first NAMES line as operator, and a new 353 line starts whenever
  // adding a nick would pass 400 characters.
  std::string names = s + "353 " + nick_ + " = " + chan + " :@" + nick_;
  for (const auto& m : members) {
    if (names.size() + m.size() > 400) {
      out += names + "\r\n";
      names = s + "353 " + nick_ + " = " + chan + " :" + m;
    } else {
      names += " " + m;
    }
  }
  out += names + "\r\n" + s + "366 " + nick_ + " " + chan + " :End of /NAMES list.\r\n";
  // JOIN, all NAMES lines and 366 go out in one send.
  send(out);
}

bool IrcPeer::sync(std::chrono::milliseconds timeout) {
  std::string token;
  {
    std::lock_guard lk(mu_);
    // Each call gets its own token: sync-1, sync-2 and so on.
    token = "sync-" + std::to_string(++syncs_);
  }
  send("PING :" + token + "\r\n");
  std::unique_lock lk(mu_);
  // True only if the matching PONG came before the time-out and the connection is still open.
  return cv_.wait_for(lk, timeout, [&] { return closed_ || pongs_.count(token) || pongs_.count(":" + token); }) &&
         !closed_;
}

std::vector<std::string> memberNicks(int chan, int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back("m" + std::to_string(chan) + "_" + std::to_string(i));
  return out;
}

}  // namespace bench
