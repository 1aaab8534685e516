// Chat logs: the log form of a line, file and folder names, and the files a real connection
// writes in a temporary data folder.
#include "support/platform_files.h"
#include "support/env_var.h"
#include "irc/chat_log.h"
#include "irc/conn_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using irc::Conn;

// 2023-12-31 23:59:59 UTC, one second before midnight.
constexpr int64_t kBeforeMidnight = 1704067199000;

// Sets TZ for one scope and puts the previous value back.
class TimeZone {
 public:
  // Saves TZ if it is set, sets the new zone, and calls tzset so the C library rereads the zone
  // before the next local-time conversion.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    test::setEnv("TZ", tz);
    tzset();
  }
  // Puts the saved TZ back, or removes it when none was set, and calls tzset again so later tests
  // see the old zone.
  ~TimeZone() {
    if (saved_)
      test::setEnv("TZ", saved_->c_str());
    else
      test::unsetEnv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset, which tells the destructor to unset it rather than set an empty
  // value.
  std::optional<std::string> saved_;
};

// Builds a line whose time defaults to one second before midnight UTC.
Line line(LineKind kind, const std::string& nick, const std::string& mode, const std::string& text,
          int64_t time = kBeforeMidnight) {
  Line l;
  l.Time = time;
  l.Kind = kind;
  l.Nick = nick;
  l.Mode = mode;
  l.Text = text;
  return l;
}

// A missing or unreadable file reads as empty text.
std::string readFile(const fs::path& p) { return config::readWholeFile(p).value_or(""); }

// Matches the 22-character stamp form, in which each '0' stands for any digit and every other
// character must match exactly. "[2023-12-31 23:59:59] " passes; "[2023-12-31 23:59] x" does not.
bool isStamp(std::string_view s) {
  const std::string_view form = "[0000-00-00 00:00:00] ";
  if (s.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i]) return false;
  return true;
}

// The lines of a log file without their time stamps. Every line must carry a stamp and end in
// CRLF; the test fails otherwise.
std::vector<std::string> logged(const fs::path& p) {
  const std::string text = readFile(p);
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    // A last piece without CRLF is reported and ends the scan.
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << p << " ends without CRLF: " << text.substr(at);
      break;
    }
    const std::string_view l(text.data() + at, end - at);
    // The 22 characters of the stamp, trailing space included, are dropped.
    if (isStamp(l))
      out.emplace_back(l.substr(22));
    else
      ADD_FAILURE() << p << " has a line without a time stamp: " << l;
    at = end + 2;
  }
  return out;
}

// What the log of a window holds when every line it shows was logged.
std::string windowLog(const Window& w) {
  // Each line of the window in its log form, followed by CRLF, the shape the log files are written
  // in.
  std::string out;
  for (const auto& l : w.lines) out += irc::plainLine(l) + "\r\n";
  return out;
}

TEST(PlainLine, FormsByKind) {
  TimeZone utc("UTC");
  struct Case {
    Line line;
    const char* want;
  };
  // Colour, bold, reset and italic codes are removed. A notice with a nick is framed by dashes. A
  // notice without one, and join, error and info lines, start with "* ". Times are rounded down to
  // the second, also before 1970: -1 ms is 23:59:59 on the last day of 1969.
  const Case cases[] = {
      {line(LineKind::Msg, "alice", "@", "\x03" "04,01red\x03 and \x02" "bold\x0f"),
       "[2023-12-31 23:59:59] <@alice> red and bold"},
      {line(LineKind::Msg, "bob", "", "plain"), "[2023-12-31 23:59:59] <bob> plain"},
      {line(LineKind::Action, "alice", "@", "waves \x1ditalic\x1d"), "[2023-12-31 23:59:59] * alice waves italic"},
      {line(LineKind::Notice, "NickServ", "", "You are now identified"),
       "[2023-12-31 23:59:59] -NickServ- You are now identified"},
      {line(LineKind::Notice, "", "", "*** Looking up your hostname"),
       "[2023-12-31 23:59:59] * *** Looking up your hostname"},
      {line(LineKind::Join, "me", "", "Now talking in #chan"), "[2023-12-31 23:59:59] * Now talking in #chan"},
      {line(LineKind::Error, "", "", "Disconnected"), "[2023-12-31 23:59:59] * Disconnected"},
      {line(LineKind::Info, "", "", "midnight", kBeforeMidnight + 1000), "[2024-01-01 00:00:00] * midnight"},
      {line(LineKind::Info, "", "", "rounded down", kBeforeMidnight + 1999), "[2024-01-01 00:00:00] * rounded down"},
      {line(LineKind::Info, "", "", "epoch", 0), "[1970-01-01 00:00:00] * epoch"},
      {line(LineKind::Info, "", "", "before", -1), "[1969-12-31 23:59:59] * before"},
      // Remote text cannot drive the terminal of whoever reads the log.
      {line(LineKind::Msg, "eve", "", "a\x1b[2J\x1b]0;title\x07" "b"), "[2023-12-31 23:59:59] <eve> a[2J]0;titleb"},
      {line(LineKind::Msg, "eve", "", "real\rfake"), "[2023-12-31 23:59:59] <eve> realfake"},
      {line(LineKind::Msg, "eve", "", "c1\u009b31m\u0085x\x7f"), "[2023-12-31 23:59:59] <eve> c131mx"},
      {line(LineKind::Msg, "eve", "", "tab\tstays, caf\u00e9 \u00a0too"),
       "[2023-12-31 23:59:59] <eve> tab\tstays, caf\u00e9 \u00a0too"},
  };
  // ESC, BEL, CR, DEL and the C1 characters U+009B and U+0085 are dropped, while tab, U+00A0 and
  // other printable non-ASCII text stay.
  for (const auto& c : cases) EXPECT_EQ(irc::plainLine(c.line), c.want);
}

