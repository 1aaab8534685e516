#pragma once
// Upload of one file to the file-sharing server: the limits, the request that reads the outgoing
// form from a pipe, and the page's answer made from the server's reply. The route that feeds the
// pipe from the page's request is app/api_upload.cpp.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace vesk::sharing {

class Pipe;

inline constexpr int64_t kMaxUploadBytes = 104857600;  // the announced size
inline constexpr std::chrono::minutes kUploadTimeLimit{30};
inline constexpr size_t kUploadReplyBytes = 65536;
// Bytes of the outgoing form held between the page and the server.
inline constexpr size_t kPipeBytes = 256 << 10;

inline constexpr std::string_view kNoServer = "No file-sharing server set (Options \u203a File sharing)";
inline constexpr std::string_view kBadUpload = "bad upload";
inline constexpr std::string_view kNoFile = "no file received";
inline constexpr std::string_view kUnreachable = "Could not reach the file-sharing server: ";

// "User-Agent" of every request to a sharing server.
std::string userAgent();

// The upload address with white space trimmed, none when it is not an http or https address.
std::optional<std::string> uploadAddress(std::string_view setting);
// "X-File-Size": a decimal 64-bit count; missing, malformed or negative reads as 0.
int64_t announcedSize(std::string_view header);
// "File is too big (max 100 MB)".
std::string tooBigText();
// The part's file name without any folder, "file" when it has none.
std::string uploadFileName(const std::string& partFileName);

// The POST to `url` whose body is read from `pipe`; `stall` bounds each step without progress.
net::HttpRequest uploadRequest(const std::string& url, const std::string& key, const std::string& boundary,
                               std::shared_ptr<Pipe> pipe, std::chrono::milliseconds stall);

struct UploadAnswer {
  int status = 200;
  nlohmann::json body;
};
// The page's answer to the server's reply (or to the failure to get one). `brokeOff` is why the
// producer failed, when it did: that, not the request's view of it, is the reason shown.
UploadAnswer judgeUpload(const std::string& url, const net::HttpResult& result, const std::string& brokeOff);

}  // namespace vesk::sharing
