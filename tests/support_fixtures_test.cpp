/*
 * Checks the test fixtures themselves against plain sockets and files. A local RawClient drives
 * FakeIrcServer from the client side to test line splitting, waiting, draining and closing.
 * EventCapture is fed by emitting directly on an events::Hub, and TempDir is checked for distinct,
 * existing paths and recursive removal.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "events/hub.h"
#include "support/event_capture.h"
#include "support/fake_irc_server.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

// The plain client side of a loopback connection.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { closeSocket(); }
  bool connected() const { return connected_; }
  // A single send whose result is ignored; MSG_NOSIGNAL stops a write to a closed server from
  // raising SIGPIPE.
  void write(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  void closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until `n` bytes arrived, the peer closed, or a second passed.
  std::string read(size_t n, bool* eof = nullptr) {
    std::string out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      // Each poll waits up to a second, so data that keeps trickling in can stretch the whole read
      // past one second.
      if (::poll(&p, 1, 1000) <= 0) break;
      char buf[512];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) {
        // eof is set true only for an orderly close (recv returns 0) and false on an error; a poll
        // timeout leaves it untouched.
        if (eof) *eof = r == 0;
        break;
      }
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(FakeIrcServer, ExchangesLinesBothWays) {
  FakeIrcServer server;
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(server.accept());

  // A line split across writes, CRLF and bare LF endings, and an empty line.
  client.write("NICK al");
  // NICK al from the first write joins this ice into one line. The bare LF ends the USER line, the
  // CRLF after it is an empty line, and the trailing PI stays buffered until NG completes it.
  client.write("ice\r\nUSER a 0 * :A\n\r\nPI");
  EXPECT_EQ(server.readLine(), "NICK alice");
  EXPECT_EQ(server.readLine(), "USER a 0 * :A");
  EXPECT_EQ(server.readLine(), "");
  EXPECT_EQ(server.readLine(100ms), std::nullopt) << "a fragment is not a line";
  client.write("NG :x\r\n");
  EXPECT_EQ(server.readLine(), "PING :x");

  server.send(":srv 001 alice :Welcome");
  server.sendRaw("\xff\xfe raw");
  // send appends CRLF to its line while sendRaw writes its bytes exactly, so the client sees both
  // back to back.
  const std::string want = ":srv 001 alice :Welcome\r\n\xff\xfe raw";
  EXPECT_EQ(client.read(want.size()), want);
}

TEST(FakeIrcServer, WaitForPassesOverLinesAndTimesOut) {
  FakeIrcServer server;
  RawClient client(server.port());
  ASSERT_TRUE(server.accept());
  client.write("CAP LS 302\r\nNICK a\r\nUSER a 0 * :a\r\nJOIN #x\r\n");

  // Waiting for USER consumes the CAP and NICK lines before it, which is why NICK is not found
  // next.
  EXPECT_EQ(server.waitForPrefix("USER "), "USER a 0 * :a");
  EXPECT_EQ(server.waitForPrefix("NICK ", 150ms), std::nullopt) << "NICK was passed over";
  EXPECT_EQ(server.waitFor([](const std::string& l) { return l == "PONG"; }, 100ms),
            std::nullopt);

  // drain keeps listening for the whole window.
  client.write("MODE #x\r\n");
  std::thread late([&] {
    std::this_thread::sleep_for(50ms);
    client.write("PRIVMSG #x :hi\r\n");
  });
  auto drained = server.drain(400ms);
  late.join();
  EXPECT_EQ(drained, (std::vector<std::string>{"MODE #x", "PRIVMSG #x :hi"}));
  // The first drain consumed both lines, so a second window finds nothing.
  EXPECT_TRUE(server.drain(50ms).empty());

  // received() keeps every line in arrival order, including those already consumed by waits and
  // drains.
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{"CAP LS 302", "NICK a", "USER a 0 * :a", "JOIN #x",
                                      "MODE #x", "PRIVMSG #x :hi"}));
}

TEST(FakeIrcServer, ClosingEitherSide) {
  FakeIrcServer server;
  EXPECT_FALSE(server.accept(50ms)) << "nobody connected";

  RawClient first(server.port());
  ASSERT_TRUE(server.accept());
  EXPECT_FALSE(server.clientClosed(100ms));
  server.send("ERROR :Closing link");
  server.closeClient();
  bool eof = false;
  // Asking for 1000 bytes cannot be satisfied, so read stops at end of stream and reports it
  // through eof.
  EXPECT_EQ(first.read(1000, &eof), "ERROR :Closing link\r\n");
  EXPECT_TRUE(eof) << "the client reads end of stream";

  // What the client sends after the server hung up is still read; then its close is seen.
  first.write("QUIT :bye\r\n");
  first.closeSocket();
  EXPECT_TRUE(server.clientClosed(2s));
  EXPECT_EQ(server.readLine(), "QUIT :bye");
  EXPECT_EQ(server.readLine(100ms), std::nullopt);

  // A reconnect replaces the old client.
  RawClient second(server.port());
  ASSERT_TRUE(server.accept());
  second.write("NICK b\r\n");
  EXPECT_EQ(server.readLine(), "NICK b");
  EXPECT_FALSE(server.clientClosed(50ms));
}

// Builds a minimal hub event on connection c1: a key only when one is given, and a line object
// with the text only when text is not empty.
nlohmann::json ev(const std::string& t, const std::string& key = "", const std::string& text = "") {
  nlohmann::json e = {{"t", t}, {"cid", "c1"}};
  if (!key.empty()) e["key"] = key;
  if (!text.empty()) e["line"] = {{"id", 1}, {"kind", "msg"}, {"text", text}};
  return e;
}

TEST(EventCapture, CapturesFromConstructionAndWaitsInOrder) {
  events::Hub hub;
  hub.emit(ev("conn"));  // before the capture: not seen
  EventCapture cap(hub);
  hub.emit(ev("win", "#a"));
  hub.emit(ev("line", "#a", "one"));
  hub.emit(ev("users", "#a"));
  hub.emit(ev("line", "#a", "two"));

  EXPECT_EQ(cap.waitForType("conn", 100ms), std::nullopt);
  auto two = cap.waitForLine("#a", "two");
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)["line"]["text"], "two");
  // Everything up to "two" is consumed, so an earlier event is not found after it.
  EXPECT_EQ(cap.waitForType("users", 100ms), std::nullopt);
  EXPECT_EQ(cap.waitForLine("#a", "one", 100ms), std::nullopt);

  // all() still holds the four captured events even though the cursor has moved past them.
  EXPECT_EQ(cap.all().size(), 4u);
  EXPECT_EQ(cap.ofType("line").size(), 2u);
  cap.clear();
  EXPECT_TRUE(cap.all().empty());
}

TEST(EventCapture, WaitsForEventsEmittedLaterAndOutlastsThePageLimit) {
  events::Hub hub;
  EventCapture cap(hub);
  std::thread emitter([&] {
    std::this_thread::sleep_for(50ms);
    hub.emit(ev("line", "*", "ignored key"));
    hub.emit(ev("line", "#b", "late"));
  });
  EXPECT_TRUE(cap.waitForLine("#b", "late"));
  emitter.join();

  // More events than a page may queue: the capture keeps all of them.
  const int n = static_cast<int>(events::ClientQueue::kCapacity) + 100;
  for (int i = 0; i < n; ++i) hub.emit({{"t", "dcc"}, {"i", i}});
  auto last = cap.waitFor([&](const nlohmann::json& e) { return e.value("i", -1) == n - 1; });
  ASSERT_TRUE(last);
  EXPECT_EQ(cap.ofType("dcc").size(), static_cast<size_t>(n));
  EXPECT_EQ(hub.clientCount(), 1u);
}

TEST(EventCapture, BarrierLetsEveryEarlierEventIn) {
  events::Hub hub;
  EventCapture cap(hub);
  EventCapture other(hub);  // sees the first capture's markers too, and keeps none
  std::thread emitter([&] {
    for (int i = 0; i < 500; ++i) hub.emit(ev("line", "#a", "n" + std::to_string(i)));
  });
  emitter.join();
  // Each capture is expected to hold all 500 earlier events once its barrier succeeds, without
  // counting the other capture's markers.
  ASSERT_TRUE(cap.barrier());
  EXPECT_EQ(cap.all().size(), 500u);
  ASSERT_TRUE(other.barrier());
  EXPECT_EQ(other.all().size(), 500u);
  // The cursor stays where it was.
  EXPECT_TRUE(cap.waitForLine("#a", "n0", 100ms));
  cap.clear();
  EXPECT_TRUE(cap.all().empty());
}

TEST(TempDir, IsFreshAndRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir a, b;
    // Two directories made at once must get different names.
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(std::filesystem::is_directory(a.path()));
    kept = a.path();
    std::filesystem::create_directories(kept / "logs" / "net");
    std::ofstream(kept / "logs" / "net" / "x.log") << "line\n";
  }
  // Leaving the scope removes the directory together with the nested folders and file.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace vesk::test
