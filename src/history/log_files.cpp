/*
 * Finds and reads the plain chat logs, which sit at <data folder>/logs/<network>/<window>.log.
 * listLogs gives each log with the size it had when listed, sorted by network and then window.
 * readLines reads a file up to such a size in 1 MiB chunks and hands each complete line to a
 * callback until the callback returns false. readContext uses readLines to find an indexed line in
 * its log, together with its neighbours.
 */
#include "history/log_files.h"

#include <algorithm>
#include <deque>
#include <fstream>

namespace vesk::history {

namespace fs = std::filesystem;

namespace {

// Conversions go through u8string, so names outside ASCII keep their UTF-8 bytes on every
// platform.
std::string utf8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

fs::path logFile(const fs::path& dataDir, const std::string& network, const std::string& window) {
  return dataDir / "logs" / fromUtf8(network) / fromUtf8(window + ".log");
}

std::vector<LogFile> listLogs(const fs::path& dataDir) {
  std::vector<LogFile> out;
  std::error_code ec;
  // The error_code overloads make a missing or unreadable logs folder end the listing quietly.
  for (fs::directory_iterator nets(dataDir / "logs", ec), end; !ec && nets != end; nets.increment(ec)) {
    if (!nets->is_directory(ec)) continue;
    for (fs::directory_iterator files(nets->path(), ec); !ec && files != end; files.increment(ec)) {
      const fs::path& p = files->path();
      if (p.extension() != ".log" || !files->is_regular_file(ec)) continue;
      // readLines stops at this size, so lines appended after the listing are not read.
      const auto size = files->file_size(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      out.push_back({utf8(nets->path().filename()), utf8(p.stem()), p, size});
    }
    // Lets an unreadable network folder end only its own inner loop, not the outer one.
    ec.clear();
  }
  std::sort(out.begin(), out.end(), [](const LogFile& a, const LogFile& b) {
    return std::tie(a.network, a.window) < std::tie(b.network, b.window);
  });
  return out;
}

// Bytes after the last newline within size stay in carry and are never handed to fn.
void readLines(const fs::path& file, std::uintmax_t size, const std::function<bool(std::string_view)>& fn) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::string buf(1 << 20, '\0');
  std::string carry;
  std::uintmax_t left = size;
  while (left > 0 && in) {
    in.read(buf.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(buf.size(), left)));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    left -= got;
    std::string_view chunk(buf.data(), got);
    size_t start = 0;
    // A line split across two chunks is joined through carry before it is handed on.
    for (size_t nl; (nl = chunk.find('\n', start)) != std::string_view::npos; start = nl + 1) {
      std::string_view line = chunk.substr(start, nl - start);
      if (!carry.empty()) {
        carry.append(line);
        line = carry;
      }
      // Removes a trailing carriage return, so CRLF lines compare equal to LF ones.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!fn(line)) return;
      carry.clear();
    }
    carry.append(chunk.substr(start));
  }
}

// Before the hit, the deque keeps at most `around` lines; after it, after counts down. With around
// 2 and lines A B C D E where C is the hit, the result is A B C D E with at = 2. The first
// matching line wins.
Context readContext(const fs::path& dataDir, const Entry& e, int around) {
  Context out{e.network, e.window, {}, -1, {}};
  const fs::path file = logFile(dataDir, e.network, e.window);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) {
    out.error = "The log of this window is gone.";
    return out;
  }
  std::deque<std::string> lines;
  int after = -1;  // lines still wanted after the hit; -1 before it was found
  readLines(file, size, [&](std::string_view line) {
    if (after > 0) {
      lines.emplace_back(line);
      return --after > 0;
    }
    lines.emplace_back(line);
    if (line == e.line) {
      after = around;
      out.at = static_cast<int>(lines.size()) - 1;
      return around > 0;
    }
    if (static_cast<int>(lines.size()) > around) lines.pop_front();
    return true;
  });
  if (out.at < 0) {
    out.error = "The line is no longer in its log.";
    return out;
  }
  out.lines.assign(lines.begin(), lines.end());
  return out;
}

}  // namespace vesk::history