TEST(PlainLine, LocalTimeOfTheLine) {
  const Line l = line(LineKind::Info, "", "", "x", kBeforeMidnight - 30 * 60 * 1000);  // 23:29:59 UTC
  {
    // EET-2 is two hours east of UTC, so 23:29:59 becomes 01:29:59 of the next day. EST5, five
    // hours west, gives 18:29:59.
    TimeZone east("EET-2");  // a form both C runtimes read
    EXPECT_EQ(irc::plainLine(l), "[2024-01-01 01:29:59] * x");
  }
  {
    TimeZone west("EST5");
    EXPECT_EQ(irc::plainLine(l), "[2023-12-31 18:29:59] * x");
  }
}

// What Windows reads differently: names ending in dots or spaces, and device names.
#ifdef _WIN32
#define ON_WINDOWS(posix, windows) windows
#else
// Picks the expected value for the platform being built: the first argument elsewhere, the second
// on Windows.
#define ON_WINDOWS(posix, windows) posix
#endif

TEST(SafeName, ReplacesUnsafeCharactersAndBareDots) {
  struct Case {
    const char* name;
    const char* want;
  };
  // Slashes, backslashes, ':', '*', '?', quotes, angle brackets, '|' and control characters below
  // 0x20 become '_'; DEL and non-ASCII text stay. A name of only dots and spaces, or an empty one,
  // becomes all underscores. On Windows, trailing dots and spaces also become '_', and nul, aux or
  // Com1, in any case and even with an extension, get a leading '_'.
  const Case cases[] = {
      {"a/b:c", "a_b_c"},
      {"#chan", "#chan"},
      {"=bob", "=bob"},
      {"x\\y*z?\"<>|", "x_y_z_____"},
      {"tab\there\x01\x1f\x7f", "tab_here__\x7f"},
      {"Ünïcødé 名前", "Ünïcødé 名前"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {" .. ", "____"},
      {"", "_"},
      {"/", "_"},
      {"../..", ON_WINDOWS(".._..", "..___")},
      {"..\\..\\x", ".._.._x"},
      {"./.", ON_WINDOWS("._.", ".__")},
      {"a.", ON_WINDOWS("a.", "a_")},
      {"a. .", ON_WINDOWS("a. .", "a___")},
      {".hidden", ".hidden"},
      {"nul", ON_WINDOWS("nul", "_nul")},
      {"Com1.x", ON_WINDOWS("Com1.x", "_Com1.x")},
      {"console", "console"},
  };
  for (const auto& c : cases) EXPECT_EQ(irc::safeName(c.name), c.want) << c.name;
}

// Two names below "logs", neither one of the relative names.
TEST(LogPath, StaysTwoNamesBelowLogs) {
  // Every pair of the eleven names, as network and as window (121 paths), must already be normal
  // and lie exactly two components under data/logs. None of those components may be empty, "." or
  // "..".
  const fs::path data = "/data";
  const char* names[] = {"..", ".", "...", "../..", "../../../etc", "/", "//", "\\..\\", "", " ", "a/../../b"};
  for (const char* net : names)
    for (const char* win : names) {
      const fs::path p = irc::logPath(data, net, win);
      EXPECT_EQ(p.lexically_normal(), p) << net << " " << win;
      const fs::path rel = p.lexically_relative(data / "logs");
      ASSERT_EQ(std::distance(rel.begin(), rel.end()), 2) << p;
      for (const auto& part : rel) EXPECT_TRUE(part != "." && part != ".." && !part.empty()) << p;
    }
  // ".." for both names gives the folder "__" and the file "__.log": the window name with ".log"
  // added is the file name.
  EXPECT_EQ(irc::logPath(data, "..", ".."), fs::path("/data/logs/__/__.log"));
  EXPECT_EQ(irc::logPath(data, "a/b:c", "#chan"), fs::path("/data/logs/a_b_c/#chan.log"));
}

// A connection of network "a/b:c" registered as "me" with #chan joined.
class ChatLogConn : public ::testing::Test {
 protected:
  // A ConnHarness for the network below, with logging set as asked; the subclass further down
  // turns it off.
  explicit ChatLogConn(bool logging = true)
      : h(network(), [logging](config::Settings& s) { s.Logging = logging; }) {}

  static config::Network network() {
    config::Network net;
    net.Name = "a/b:c";
    return net;
  }

  void joinChan() {
    h.registerAs("me");
    h.feed({":me!u@h JOIN #chan"});
  }

  // Adds a line to an existing window (or a new window of the type) through the real addLine.
  void add(const std::string& name, WinType type, LineKind kind, const std::string& nick,
           const std::string& text, const std::string& mode = "") {
    h.onNet([&](Conn& c) {
      // "*" stands for the status window. Any other name goes through getWin, which makes a window
      // of the given type when it is missing.
      c.addLine(name == "*" ? &c.status() : &c.getWin(name, type, false), kind, nick, mode, text);
    });
  }

  // "a/b:c" maps to the folder a_b_c.
  fs::path folder() const { return h.dir.path() / "logs" / "a_b_c"; }
  // The count of open log handles, read on the network thread.
  size_t openFiles() { return h.onNet([](Conn& c) { return c.chatLog.openCount(); }); }

  ConnHarness h;
};

TEST_F(ChatLogConn, WindowsLogToTheirFilesInTheNetworkFolder) {
  joinChan();
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "\x03" "04red\x03 text", "@");
  add("#chan", WinType::Channel, LineKind::Action, "alice", "waves");
  add("*", WinType::Status, LineKind::Notice, "NickServ", "You are now identified");
  add("*", WinType::Status, LineKind::Notice, "", "*** Server notice");
  add("=bob", WinType::Dcc, LineKind::Msg, "bob", "hello over DCC");

  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(h.dir.path() / "logs")) files.insert(e.path().filename().string());
  // All windows of the network share one folder.
  EXPECT_EQ(files, (std::set<std::string>{"a_b_c"}));
  files.clear();
  for (const auto& e : fs::directory_iterator(folder())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"status.log", "#chan.log", "=bob.log"}));

  // The join line comes first. The colour codes of alice's message are gone, and her mode shows
  // before the nick.
  EXPECT_EQ(logged(folder() / "#chan.log"),
            (std::vector<std::string>{"* Now talking in #chan", "<@alice> red text", "* alice waves"}));
  const auto status = logged(folder() / "status.log");
  ASSERT_GE(status.size(), 2u);
  // The status log starts with the connection attempt and ends with both notices.
  EXPECT_EQ(status.front().rfind("* Connecting to 127.0.0.1 (", 0), 0u) << status.front();
  EXPECT_EQ(std::vector<std::string>(status.end() - 2, status.end()),
            (std::vector<std::string>{"-NickServ- You are now identified", "* *** Server notice"}));
  EXPECT_EQ(logged(folder() / "=bob.log"), (std::vector<std::string>{"<bob> hello over DCC"}));

  // Every line each window shows is in its file, in order; read under the lock so no line
  // arrives between the two reads.
  h.onNet([&](Conn& c) {
    EXPECT_EQ(readFile(folder() / "status.log"), windowLog(c.status()));
    EXPECT_EQ(readFile(folder() / "#chan.log"), windowLog(*c.findWin("#chan")));
  });
}

