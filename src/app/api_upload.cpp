// File sharing: "/api/upload" and the probe "uploadtest". The page's file part is copied into a
// bounded pipe as it arrives; a task on the same executor sends the pipe to the sharing server.
// Nothing of the file is kept beyond the pipe, nothing is written to disk.
#include "app/api_upload.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/api_handlers.h"
#include "app/app.h"
#include "app/http_routes.h"
#include "app/http_server.h"
#include "config/store.h"
#include "net/multipart.h"
#include "sharing/pipe.h"
#include "sharing/probe.h"
#include "sharing/progress.h"
#include "sharing/upload.h"

namespace vesk::app {

namespace {

constexpr std::string_view kBrokeOff = "the upload from the page broke off";
constexpr std::string_view kCutShort = "the upload from the page ended before its file did";
constexpr std::string_view kMalformed = "the upload from the page is not a valid form";
constexpr std::string_view kOverCap = "the upload is larger than 101 MiB";

// The request to the sharing server, shared with the task that runs it: the route may be gone
// (the page broke off) before the server answers.
struct Outgoing {
  explicit Outgoing(const asio::any_io_executor& ex) : pipe(std::make_shared<sharing::Pipe>(ex, sharing::kPipeBytes)), wake(ex) {}
  std::shared_ptr<sharing::Pipe> pipe;
  std::optional<net::HttpResult> result;
  asio::steady_timer wake;  // the route waits on it for the result
};

void finish(Outgoing& out, net::HttpResult result) {
  if (out.result) return;
  out.result = std::move(result);
  out.pipe->closeRead();  // the server has answered or failed: stop feeding it
  out.wake.cancel();
}

asio::awaitable<void> sendToServer(std::shared_ptr<Outgoing> out, net::HttpRequest req) {
  finish(*out, co_await net::httpFetch(std::move(req)));
}

asio::awaitable<net::HttpResult> resultOf(Outgoing& out) {
  while (!out.result) {
    out.wake.expires_at(asio::steady_timer::time_point::max());
    co_await out.wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return *out.result;
}

Answer answer(unsigned version, int status, const nlohmann::json& body) {
  return jsonAnswer(version, body, static_cast<http::status>(status));
}

Answer errorAnswer(unsigned version, int status, std::string_view text) {
  return answer(version, status, {{"error", text}});
}

}  // namespace

asio::awaitable<std::optional<Answer>> uploadFile(HttpServer& server, HttpConn& conn, RequestParser& parser) {
  App& app = server.app();
  const auto& req = parser.get();
  const unsigned version = req.version();
  const auto settings = app.store.settings();
  const auto url = sharing::uploadAddress(settings->UploadURL);
  if (!url) {
    leaveBody(conn, parser);
    co_return errorAnswer(version, 400, sharing::kNoServer);
  }
  const auto boundary = net::formBoundary(req[http::field::content_type]);
  if (!boundary) {
    leaveBody(conn, parser);
    co_return errorAnswer(version, 400, sharing::kBadUpload);
  }
  const int64_t size = sharing::announcedSize(req["X-File-Size"]);
  const std::string id(req["X-Upload-Id"]);
  const auto ex = co_await asio::this_coro::executor;

  net::MultipartReader form(*boundary);
  std::optional<net::PartInfo> file;  // the part named "file", once it begins
  bool inFile = false, fileEnded = false;
  std::string pending;  // file bytes of the current read, not yet in the pipe
  form.onPart = [&](const net::PartInfo& part) {
    if (file || part.name != "file") return;
    file = part;
    inFile = true;
  };
  form.onData = [&](std::string_view data) {
    if (inFile) pending.append(data);
  };
  form.onPartEnd = [&] {
    if (inFile) fileEnded = true;
    inFile = false;
  };

  sharing::ProgressReader progress(app.hub, id, size);
  std::shared_ptr<Outgoing> out;
  const std::string outBoundary = net::MultipartWriter::randomBoundary();
  bool tooBig = false, written = false, draining = false;
  auto feed = [&](std::string_view bytes) -> asio::awaitable<bool> {
    if (!form.feed(bytes)) co_return false;
    if (draining || !file) {
      pending.clear();
      co_return true;
    }
    if (!out) {
      if (size > sharing::kMaxUploadBytes) {
        tooBig = true;
        co_return false;
      }
      out = std::make_shared<Outgoing>(ex);
      asio::co_spawn(ex,
                     sendToServer(out, sharing::uploadRequest(*url, settings->UploadKey, outBoundary, out->pipe,
                                                              server.options().uploadStall)),
                     [out](std::exception_ptr e) {
                       if (e) finish(*out, {std::nullopt, "internal error"});
                     });
      const std::string head = net::filePartHead(outBoundary, "file", sharing::uploadFileName(file->fileName),
                                                 file->contentType);
      if (!co_await out->pipe->write(head)) draining = true;
    }
    if (!pending.empty() && !draining) {
      progress.add(pending.size());
      if (!co_await out->pipe->write(std::exchange(pending, {}))) draining = true;
    }
    pending.clear();
    if (fileEnded && !draining) {
      // The rest of the form is read only to answer the page.
      co_await out->pipe->write(net::formClose(outBoundary));
      out->pipe->closeWrite();
      written = true;
      draining = true;
    }
    co_return true;
  };
  const auto read = co_await conn.readBodyAwaiting(parser, kUploadBodyCap, server.options().ioTimeout, feed);

  if (tooBig) co_return errorAnswer(version, 413, sharing::tooBigText());
  if (read == BodyRead::Failed && !form.failed()) {
    if (out) out->pipe->closeWrite(std::string(kBrokeOff));
    co_return std::nullopt;  // the page went away: nobody to answer
  }
  if (!out) {
    if (read == BodyRead::TooLarge) co_return errorAnswer(version, 502, std::string(sharing::kUnreachable) + std::string(kOverCap));
    co_return errorAnswer(version, 400, form.failed() ? sharing::kBadUpload : sharing::kNoFile);
  }
  // The page's side failed while the server was still reading: that is the reason to show.
  std::string broke;
  if (!written && !out->result) {
    broke = read == BodyRead::TooLarge ? kOverCap : form.failed() ? kMalformed : kCutShort;
    out->pipe->closeWrite(broke);
  }
  const net::HttpResult result = co_await resultOf(*out);
  const auto judged = sharing::judgeUpload(*url, result, broke);
  if (judged.status == 200) progress.finish();
  co_return answer(version, judged.status, judged.body);
}

asio::awaitable<ApiAnswer> apiUploadTest(App& app, nlohmann::json body) {
  std::string url = strField(body, "url");
  const size_t a = url.find_first_not_of(" \t\r\n\f\v");
  url = a == std::string::npos ? std::string() : url.substr(a, url.find_last_not_of(" \t\r\n\f\v") - a + 1);
  if (url.empty()) url = app.store.settings()->UploadURL;
  co_return co_await sharing::probeServer(std::move(url));
}

}  // namespace vesk::app
