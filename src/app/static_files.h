#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::app {

struct EmbeddedFile {
  const char* name;
  std::string_view data;
};

// The page files built into the program (generated from ui/).
const std::vector<EmbeddedFile>& embeddedFiles();

struct StaticFile {
  std::string_view data;
  std::string contentType;
};
// "/" serves index.html; anything else must name an embedded file exactly.
std::optional<StaticFile> findStaticFile(std::string_view path);
std::string contentTypeFor(std::string_view name);

}  // namespace vesk::app