TEST_F(ChatLogConn, HostileNamesStayInsideLogs) {
  struct Case {
    const char* name;
    const char* mapped;
  };
  const Case cases[] = {{"..", "__"},
                        {".", "_"},
                        {"...", "___"},
                        {"../..", ON_WINDOWS(".._..", "..___")},
                        {"/", "_"},
                        {"../../../x", ".._.._.._x"},
                        {"..\\..", ON_WINDOWS(".._..", "..___")},
                        {" .. ", "____"},
                        {"./.", ON_WINDOWS("._.", ".__")},
                        {"aux", ON_WINDOWS("aux", "_aux")}};
  std::set<fs::path> want;
  for (const auto& net : cases) {
    // The network is renamed between rounds, so each round's lines go to the folder of the new
    // name.
    h.onNet([&](Conn& c) { c.Net.Name = net.name; });
    for (const auto& win : cases) {
      add(win.name, WinType::Query, LineKind::Msg, "x", "hi");
      want.insert(fs::path("logs") / net.mapped / (std::string(win.mapped) + ".log"));
    }
    add("*", WinType::Status, LineKind::Info, "", "status");
    want.insert(fs::path("logs") / net.mapped / "status.log");
  }
  std::set<fs::path> got;
  // Walks the whole data folder. config.json and the files starting with history.db are the only
  // other files expected, so no line may land outside the wanted logs. Names that map alike share
  // one file.
  for (const auto& e : fs::recursive_directory_iterator(h.dir.path()))
    if (e.is_regular_file() && e.path().filename() != "config.json" &&
        e.path().filename().string().rfind("history.db", 0) != 0)  // the index, beside the logs
      got.insert(e.path().lexically_relative(h.dir.path()));
  EXPECT_EQ(got, want);
}

