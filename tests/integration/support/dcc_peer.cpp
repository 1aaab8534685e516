/*
 * Starts other IRC clients as child processes for DCC tests, lets a test drive them, and collects
 * what they print and log. DccPeer::launch forks the child into its home folder, either on a
 * pseudo-terminal whose output a reader thread (pump) gathers into a capped buffer, or with output
 * sent to console.log; stop signals the child, reaps it, then joins that thread and closes the
 * terminal. WeechatPeer and IrssiPeer each build their setup (a command list or a config file),
 * launch, then poll their channel log until the join line appears, throwing with their logs if it
 * does not. WeeChat is driven through the FIFO its plugin opens, irssi by typing into its
 * terminal.
 */
#include "integration/support/dcc_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// Declared so that launch can copy the test's own environment into the child's.
extern char** environ;

namespace vesk::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sleep between checks in pollUntil, so any wait can overrun its timeout by up to this much.
constexpr auto kPoll = 50ms;
// How long stop waits after SIGTERM before it sends SIGKILL.
constexpr auto kPeerStopGrace = 3s;
// pump trims its buffer back to this size once it grows past twice this size, so terminal output
// held stays between 64 and 128 KiB.
constexpr std::size_t kOutputKept = 64 * 1024;

// Checks `done` before looking at the clock, so a condition that already holds returns true even
// with a zero timeout.
template <class Pred>
bool pollUntil(std::chrono::milliseconds timeout, Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// A missing or unreadable file gives an empty string, so the waits below treat it as not yet
// written.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `dir`, each headed by its name: what a peer logged, for failure messages.
std::string dumpFiles(const fs::path& dir, const std::string& ext) {
  std::ostringstream out;
  std::error_code ec;
  // The error_code overloads end the walk instead of throwing, so a peer that never created its
  // log folder yields empty text.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ext) continue;
    out << "--- " << it->path().string() << "\n" << readText(it->path()) << "\n";
  }
  return out.str();
}

// Terminal output as plain text: escape sequences dropped, a cursor move to a new row read as a
// line break.
std::string plainText(const std::string& term) {
  std::string out;
  for (std::size_t i = 0; i < term.size(); ++i) {
    const char c = term[i];
    if (c != '\x1b') {
      // Control characters other than newline and tab are dropped, so "\r\n" becomes "\n"; bytes
      // of 0x80 and above are kept, so UTF-8 passes through.
      if (c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) out += c;
      continue;
    }
    // A CSI sequence: parameters are skipped up to the final byte in 0x40 to 0x7e. For ESC [ 1 2 ;
    // 1 H the scan stops at 'H', a line break is added unless one just ended the text, and the
    // loop's ++i moves past 'H'. An unterminated sequence runs j to the end and ends the loop.
    if (i + 1 < term.size() && term[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < term.size() && !(term[j] >= 0x40 && term[j] <= 0x7e)) ++j;
      if (j < term.size() && term[j] == 'H' && !out.empty() && out.back() != '\n') out += '\n';
      i = j;
    } else {
      i += 2;  // a character-set choice such as ESC ( B
    }
  }
  // Rows the screen only repainted with blanks say nothing.
  std::string lines;
  std::istringstream in(out);
  // A row such as "      " left by repainting is dropped; any row with another character is kept.
  for (std::string l; std::getline(in, l);) {
    if (l.find_first_not_of(' ') != std::string::npos) lines += l + "\n";
  }
  return lines;
}

std::optional<std::string> missingBinary(const char* path, const char* package) {
  if (::access(path, X_OK) == 0) return std::nullopt;
  return std::string(path) + " is not installed (Debian package " + package + ", see scripts/deps)";
}

}  // namespace

// Each draw fills eight bytes and the last draw only what remains: for n = 10, two draws give 8
// and then 2 bytes. The generator is seeded afresh per call, so content differs every run.
std::string randomBytes(std::size_t n) {
  std::mt19937_64 gen(std::random_device{}());
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const auto v = gen();
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
  }
  return out;
}

// Truncates any earlier content; a failed write shows up at flush and throws.
void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
}

std::string readBytes(const fs::path& p) { return readText(p); }

// A missing file reports an error code rather than throwing and so counts as not there yet.
bool waitForFileSize(const fs::path& p, std::uintmax_t size, std::chrono::milliseconds timeout) {
  return pollUntil(timeout, [&] {
    std::error_code ec;
    return fs::file_size(p, ec) == size && !ec;
  });
}

