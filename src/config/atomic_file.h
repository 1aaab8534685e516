// Whole-file writes: the text goes to a fresh temporary file beside the target (owner read/write
// only, created exclusively, never through a link) and is renamed over the target, so a reader
// sees the old file or the new one, never a part.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::config {

// False when the temporary file could not be written or renamed; the target is then untouched
// and no temporary file is left behind. Writes of one target are serialised within the process.
bool writeFileAtomic(const std::filesystem::path& target, std::string_view text);

// Whether `name` is a temporary name writeFileAtomic uses (or once used) for `target`.
bool isTemporaryName(const std::filesystem::path& target, std::string_view name);

// Removes the regular files beside `target` that carry its temporary names and were last
// written at least `minAge` ago: the remains of a save that crashed. Links and folders stay,
// and a younger file may belong to a save running in another copy of the program.
void removeStaleTemporaries(const std::filesystem::path& target, std::chrono::seconds minAge);

// The file's bytes, or nullopt when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace vesk::config