class ChatLogOff : public ChatLogConn {
 protected:
  ChatLogOff() : ChatLogConn(false) {}
};

TEST_F(ChatLogOff, LoggingOffCreatesNothing) {
  joinChan();
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "hi");
  add("bob", WinType::Query, LineKind::Msg, "bob", "hi");
  // With logging off, not even the logs folder is made.
  EXPECT_FALSE(fs::exists(h.dir.path() / "logs"));
}

TEST_F(ChatLogConn, DatesComeFromEachLinesOwnTime) {
  TimeZone utc("UTC");
  h.onNet([&](Conn& c) {
    // The lines are given out of time order. Each is stamped with its own time, and the file keeps
    // the order they were written in.
    irc::logLine(c, c.status(), line(LineKind::Info, "", "", "before", kBeforeMidnight));
    irc::logLine(c, c.status(), line(LineKind::Info, "", "", "after", kBeforeMidnight + 1000));
    irc::logLine(c, c.status(), line(LineKind::Info, "", "", "late arrival", kBeforeMidnight - 3600 * 1000));
  });
  EXPECT_EQ(readFile(folder() / "status.log"),
            "[2023-12-31 23:59:59] * before\r\n"
            "[2024-01-01 00:00:00] * after\r\n"
            "[2023-12-31 22:59:59] * late arrival\r\n");
}

TEST_F(ChatLogConn, DeletedOrRenamedFileIsRecreatedWithTheNextLine) {
  VESK_SKIP_UNDER_WINE_DELETE();
  joinChan();
  const fs::path file = folder() / "#chan.log";
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "one");
  // After the first line, a handle stays open.
  EXPECT_GE(openFiles(), 1u);

  fs::remove(file);
  // With the file removed behind the open handle, the next line makes a new file that holds only
  // that line.
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "two");
  EXPECT_EQ(logged(file), (std::vector<std::string>{"<alice> two"}));

  fs::rename(file, folder() / "moved.log");
  // After a rename, the next line goes to a new file under the old name, and the moved file keeps
  // "two".
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "three");
  EXPECT_EQ(logged(file), (std::vector<std::string>{"<alice> three"}));
  EXPECT_EQ(logged(folder() / "moved.log"), (std::vector<std::string>{"<alice> two"}));

  // Even with the folders removed too, the next line recreates them.
  fs::remove_all(h.dir.path() / "logs");  // the folders too
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "four");
  EXPECT_EQ(logged(file), (std::vector<std::string>{"<alice> four"}));
}

TEST_F(ChatLogConn, ClosingAWindowClosesItsFileAndWritingAgainAppends) {
  h.registerAs("me");
  add("bob", WinType::Query, LineKind::Msg, "bob", "one");
  const size_t open = openFiles();
  h.onNet([](Conn& c) { c.closeWindow("bob"); });
  // Closing the query window drops its handle. The next line reopens the file and appends after
  // "one".
  EXPECT_EQ(openFiles(), open - 1);
  add("bob", WinType::Query, LineKind::Msg, "bob", "two");
  EXPECT_EQ(logged(folder() / "bob.log"), (std::vector<std::string>{"<bob> one", "<bob> two"}));
}