// Rereads the whole file on every poll.
bool waitForFileText(const fs::path& p, const std::string& needle, std::chrono::milliseconds timeout) {
  return pollUntil(timeout, [&] { return readText(p).find(needle) != std::string::npos; });
}

// ---- DccPeer

DccPeer::DccPeer(std::string nick) : nick_(std::move(nick)) { fs::create_directories(downloads()); }

DccPeer::~DccPeer() { stop(); }

void DccPeer::launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool terminal) {
  // Everything the child needs is built before the fork: the test process has threads.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  envStore.push_back("HOME=" + home().string());
  for (const auto& e : env) envStore.push_back(e);
  std::vector<char*> cenv;
  for (auto& e : envStore) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::string console = (home() / "console.log").string();
  const std::string cwd = home().string();

  int master = -1, slave = -1;
  if (terminal) {
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 160;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
  }
  // Recorded before the fork so the child can tell whether its parent already died before
  // PR_SET_PDEATHSIG took effect, in which case the signal would never come.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no peer outlives a crashed test
    if (::getppid() != parent) ::_exit(127);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // A new session with the slave as its controlling terminal, so the peer runs as on a real
    // terminal.
    if (terminal) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
    } else {
      int in = ::open("/dev/null", O_RDONLY);
      // O_TRUNC gives each launch a fresh console.log; stdout and stderr share one open file
      // description.
      int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
      if (in < 0 || out < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::close_range(3, ~0U, 0);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  // The parent's slave copy is closed so that reads on the master fail once the child's side is
  // gone, which ends pump.
  if (terminal) {
    ::close(slave);
    pty_ = master;
    reader_ = std::thread([this] { pump(); });
  }
}

// Runs on reader_ until the terminal fails or closes. The 200 ms poll timeout makes it look at
// stopping_ only when idle, so output still pending is read before it quits.
void DccPeer::pump() {
  char buf[8192];
  for (;;) {
    pollfd p{pty_, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    if (r == 0) {
      if (stopping_) return;
      continue;
    }
    ssize_t n = ::read(pty_, buf, sizeof buf);
    if (n <= 0) return;  // EIO once the child has gone
    std::lock_guard lk(outMu_);
    out_.append(buf, static_cast<std::size_t>(n));
    if (out_.size() > 2 * kOutputKept) out_.erase(0, out_.size() - kOutputKept);
  }
}

// Loops over partial writes and retries on EINTR. Needs terminal mode: with pty_ at -1 the write
// fails and this throws.
void DccPeer::type(const std::string& text) {
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(pty_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type into the terminal of " + nick_);
    off += static_cast<std::size_t>(n);
  }
}

// Reaps the child once it has exited and sets pid_ to -1, so a later stop does nothing; a waitpid
// error counts as still running.
bool DccPeer::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Copies the buffer under the lock and converts it outside it. With no terminal (pty_ below 0) the
// text comes from console.log. The tail may start mid-line.
std::string DccPeer::outputTail(std::size_t bytes) const {
  std::string text;
  {
    std::lock_guard lk(outMu_);
    text = out_;
  }
  text = pty_ < 0 ? readText(home() / "console.log") : plainText(text);
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// stopping_ is set first so pump ends at its next idle poll; the thread is joined before pty_ is
// closed so it never polls a closed or reused descriptor. pid_ and pty_ are reset, so a second
// call, such as from the destructor, does nothing more.
void DccPeer::stop() {
  stopping_ = true;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!pollUntil(kPeerStopGrace, [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (pty_ >= 0) {
    ::close(pty_);
    pty_ = -1;
  }
}

// ---- WeechatPeer

std::optional<std::string> WeechatPeer::unavailable() {
  if (auto why = missingBinary(kBinary, "weechat-headless")) return why;
  // The xfer and fifo plugins come in a package of their own.
  std::error_code ec;
  // xfer.so is looked for directly under each folder and one level below it, such as a multiarch
  // folder.
  for (const fs::path dir : {"/usr/lib", "/usr/lib64"}) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (fs::exists(it->path() / "weechat/plugins/xfer.so")) return std::nullopt;
    }
    if (fs::exists(dir / "weechat/plugins/xfer.so")) return std::nullopt;
  }
  return std::string("the WeeChat xfer plugin is not installed (Debian package weechat-plugins, see scripts/deps)");
}

WeechatPeer::WeechatPeer(int ircPort, const std::string& nick, std::chrono::milliseconds timeout)
    : DccPeer(nick) {
  // A flush delay of 0 makes the logger write at once, which the join wait below and chatLog
  // depend on.
  const std::vector<std::string> setup = {
      "/set logger.file.flush_delay 0",
      "/set xfer.file.auto_accept_files on",
      "/set xfer.file.auto_accept_chats on",
      "/set xfer.file.download_path " + downloads().string(),
      "/set xfer.file.use_nick_in_filename off",
      "/set xfer.file.convert_spaces off",
      "/set xfer.network.own_ip 127.0.0.1",
      "/server add " + kServer + " 127.0.0.1/" + std::to_string(ircPort),
      "/set irc.server." + kServer + ".nicks " + nick,
      "/set irc.server." + kServer + ".autojoin #t",
      "/connect " + kServer,
  };
  std::string run;
  // Joined with ';' into the single -r argument: {"/a", "/b"} becomes "/a;/b".
  for (const auto& c : setup) run += (run.empty() ? "" : ";") + c;
  launch({kBinary, "--dir", home().string(), "-P", "irc,xfer,logger,fifo", "-r", run}, {}, false);
  const fs::path channelLog = home() / "logs" / ("irc." + kServer + ".#t.weechatlog");
  if (!waitForFileText(channelLog, "has joined #t", timeout)) {
    throw std::runtime_error("WeeChat did not join #t\n" + logs() + "--- console\n" + outputTail());
  }
}

WeechatPeer::~WeechatPeer() = default;

void WeechatPeer::fifoWrite(const std::string& line) {
  // The FIFO name holds the child's pid, so this needs a launched peer. Opening a FIFO for writing
  // with O_NONBLOCK fails while no reader has it open, hence the retries for up to 10 s.
  const fs::path fifo = home() / ("weechat_fifo_" + std::to_string(pid()));
  int fd = -1;
  // The plugin opens its pipe shortly after start; until then there is no reader.
  pollUntil(10s, [&] {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  if (fd < 0) throw std::runtime_error("no WeeChat FIFO at " + fifo.string());
  const std::string text = line + "\n";
  // One write; anything short of the whole line throws.
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) throw std::runtime_error("cannot write to " + fifo.string());
}

void WeechatPeer::command(const std::string& cmd) { input("irc.server." + kServer, cmd); }

// The line format is the buffer's full name, a space, '*', then the text.
void WeechatPeer::input(const std::string& buffer, const std::string& text) { fifoWrite(buffer + " *" + text); }

std::string WeechatPeer::logs() const { return dumpFiles(home() / "logs", ".weechatlog"); }

// ---- IrssiPeer

std::optional<std::string> IrssiPeer::unavailable() { return missingBinary(kBinary, "irssi"); }

// The config is written before launch; with autosave off irssi leaves it as written. The autolog
// path with tag and channel gives logs/vesktest/#t.log, the file waited on below.
IrssiPeer::IrssiPeer(int ircPort, const std::string& nick, std::chrono::milliseconds timeout) : DccPeer(nick) {
  std::ofstream(home() / "config")
      << "servers = ( { address = \"127.0.0.1\"; chatnet = \"" << kNetwork << "\"; port = \"" << ircPort
      << "\"; autoconnect = \"yes\"; } );\n"
      << "chatnets = { " << kNetwork << " = { type = \"IRC\"; }; };\n"
      << "channels = ( { name = \"#t\"; chatnet = \"" << kNetwork << "\"; autojoin = \"yes\"; } );\n"
      << "settings = {\n"
      << "  core = { real_name = \"irssi peer\"; user_name = \"" << nick << "\"; nick = \"" << nick
      << "\"; settings_autosave = \"no\"; };\n"
      << "  \"fe-common/core\" = { autolog = \"yes\"; autolog_path = \"" << (home() / "logs").string()
      << "/$tag/$0.log\"; };\n"
      << "  \"irc/dcc\" = { dcc_autoget = \"yes\"; dcc_download_path = \"" << downloads().string()
      << "\"; dcc_own_ip = \"127.0.0.1\"; };\n"
      << "};\n";
  // Terminal mode, with TERM set so irssi can draw its screen.
  launch({kBinary, "--home=" + home().string()}, {"TERM=xterm"}, true);
  const fs::path channelLog = home() / "logs" / kNetwork / "#t.log";
  if (!waitForFileText(channelLog, "has joined #t", timeout)) {
    throw std::runtime_error("irssi did not join #t\n" + logs() + "--- terminal\n" + outputTail());
  }
}

IrssiPeer::~IrssiPeer() = default;

// "\r" is the Enter key on the terminal.
void IrssiPeer::command(const std::string& cmd) { type(cmd + "\r"); }

std::string IrssiPeer::logs() const { return dumpFiles(home() / "logs", ".log"); }

}  // namespace vesk::test
