// The scripts' key-value file "scriptdata.json": one JSON value the store never interprets.
#pragma once

#include <cstddef>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace vesk::config {

// Serializations of this size or more are refused.
inline constexpr std::size_t kKvMaxBytes = 8u << 20;

// The stored value (what kvWrite last wrote, null included); {} when the file is missing or
// not valid JSON.
nlohmann::json kvRead(const std::filesystem::path& dataDir);

// Writes the value with one-space indentation through "scriptdata.json.tmp" and a rename.
// False when it is too large (the file is left as it was) or the write failed.
bool kvWrite(const std::filesystem::path& dataDir, const nlohmann::json& value);

}  // namespace vesk::config