TEST_F(ChatLogConn, DisconnectedConnectionKeepsNoFileOpen) {
  joinChan();
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "hi");
  EXPECT_GE(openFiles(), 2u);  // status and #chan
  // Disconnecting closes every handle. Later lines are still written, but no handle stays open.
  h.conn->Disconnect("bye");
  EXPECT_EQ(openFiles(), 0u);
  add("*", WinType::Status, LineKind::Error, "", "Not connected to server.");
  EXPECT_EQ(openFiles(), 0u);
  // The disconnect notice reaches both logs before their handles close.
  EXPECT_EQ(logged(folder() / "#chan.log").back(), "* Disconnected");
  const auto status = logged(folder() / "status.log");
  EXPECT_EQ(std::vector<std::string>(status.end() - 2, status.end()),
            (std::vector<std::string>{"* Disconnected", "* Not connected to server."}));
}

TEST_F(ChatLogConn, FoldersAndFilesReadableByTheUserOnly) {
  h.registerAs("me");
  // The network folder must have mode 0700 and its files 0600.
  VESK_EXPECT_MODE(folder(), 0700);
  VESK_EXPECT_MODE((folder() / "status.log"), 0600);
}

TEST_F(ChatLogConn, ALogOfAnEarlierVersionIsMadePrivateAndALinkIsNotFollowed) {
  fs::create_directories(folder());
  const auto log = folder() / "#chan.log";
  { std::ofstream(log) << "old\r\n"; }
  // A log left from before with mode 0644 must be narrowed to 0600 when it is next written.
  // #other.log is a link to a file outside logs, and writing to #other must leave that file
  // untouched.
  fs::permissions(log, fs::perms(0644));
  const auto target = h.dir.path() / "elsewhere.txt";
  { std::ofstream(target) << "untouched"; }
  VESK_SYMLINK_OR_SKIP(target, folder() / "#other.log");
  joinChan();
  add("#chan", WinType::Channel, LineKind::Msg, "alice", "hello");
  // The flush puts any held lines on disk before the mode and content checks.
  h.onNet([](Conn& c) { c.chatLog.flush(); });
  VESK_EXPECT_MODE(log, 0600);
  h.feed({":me!u@h JOIN #other"});
  add("#other", WinType::Channel, LineKind::Msg, "alice", "through the link");
  h.onNet([](Conn& c) { c.chatLog.flush(); });
  EXPECT_EQ(readFile(target), "untouched");
}

TEST(ChatLog, TwoWritersOfOneFileKeepEveryLine) {
  TempDir dir;
  const fs::path file = dir.path() / "logs" / "net" / "#chan.log";
  irc::ChatLog a, b;
  // Two logs each hold their own handle on the same file, and their alternating writes stay whole
  // and in order: both append.
  for (const char* text : {"a1\r\n", "b1\r\n", "a2\r\n", "b2\r\n"}) (text[0] == 'a' ? a : b).append("#chan", file, text);
  EXPECT_EQ(a.openCount(), 1u);
  EXPECT_EQ(b.openCount(), 1u);
  EXPECT_EQ(readFile(file), "a1\r\nb1\r\na2\r\nb2\r\n");
}

TEST(ChatLog, KeepsFewHandlesAndClosesIdleOnes) {
  using namespace std::chrono_literals;
  TempDir dir;
  const auto file = [&](const std::string& key) { return dir.path() / "logs" / (key + ".log"); };
  struct Case {
    size_t maxOpen;
    std::chrono::milliseconds idle;
    size_t open;  // after writing to a, b, c, a
  };
  // After writing a, b, c and a again: a cap of 0 keeps nothing open, a cap of 2 keeps two
  // handles, and a cap of 8 keeps all three names. An idle limit of 0 ms leaves only the handle
  // just used.
  const Case cases[] = {{0, 60s, 0}, {2, 60s, 2}, {8, 60s, 3}, {8, 0ms, 1}};
  for (const auto& c : cases) {
    irc::ChatLog log(c.maxOpen, c.idle);
    for (const char* key : {"a", "b", "c", "a"}) log.append(key, file(key), std::string(key) + "\r\n");
    EXPECT_EQ(log.openCount(), c.open) << c.maxOpen;
  }
  // Every write landed, whichever handle it went through.
  const auto times = [](const std::string& text, size_t n) {
    std::string out;
    while (n-- > 0) out += text;
    return out;
  };
  // Each case wrote a twice and c once, so over four cases a has eight lines and c has four.
  EXPECT_EQ(readFile(file("a")), times("a\r\n", 2 * std::size(cases)));
  EXPECT_EQ(readFile(file("c")), times("c\r\n", std::size(cases)));
}

