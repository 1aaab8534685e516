/*
 * Helpers for forwarding a page's upload to the sharing server. They check the address, read the
 * announced size, build a streamed POST whose body comes from a Pipe, and turn the server's answer
 * into a status and JSON for the page.
 */
#include "sharing/upload.h"

#include <fmt/format.h>

#include <charconv>

#include "base/json_bounded.h"
#include "events/events.h"
#include "sharing/pipe.h"

namespace vesk::sharing {

std::string userAgent() { return std::string("Vesk/") + events::kVersion; }

std::optional<std::string> uploadAddress(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return std::nullopt;
  s = s.substr(a, s.find_last_not_of(kSpace) - a + 1);
  if (!s.starts_with("https://") && !s.starts_with("http://")) return std::nullopt;
  return std::string(s);
}

int64_t announcedSize(std::string_view header) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), n);
  // Anything other than a whole non-negative decimal number gives 0. Example: "12x", "-5" and ""
  // all give 0.
  if (ec != std::errc() || end != header.data() + header.size() || header.empty() || n < 0) return 0;
  return n;
}

// Shifting right by 20 turns bytes into whole MiB, rounding down.
std::string tooBigText() { return fmt::format("File is too big (max {} MB)", kMaxUploadBytes >> 20); }

std::string uploadFileName(const std::string& partFileName) {
  // Both separators are handled. Example: "C:\dir\a.txt" gives "a.txt", and "dir/" gives "file".
  const size_t slash = partFileName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? partFileName : partFileName.substr(slash + 1);
  return name.empty() ? "file" : name;
}

net::HttpRequest uploadRequest(const std::string& url, const std::string& key, const std::string& boundary,
                               std::shared_ptr<Pipe> pipe, std::chrono::milliseconds stall) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                 {"X-Vesk-Key", key},
                 {"User-Agent", userAgent()}};
  // The lambda holds a shared_ptr, so the pipe stays alive for as long as the request keeps its
  // streamBody.
  req.streamBody = [pipe](char* out, size_t cap) { return pipe->read(out, cap); };
  req.timeout = kUploadTimeLimit;
  req.stallTimeout = stall;
  req.maxBody = kUploadReplyBytes;
  return req;
}

UploadAnswer judgeUpload(const std::string& url, const net::HttpResult& result, const std::string& brokeOff) {
  if (!result.response) {
    // The reason the upload broke off is preferred over the transport error, because that error is
    // often only a consequence of it.
    const std::string& why = brokeOff.empty() ? result.error : brokeOff;
    return {502, {{"error", std::string(kUnreachable) + why}}};
  }
  const net::HttpResponse& res = *result.response;
  nlohmann::json reply = parseJsonBounded(res.body);
  if (reply.is_discarded() || !reply.is_object()) {
    std::string text = "The file-sharing server answered " + res.statusLine();
    // A 404 that is not JSON most likely means the script is not at that address, so the message
    // names the URL.
    if (res.status == 404) text += " - upload.php isn't installed at " + url + " yet";
    return {502, {{"error", text}}};
  }
  const auto ok = reply.find("ok");
  if (res.status != 200 || ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
    const auto error = reply.find("error");
    // The server's JSON is passed on unchanged, with an error message added only if it has none.
    if (error == reply.end() || error->is_null()) reply["error"] = "Upload failed (" + res.statusLine() + ")";
    return {502, reply};
  }
  return {200, reply};
}

}  // namespace vesk::sharing
