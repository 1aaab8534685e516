#pragma once
// A plain blocking IRC client over TCP on 127.0.0.1: the "other user" in integration tests.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

class LineClient {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  static std::unique_ptr<LineClient> connect(int port);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  // Sends one line; "\r\n" is appended. Throws when the connection is gone.
  void send(const std::string& line);
  // Reads lines until `pred` matches one and returns it; none when the time passes or the server
  // closes the connection. Lines before the match are consumed. PING is answered here, not offered.
  // Takes the next complete line (CR/LF removed) off the front of a receive buffer.
  static std::optional<std::string> takeLine(std::string& buf);
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& pred,
                                     std::chrono::milliseconds timeout);
  // NICK and USER, then waits (10 s) for 001; false on a refusal such as 433 or on time-out.
  bool registerAs(const std::string& nick);

  // Every line received so far, in order (for failure messages).
  const std::vector<std::string>& received() const { return received_; }
  bool closed() const { return closed_; }
  const std::string& nick() const { return nick_; }

  // The command (or numeric) of a raw line, after any tags and source: "PRIVMSG", "001".
  static std::string command(const std::string& line);
  // The parameters of a raw line; the trailing one without its ':'.
  static std::vector<std::string> params(const std::string& line);

 private:
  explicit LineClient(int fd) : fd_(fd) {}
  bool readMore(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  std::string buf_;
  std::vector<std::string> received_;
  std::string nick_;
};

// Every line the client received, indented, one per line: for failure messages.
std::string clientTranscript(const LineClient& c);

// How long the integration tests wait for one expected line or event.
inline constexpr std::chrono::seconds kWait{10};

// Matches a line by its command.
inline auto isCmd(const std::string& cmd) {
  return [cmd](const std::string& l) { return LineClient::command(l) == cmd; };
}

}  // namespace vesk::test