// Held lines reach their files at the flush, each file in one piece and in order, also when a
// file was deleted in between; every other way out of a hold writes first.
TEST(ChatLog, HeldLinesAreWrittenAtTheFlushAndNeverLost) {
  VESK_SKIP_UNDER_WINE_DELETE();
  TempDir dir;
  const auto file = [&](const std::string& key) { return dir.path() / "logs" / (key + ".log"); };
  irc::ChatLog log;
  // Outside a hold, a line is written at once.
  log.append("a", file("a"), "a1\r\n");
  EXPECT_EQ(readFile(file("a")), "a1\r\n");  // not held: at once

  log.hold();
  for (const char* text : {"a2\r\n", "b1\r\n", "a3\r\n"}) log.append(std::string(1, text[0]), file(std::string(1, text[0])), text);
  EXPECT_EQ(readFile(file("a")), "a1\r\n");
  EXPECT_EQ(readFile(file("b")), "");
  // a is deleted while its lines are held. The flush makes it again with only the two held lines,
  // and b gets its first line.
  fs::remove(file("a"));
  log.flush();
  EXPECT_EQ(readFile(file("a")), "a2\r\na3\r\n");
  EXPECT_EQ(readFile(file("b")), "b1\r\n");
  log.append("b", file("b"), "b2\r\n");
  EXPECT_EQ(readFile(file("b")), "b1\r\nb2\r\n");  // the flush ended the hold

  log.hold();
  log.append("b", file("b"), "b3\r\n");
  // Closing one file writes its held lines first.
  log.close("b");
  EXPECT_EQ(readFile(file("b")), "b1\r\nb2\r\nb3\r\n");
  log.append("a", file("a"), "a4\r\n");
  // closeAll writes the held lines of every other file.
  log.closeAll();
  EXPECT_EQ(readFile(file("a")), "a2\r\na3\r\na4\r\n");
  // With keepOpen false, the line is written through and no handle is kept.
  log.append("c", file("c"), "c1\r\n", /*keepOpen=*/false);  // a disconnected connection writes through
  EXPECT_EQ(readFile(file("c")), "c1\r\n");
  log.flush();

  // With room for one handle, opening e's file evicts d's, and d's held line is written at that
  // moment. e's line stays held until the flush.
  irc::ChatLog one(1);  // room for one handle: the one that makes room is written first
  one.hold();
  one.append("d", file("d"), "d1\r\n");
  one.append("e", file("e"), "e1\r\n");
  EXPECT_EQ(readFile(file("d")), "d1\r\n");
  {
    // A held line is written when its log is destroyed.
    irc::ChatLog last;
    last.hold();
    last.append("f", file("f"), "f1\r\n");
  }
  EXPECT_EQ(readFile(file("f")), "f1\r\n");  // written when the log goes away
  one.flush();
  EXPECT_EQ(readFile(file("e")), "e1\r\n");
}

// A burst read from the socket in one piece, longer than one batch, is shown and logged whole and
// in order.
TEST_F(ChatLogConn, ABurstReadTogetherIsShownAndLoggedWhole) {
  joinChan();
  std::string burst;
  std::vector<std::string> want{"* Now talking in #chan"};
  // 3 * kBatchLines + 7 messages go out in one write, more than three batches' worth.
  for (size_t i = 0; i < 3 * irc::kBatchLines + 7; ++i) {
    burst += ":alice!a@h PRIVMSG #chan :line " + std::to_string(i) + "\r\n";
    want.push_back("<alice> line " + std::to_string(i));
  }
  h.server.sendRaw(burst);
  h.feed({});  // the answer to its PING leaves after the batch that holds it is logged
  EXPECT_EQ(logged(folder() / "#chan.log"), want);
  // Read on the network thread, the file matches the window's lines exactly.
  h.onNet([&](Conn& c) { EXPECT_EQ(readFile(folder() / "#chan.log"), windowLog(*c.findWin("#chan"))); });
}

}  // namespace
}  // namespace vesk::test
