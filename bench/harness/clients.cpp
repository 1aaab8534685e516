/*
 * Starts and drives the clients under measurement. Vesk runs as a child whose first stdout line
 * gives its port and access token; the constructor then opens the event stream and waits for its
 * first event, and every post sends JSON to /api/<name> with that token. WeeChat is started with
 * its commands on the command line. findFile polls a directory tree for a file, and FileTail reads
 * a growing file in steps, keeping a short tail so a match split between steps is still seen.
 */
#include "harness/clients.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Vesk::Vesk(const std::string& binary, const std::string& dir, StreamReader::OnEvent onEvent) : dataDir(dir) {
  // The child's stderr goes to stderr.txt in the data directory.
  child = std::make_unique<Child>(std::vector<std::string>{binary, "--no-window", "--data", dataDir},
                                  dataDir + "/stderr.txt");
  auto line = child->readLine(15s);
  const std::string prefix = "Vesk running at http://127.0.0.1:";
  if (!line || line->rfind(prefix, 0) != 0) throw std::runtime_error("vesk printed no address");
  // The line must start with the address prefix. stoi reads the port's digits and stops at the
  // slash, and the token is everything after /?t=.
  const std::string rest = line->substr(prefix.size());
  port = std::stoi(rest);
  token = rest.substr(rest.find("/?t=") + 4);
  stream = std::make_unique<StreamReader>(port, token, std::move(onEvent));
  if (!waitUntil([&] { return stream->firstEventAfter().has_value(); }, 15s))
    throw std::runtime_error("no snapshot from vesk");
}

// Asks Vesk to exit and stops the child if it has not ended within 5 s; only then is the event
// stream dropped.
Vesk::~Vesk() {
  post("exit", "{}");
  if (!child->waitExit(5s)) child->stop();
  stream.reset();
}

std::optional<HttpAnswer> Vesk::post(const std::string& name, const std::string& json) {
  return httpPost(port, "/api/" + name, json, token);
}

std::string Vesk::connect(int ircPort, const std::string& nick) {
  // The JSON is assembled by hand, with the nick inserted as is.
  auto a = post("connect", R"({"net":{"name":"bench","host":"127.0.0.1","port":)" + std::to_string(ircPort) +
                               R"(,"nick":")" + nick + R"("}})");
  if (!a || a->status != 200) throw std::runtime_error("vesk connect failed");
  // The cid is cut from the body text: everything after the 7-character key up to the next quote,
  // so {"cid":"c7"} gives c7.
  auto at = a->body.find("\"cid\":\"");
  if (at == std::string::npos) throw std::runtime_error("vesk connect answered " + a->body);
  at += 7;
  return a->body.substr(at, a->body.find('"', at) - at);
}

WeeChat::WeeChat(const std::string& binary, const std::string& d, int ircPort, const std::string& nick) : dir(d) {
  // Startup commands, joined with semicolons for -r: log writes without delay, the nick, plain
  // TCP, the server entry and the connect. Nothing here waits for WeeChat to connect.
  const std::string cmds = "/set logger.file.flush_delay 0;/set irc.server_default.nicks " + nick +
                           ";/set irc.server_default.tls off;/server add bench 127.0.0.1/" +
                           std::to_string(ircPort) + ";/connect bench";
  child = std::make_unique<Child>(std::vector<std::string>{binary, "--dir", dir, "--no-script", "-P", "irc,logger",
                                                           "-r", cmds},
                                  dir + "/stderr.txt");
}

std::optional<std::string> findFile(const std::string& dir, const std::string& part, std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  waitUntil(
      [&] {
        // The error_code overloads make a missing or changing directory end the scan quietly, so
        // the poll retries every 2 ms instead of throwing.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
          if (it->is_regular_file(ec) && it->path().filename().string().find(part) != std::string::npos) {
            found = it->path().string();
            return true;
          }
        }
        return false;
      },
      timeout, 2ms);
  return found;
}

// Opens the file on each call and reads from offset_ to the current end; a missing file gives
// false.
bool FileTail::has(const std::string& text) {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool hit = false;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(offset_));
    if (n <= 0) break;
    offset_ += static_cast<uint64_t>(n);
    carry_.append(buf, static_cast<size_t>(n));
    if (carry_.find(text) != std::string::npos) hit = true;
    // Keeps the last text.size() bytes, so a match split across reads or calls is still found;
    // e.g. with text abc, a read ending in ab followed by one starting with c matches. Each call
    // sees only new bytes plus this tail, so a call with nothing new returns false.
    if (carry_.size() > text.size()) carry_.erase(0, carry_.size() - text.size());
  }
  close(fd);
  return hit;
}

std::string defaultVesk() {
  // Tries the paths in order, relative to the working directory, and returns the first that exists
  // as an absolute path; otherwise it returns the bare name.
  for (const char* p : {"build/vesk", "../vesk", "./vesk"})
    if (fs::exists(p)) return fs::absolute(p).string();
  return "vesk";
}

std::string defaultWeeChat() { return "weechat-headless"; }

}  // namespace bench
