#pragma once
// Reading the plain chat logs: the list of them for a rebuild, their lines, and the lines around
// one of them. Nothing here writes to a log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/records.h"

namespace vesk::history {

struct LogFile {
  std::string network, window;  // the folder's and the file's names, UTF-8
  std::filesystem::path path;
  std::uintmax_t size = 0;      // when listed: a rebuild reads no further
};

// Every <dataDir>/logs/<network>/<window>.log, sorted by network and window.
std::vector<LogFile> listLogs(const std::filesystem::path& dataDir);
std::filesystem::path logFile(const std::filesystem::path& dataDir, const std::string& network,
                              const std::string& window);
// Calls fn for each whole line (without its line end) within the first `size` bytes, until it
// returns false; a last
// line still being written (no line end yet) is left for the index's own entry.
void readLines(const std::filesystem::path& file, std::uintmax_t size,
               const std::function<bool(std::string_view)>& fn);
// Up to `around` lines before and after the first line equal to e.line in e's log.
Context readContext(const std::filesystem::path& dataDir, const Entry& e, int around);

}  // namespace vesk::history
