// Whole-file writes: the text goes to "<name>.tmp" (owner read/write only) and is renamed over
// the target, so a reader sees the old file or the new one, never a part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::config {

// False when the temporary file could not be written or renamed; the target is then untouched.
bool writeFileAtomic(const std::filesystem::path& target, std::string_view text);

// The file's bytes, or nullopt when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace vesk::config
