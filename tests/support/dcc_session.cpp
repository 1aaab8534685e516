#include "support/dcc_session.h"

#include "support/sockets.h"

#include <future>
#include <sstream>

#include "dcc/dcc.h"

namespace vesk::test {

namespace {

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already past returns false without polling.
  if (left.count() <= 0) return false;
  pollfd p = sock::pollOf(fd, POLLIN);
  return sock::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

Peer::~Peer() {
  close();
  if (listenFd_ >= 0) sock::close(listenFd_);
}

bool Peer::dial(int port) {
  close();
  fd_ = sock::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect closes the socket, so fd_ is -1 and dial returns false.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  return fd_ >= 0;
}

int Peer::listen() {
  listenFd_ = sock::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address has port 0, so the system picks a free port; 0 is returned when binding or
  // listening fails.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0) return 0;
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

bool Peer::accept(std::chrono::milliseconds timeout) {
  // Waiting for readiness first keeps accept from blocking past the time limit; a new connection
  // replaces any earlier one.
  if (!waitReadable(listenFd_, std::chrono::steady_clock::now() + timeout)) return false;
  close();
  fd_ = sock::accept(listenFd_);
  return fd_ >= 0;
}

bool Peer::send(std::string_view bytes) {
  // send may take only part of the bytes, so the rest is sent again until nothing remains or an
  // error happens.
  while (fd_ >= 0 && !bytes.empty()) {
    const long long n = sock::send(fd_, bytes.data(), bytes.size(), sock::kNoSignal);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return fd_ >= 0;
}

std::string Peer::read(size_t n, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  while (fd_ >= 0 && out.size() < n && waitReadable(fd_, deadline)) {
    // Each read asks for at most the bytes still missing, so nothing past n is taken from the
    // socket.
    const long long got = sock::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

std::string Peer::readToEnd(std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  while (fd_ >= 0 && waitReadable(fd_, deadline)) {
    const long long got = sock::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

bool Peer::closedByOther(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (fd_ >= 0) {
    if (!waitReadable(fd_, deadline)) return false;
    // Incoming data is read and thrown away; only a zero or failed read counts as closed, and a
    // time-out gives false.
    if (sock::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
  }
  return true;
}

void Peer::close() {
  if (fd_ >= 0) sock::close(fd_);
  fd_ = -1;
}

dcc::DccTimings shortDccTimings() {
  dcc::DccTimings t;
  t.dial = 2s;
  t.passiveAcceptWait = 3s;
  t.offerAcceptWait = 3s;
  t.passiveReplyWait = 3s;
  t.offerExpiry = 60s;
  t.readLimit = 3s;
  t.writeLimit = 3s;
  t.ackRead = 3s;
  t.finalAck = 3s;
  t.chatSilence = 60s;
  t.chatWrite = 3s;
  t.ipLookup = 1s;
  return t;
}

DccSession::DccSession(const std::function<void(config::Settings&)>& settings, dcc::DccTimings timings)
    : h({}, [&](config::Settings& s) {
        s.DccIP = "127.0.0.1";
        // Port "0" lets DCC listen on any free port, like Peer::listen.
        s.DccPorts = "0";
        if (settings) settings(s);
      }, harnessTimings(), timings) {
  // The harness's connection is not in the application's list; DCC finds it here instead.
  reg().env.conn = [c = h.conn](const std::string& id) { return id == c->ID ? c : nullptr; };
  reg().env.ipServices.clear();
  // downloads() lies inside the harness's data folder, so the folder is set only once the harness
  // exists.
  h.store->updateSettings([&](config::Settings& s) { s.DccDir = downloads().string(); });
  h.registerAs("me");
}

void DccSession::ctcpFrom(const std::string& nick, const std::string& body) {
  // The \001 bytes wrap the body as a CTCP message; feed returns once the client has handled it.
  h.feed({":" + nick + "!u@peer.test PRIVMSG me :\001" + body + "\001"});
}

std::optional<std::string> DccSession::sentCtcp(const std::string& nick, const std::string& prefix,
                                                std::chrono::milliseconds timeout) {
  const std::string head = "PRIVMSG " + nick + " :\001" + prefix;
  auto line = h.sent([&](const std::string& l) { return l.rfind(head, 0) == 0; }, timeout);
  if (!line) return std::nullopt;
  // Cutting at the start of the prefix keeps it in the result: with nick bob and prefix "DCC
  // SEND", the line "PRIVMSG bob :\001DCC SEND f 1 2 3\001" gives "DCC SEND f 1 2 3".
  std::string body = line->substr(head.size() - prefix.size());
  if (!body.empty() && body.back() == '\001') body.pop_back();
  return body;
}

void DccSession::onNetwork(const std::function<void()>& fn) {
  std::promise<void> done;
  // fn and done are captured by reference; this is sound because the call waits below until the
  // posted work has run.
  reg().post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

std::optional<nlohmann::json> DccSession::waitState(const std::string& id, const std::string& state,
                                                    std::chrono::milliseconds timeout) {
  // waitFor moves the capture's cursor past the match, so events before it are not seen again by
  // later waits.
  auto e = h.events->waitFor(
      [&](const nlohmann::json& ev) {
        return ev.value("t", "") == "dcc" && ev["d"].value("id", "") == id && ev["d"].value("state", "") == state;
      },
      timeout);
  if (!e) return std::nullopt;
  return (*e)["d"];
}

std::optional<nlohmann::json> DccSession::latest(const std::string& kind) {
  std::optional<nlohmann::json> best;
  int64_t bestSeq = -1;
  for (const auto& r : reg().dccList()) {
    if (r.value("kind", "") != kind) continue;
    // Ids are compared by their number after the first character, so "d10" counts as newer than
    // "d9"; an id that is missing counts as "d0".
    const int64_t seq = std::stoll(r.value("id", "d0").substr(1));
    if (seq > bestSeq) {
      bestSeq = seq;
      best = r;
    }
  }
  return best;
}

nlohmann::json DccSession::record(const std::string& id) {
  auto d = reg().dccGet(id);
  // An unknown id gives a null JSON value.
  return d ? dcc::info(*d) : nlohmann::json();
}

std::vector<std::string> words(const std::string& body) {
  std::istringstream in(body);
  std::vector<std::string> out;
  // Splitting with >> treats any run of whitespace as one gap and drops empty fields.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace vesk::test
