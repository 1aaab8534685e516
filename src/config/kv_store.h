// The scripts' key-value file "scriptdata.json": one JSON value the store never interprets.
#pragma once

#include <cstddef>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace vesk::config {

// Serializations of this size or more are refused.
inline constexpr std::size_t kKvMaxBytes = 8u << 20;

std::filesystem::path kvPath(const std::filesystem::path& dataDir);

// The stored value (what kvWrite last wrote, null included); {} when the file is missing, not
// valid JSON or nested too deep.
nlohmann::json kvRead(const std::filesystem::path& dataDir);

// Writes the value with one-space indentation through a fresh temporary file and a rename;
// parallel writes of one folder follow each other. False when it is too large (the file is left
// as it was) or the write failed.
bool kvWrite(const std::filesystem::path& dataDir, const nlohmann::json& value);

}  // namespace vesk::config
