#pragma once
// Outgoing HTTP and HTTPS on Beast (what-is-my-IP, the file-sharing server): one request with a
// time limit on the whole exchange, a streamed request body and a bounded response body. HTTPS
// verifies the certificate chain and the host name, and sends the name (SNI).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/asio.h"
#include "net/multipart.h"

#include <functional>

namespace vesk::net {

// Like ByteSource, but may wait (a pipe fed by another task on the same executor).
using AsyncByteSource = std::function<asio::awaitable<std::optional<size_t>>(char* out, size_t cap)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // "http://" or "https://" host [":" port] [path]
  std::vector<std::pair<std::string, std::string>> headers;
  ByteSource body;                   // none: no body
  AsyncByteSource streamBody;        // used instead of `body` when set
  std::optional<uint64_t> bodySize;  // sent as Content-Length when known, else chunked
  std::chrono::milliseconds timeout{30000};
  // When set, each write of the body and each read of the answer must progress within this
  // (a server that stops reading fails here rather than at `timeout`). Waits on the body source
  // do not count.
  std::chrono::milliseconds stallTimeout{0};
  size_t maxBody = 65536;            // response bytes kept; the rest is not read
  std::string extraCaPem;            // trusted besides the system's store (tests' own CA)
};

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::string body;
  bool truncated = false;  // the body went on past maxBody
  std::string statusLine() const { return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason; }
};

struct HttpResult {
  std::optional<HttpResponse> response;
  std::string error;  // why there is no response
};

// Runs on the caller's executor; never throws.
asio::awaitable<HttpResult> httpFetch(HttpRequest req);
// The same on a private io_context, for work that may wait (a background task, a test).
HttpResult httpFetchBlocking(HttpRequest req);

}  // namespace vesk::net
