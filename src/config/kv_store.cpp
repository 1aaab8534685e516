/*
 * Keeps the scripts' single JSON value in scriptdata.json in the data folder. kvRead parses it
 * with the bounded parser and falls back to an empty object. kvWrite serialises it, refuses text
 * of kKvMaxBytes or more, and writes it atomically.
 */
#include "config/kv_store.h"

#include <system_error>

#include "config/atomic_file.h"
#include "base/json_bounded.h"

namespace vesk::config {

std::filesystem::path kvPath(const std::filesystem::path& dataDir) {
  return dataDir / "scriptdata.json";
}

nlohmann::json kvRead(const std::filesystem::path& dataDir) {
  const auto text = readWholeFile(kvPath(dataDir));
  if (!text) return nlohmann::json::object();
  auto j = parseJsonBounded(*text);
  if (j.is_discarded()) return nlohmann::json::object();
  return j;
}

bool kvWrite(const std::filesystem::path& dataDir, const nlohmann::json& value) {
  // Invalid UTF-8 inside strings is replaced rather than thrown on.
  const std::string text = value.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() >= kKvMaxBytes) return false;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  return writeFileAtomic(kvPath(dataDir), text);
}

}  // namespace vesk::config
