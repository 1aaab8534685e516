/*
 * Implements the test IRC client as a blocking loopback TCP socket whose bytes collect in buf_,
 * are cut into lines by takeLine, logged in received_ and then offered to the predicate in
 * waitFor. waitFor answers PING itself, and registerAs builds on waitFor to await the welcome
 * numeric or a refusal. command and params share one word splitter that drops tags and source.
 * readMore sets closed_ on end of stream or a poll or recv error, so every later wait ends at
 * once.
 */
#include "integration/support/line_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vesk::test {
namespace {

// Splits a raw line into source-less words: tags and source dropped, trailing parameter kept whole.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto skipWord = [&] {
    i = line.find(' ', i);
    i = i == std::string::npos ? line.size() : i;
  };
  auto skipSpaces = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  // A leading '@' word carries tags and a leading ':' word the source; they are skipped in that
  // order, each with the spaces after it.
  if (i < line.size() && line[i] == '@') skipWord(), skipSpaces();
  if (i < line.size() && line[i] == ':') skipWord(), skipSpaces();
  while (i < line.size()) {
    // A ':' opens the trailing parameter only once the command has been taken, so ":s PRIVMSG #c
    // :hi there" yields PRIVMSG, #c, "hi there".
    if (line[i] == ':' && !out.empty()) {
      out.push_back(line.substr(i + 1));
      break;
    }
    std::size_t start = i;
    skipWord();
    out.push_back(line.substr(start, i - start));
    // Skipping whole runs of spaces means repeated spaces never produce empty words.
    skipSpaces();
  }
  return out;
}

}  // namespace

std::unique_ptr<LineClient> LineClient::connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("LineClient socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // errno is copied before close, which may overwrite it.
    std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("LineClient cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + err);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::unique_ptr<LineClient>(new LineClient(fd));
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LineClient::send(const std::string& line) {
  const std::string wire = line + "\r\n";
  std::size_t off = 0;
  while (off < wire.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process; the loop covers partial sends.
    ssize_t n = ::send(fd_, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("LineClient send \"" + line + "\": " + std::strerror(errno));
    off += static_cast<std::size_t>(n);
  }
}

// True when bytes were appended or the wait was interrupted; false on time-out or closure, which
// the caller tells apart through closed_.
bool LineClient::readMore(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Zero milliseconds left still polls once without blocking; only a passed deadline gives up
  // here.
  if (left.count() < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(left.count()));
  // An interrupted poll reports true so the caller loops and recomputes the time left.
  if (r < 0 && errno == EINTR) return true;
  if (r == 0) return false;
  if (r < 0) {
    closed_ = true;
    return false;
  }
  char chunk[4096];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buf_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> LineClient::takeLine(std::string& buf) {
  const std::size_t nl = buf.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = buf.substr(0, nl);
  buf.erase(0, nl + 1);
  // Only a CR directly before the LF is dropped; a bare LF also ends a line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> LineClient::waitFor(const std::function<bool(const std::string&)>& pred,
                                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (auto next = takeLine(buf_)) {
      const std::string& line = *next;
      received_.push_back(line);
      // PING is logged in received_ but never offered to the predicate; the PONG echoes its last
      // parameter, or an empty one when there is none.
      if (command(line) == "PING") {
        auto ps = params(line);
        send("PONG :" + (ps.empty() ? std::string() : ps.back()));
        continue;
      }
      if (pred(line)) return line;
    }
    // Returns only once the connection is closed or the deadline has passed; any other false from
    // readMore loops again.
    if (!readMore(deadline) && (closed_ || std::chrono::steady_clock::now() >= deadline)) return std::nullopt;
  }
}

bool LineClient::registerAs(const std::string& nick) {
  nick_ = nick;
  send("NICK " + nick);
  send("USER " + nick + " 0 * :Vesk test user " + nick);
  // 432/433/436 refuse the nick; ERROR means the server dropped us.
  auto reply = waitFor(
      [](const std::string& l) {
        const std::string c = command(l);
        return c == "001" || c == "432" || c == "433" || c == "436" || c == "ERROR";
      },
      std::chrono::seconds(10));
  // A time-out or a closed connection gives no reply, so false as well.
  return reply && command(*reply) == "001";
}

std::string LineClient::command(const std::string& line) {
  auto w = words(line);
  return w.empty() ? std::string() : w.front();
}

std::vector<std::string> LineClient::params(const std::string& line) {
  auto w = words(line);
  // Drops the command word; an empty line gives no parameters.
  if (!w.empty()) w.erase(w.begin());
  return w;
}

std::string clientTranscript(const LineClient& c) {
  std::string out;
  // Each line is indented by two spaces.
  for (const auto& l : c.received()) out += "  " + l + "\n";
  return out;
}

}  // namespace vesk::test
