#include "irc/chat_log.h"

#include <algorithm>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "base/device_names.h"
#include "base/utf8_path.h"
#include "config/store.h"
#include "history/index.h"
#include "irc/conn.h"
#include "base/text.h"

namespace vesk::irc {

namespace fs = std::filesystem;

namespace {

std::string logTime(int64_t millis) {
  // Whole seconds, rounded down also before 1970.
  const int64_t secs = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
  const std::tm tm = localTime(secs).value_or(std::tm{});
  // Compiled formats: every logged line comes here, and parsing a format cost more than using it.
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02} {:02}:{:02}:{:02}"), tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool isUnsafe(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

bool openLog(AppendFile& f, const fs::path& file) {
  makeLogDirs(file.parent_path());
  return f.open(file);
}

const std::string kStatusLog = "status";

// Control characters from remote text would reach whoever reads the log in a terminal: an
// escape sequence, or a lone CR that hides the start of the line. C0 and C1 controls go (tab
// stays); everything else is kept as it came.
std::string withoutControls(std::string s) {
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    s[out++] = s[i];
  }
  s.resize(out);
  return s;
}

}  // namespace

std::string plainLine(const Line& l) {
  const std::string time = logTime(l.Time);
  const std::string text = withoutControls(stripCodes(l.Text));
  switch (l.Kind) {
    case LineKind::Msg:
      return fmt::format(FMT_COMPILE("[{}] <{}{}> {}"), time, l.Mode, l.Nick, text);
    case LineKind::Action:
      return fmt::format(FMT_COMPILE("[{}] * {} {}"), time, l.Nick, text);
    case LineKind::Notice:
      if (!l.Nick.empty()) return fmt::format(FMT_COMPILE("[{}] -{}- {}"), time, l.Nick, text);
      break;
    default:
      break;
  }
  return fmt::format(FMT_COMPILE("[{}] * {}"), time, text);
}

std::string safeName(std::string_view name) {
  std::string out(name);
  std::replace_if(out.begin(), out.end(), isUnsafe, '_');
  if (out.find_first_not_of(". ") == std::string::npos) out.assign(std::max<std::size_t>(out.size(), 1), '_');
#ifdef _WIN32
  // Windows drops a name's trailing dots and spaces ("#a." would write to "#a"'s log) and takes
  // CON, NUL, COM1... for devices.
  for (auto i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  if (base::isWindowsDeviceName(out)) out.insert(0, "_");
#endif
  return out;
}

fs::path logPath(const fs::path& dataDir, std::string_view network, std::string_view window) {
  return dataDir / "logs" / base::pathFromUtf8(safeName(network)) / base::pathFromUtf8(safeName(window) + ".log");
}

ChatLog::ChatLog(std::size_t maxOpen, std::chrono::milliseconds idle) : maxOpen_(maxOpen), idle_(idle) {}

// The identity check comes with the write, so a file deleted, moved or replaced since the last
// one is opened anew before its lines go out.
void ChatLog::write(Open& o) {
  if (o.pending.empty()) return;
  if (!o.file.isAt(o.path)) {
    // Closed first: on Windows a file deleted while open keeps its name until its last handle
    // closes, and no new file can be made under it before.
    o.file.close();
    openLog(o.file, o.path);
  }
  if (o.file.isOpen()) o.file.append(o.pending);
  o.pending.clear();
}

void ChatLog::drop(std::vector<Open>::iterator it) {
  write(*it);
  open_.erase(it);
}

void ChatLog::append(const std::string& key, std::string_view id, const std::function<fs::path()>& file,
                     std::string_view text, bool keepOpen) {
  const auto now = Clock::now();
  for (auto it = open_.begin(); it != open_.end();) {
    if (now - it->used >= idle_) {
      write(*it);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
  if (!keepOpen || maxOpen_ == 0) {
    closeAll();
    AppendFile f;
    if (openLog(f, file())) f.append(text);
    return;
  }
  auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.key == key; });
  // A window or network renamed: the lines gathered so far belong to the old file.
  if (it != open_.end() && it->id != id) {
    drop(it);
    it = open_.end();
  }
  if (it == open_.end()) {
    fs::path path = file();
    AppendFile f;
    if (!openLog(f, path)) return;
    if (open_.size() >= maxOpen_)
      drop(std::min_element(open_.begin(), open_.end(), [](const Open& a, const Open& b) { return a.used < b.used; }));
    open_.push_back(Open{key, std::string(id), std::move(path), std::move(f), now, {}});
    it = std::prev(open_.end());
  }
  it->pending += text;
  it->used = now;
  if (!held_) write(*it);
}

ChatLog& ChatLog::operator=(ChatLog&& o) {
  if (this == &o) return *this;
  closeAll();
  maxOpen_ = o.maxOpen_;
  idle_ = o.idle_;
  held_ = std::exchange(o.held_, false);
  open_ = std::move(o.open_);
  o.open_.clear();
  return *this;
}

void ChatLog::flush() {
  held_ = false;
  for (auto& o : open_) write(o);
}

void ChatLog::close(const std::string& key) {
  if (auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.key == key; }); it != open_.end())
    drop(it);
}

void ChatLog::closeAll() {
  for (auto& o : open_) write(o);
  open_.clear();
}

void logLine(Conn& c, const Window& w, const Line& l) {
  try {
    if (!c.settings()->Logging) return;
    const std::string network = c.displayName();
    const std::string& window = w.Type == WinType::Status ? kStatusLog : w.Name;
    // The names, not the path built from them, tell whether the open file is still the right one.
    const std::string id = network + '\0' + window;
    std::string text = plainLine(l);
    // Handed to the index before the line is written, never after: a rebuild reading the logs
    // meanwhile can then tell the lines it finds there from the ones still to come.
    if (c.env.history) c.env.history->add({safeName(network), safeName(window), text});
    text += "\r\n";
    c.chatLog.append(
        w.Key, id, [&] { return logPath(c.env.store.dataDir(), network, window); }, text,
        c.State != ConnState::Disconnected);
  } catch (...) {
    // Nothing about logging reaches the user or the chat: a name the file system cannot
    // take, or memory running out, leaves the line unlogged.
  }
}

}  // namespace vesk::irc
