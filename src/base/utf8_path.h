// Paths hold UTF-8 inside the process. On Windows a path built from a narrow string would be read
// in the ANSI code page, and argv and getenv come in it too: these read them as UTF-8 / wide.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::base {

std::filesystem::path pathFromUtf8(std::string_view utf8);
// The process's arguments as UTF-8 (on Windows from the wide command line).
std::vector<std::string> utf8Args(int argc, char** argv);
// An environment variable as UTF-8; nullopt when unset.
std::optional<std::string> utf8Env(const char* name);

}  // namespace vesk::base
