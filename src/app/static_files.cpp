/*
 * Looks up page files among the embedded ones by exact name and pairs their bytes with a content
 * type chosen from the name's extension.
 */
#include "app/static_files.h"

#include <array>
#include <utility>

namespace vesk::app {

std::string contentTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The suffix check is case-sensitive: "app.JS" falls through to application/octet-stream.
  for (const auto& [ext, type] : kTypes)
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
      return std::string(type);
  return "application/octet-stream";
}

std::optional<StaticFile> findStaticFile(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  // Only the leading slash is removed, so "/a/b.js" looks for an embedded file literally named
  // "a/b.js".
  std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
  for (const auto& f : embeddedFiles())
    if (name == f.name) return StaticFile{f.data, contentTypeFor(name)};
  return std::nullopt;
}

}  // namespace vesk::app
