/*
 * Takes one request whose header was read and decides its answer: line-length limits, the Host
 * check, a lookup of the decoded path in kRoutes, the route's token guard, then the route
 * function; any other path goes to the page files. Route functions read their own bodies through
 * HttpConn::readBody; those that answer without reading call leaveBody so the connection closes
 * after the answer. Passing a guard marks the connection trusted, which keeps it from being closed
 * for a newcomer. The query and path decoders and the JSON answer builders are shared with other
 * routes.
 */
#include "app/http_routes.h"

#include <fmt/format.h>

#include "app/api.h"
#include "app/api_handlers.h"
#include "app/api_upload.h"
#include "app/app.h"
#include "app/dcc_send_sink.h"
#include "app/event_stream.h"
#include "app/http_server.h"
#include "app/static_files.h"
#include "base/token.h"
#include "net/multipart.h"

namespace vesk::app {

constexpr std::string_view kJson = "application/json";

Answer jsonAnswer(unsigned version, const nlohmann::json& j, http::status status) {
  // When serialization gives no value, the answer's body is "{}".
  return makeAnswer(version, status, events::Hub::serialize(j).value_or("{}") + "\n", kJson);
}

bool postWithToken(const App& app, const http::request<http::buffer_body>& req) {
  // Both the POST method and a matching X-Token header are required.
  return req.method() == http::verb::post && tokenEquals(std::string(req["X-Token"]), app.token);
}

void leaveBody(HttpConn& conn, const RequestParser& parser) {
  // When the header carried no body, or it was fully read, the connection may stay open.
  if (!parser.is_done()) conn.closeAfterAnswer = true;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, which percentDecode then keeps literally.
  return -1;
}

// Example: "a%20b" gives "a b" and "%zz" stays as it is; with plusIsSpace (query parts only) "a+b"
// gives "a b", while paths keep '+'.
std::string percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigit(s[i + 1])) >= 0 && (lo = hexDigit(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

Answer refusal(unsigned version, http::status status = http::status::forbidden, std::string_view word = "forbidden") {
  return makeAnswer(version, status, std::string(word) + "\n", kTextPlain);
}

bool hostIsUs(std::string_view host, int port) {
  return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

// A line of the header over its own limit (the whole header's limit is the parser's).
std::optional<http::status> oversizedLine(const http::request<http::buffer_body>& req) {
  // A long target answers 414; any single header field over the limit answers 431.
  if (req.target().size() + req.method_string().size() + 10 > kMaxHeaderLine) return http::status::uri_too_long;
  for (const auto& f : req)
    if (f.name_string().size() + f.value().size() + 2 > kMaxHeaderLine)
      return http::status::request_header_fields_too_large;
  return std::nullopt;
}

// Drains a body that the route does not use, as the ping does.
const std::function<bool(std::string_view)> kDiscard = [](std::string_view) { return true; };

// The JSON endpoints' one wrapper: the body read, the endpoint run, the answer written.
template <Endpoint fn>
asio::awaitable<std::optional<Answer>> jsonRoute(Request& r) {
  // The whole body, up to kMaxBody, is gathered in memory before the endpoint runs.
  std::string body;
  const std::function<bool(std::string_view)> sink = [&body](std::string_view b) {
    body.append(b);
    return true;
  };
  auto read = co_await r.conn->readBody(r.parser, kMaxBody, r.server.options().ioTimeout, sink);
  // A broken read gives no answer, which ends the connection.
  if (read == BodyRead::Failed) co_return std::nullopt;
  const bool tooLarge = read == BodyRead::TooLarge;
  if (tooLarge) {
    // On TooLarge the partial body is dropped and parseBody is told so.
    body.clear();
    body.shrink_to_fit();
  }
  ApiAnswer answer;
  try {
    // Named, not a temporary of the co_await expression (see App::onNetwork).
    nlohmann::json request = parseBody(body, tooLarge);
    answer = co_await fn(r.app, std::move(request));
  } catch (const std::exception&) {
    // An exception from parsing or from the endpoint becomes a 500.
    co_return refusal(r.version, http::status::internal_server_error, "internal error");
  }
  // An endpoint that returns no value answers {"ok":true}.
  co_return jsonAnswer(r.version, answer.value_or(nlohmann::json{{"ok", true}}));
}

asio::awaitable<std::optional<Answer>> routePing(Request& r) {
  auto read = co_await r.conn->readBody(r.parser, kMaxBody, r.server.options().ioTimeout, kDiscard);
  if (read == BodyRead::Failed) co_return std::nullopt;
  co_return makeAnswer(r.version, http::status::ok, "Vesk", kTextPlain);
}

asio::awaitable<std::optional<Answer>> routeEvents(Request& r) {
  // The stream writes its own response and closes the socket, so there is nothing left to answer.
  co_await serveEventStream(r.server, r.conn, r.version);
  co_return std::nullopt;
}

asio::awaitable<std::optional<Answer>> routeUpload(Request& r) { co_return co_await uploadFile(r.server, *r.conn, r.parser); }

// The fields "cid" and "nick" (their first 200 bytes) and the file, streamed to the sink.
asio::awaitable<std::optional<Answer>> dccSend(Request& r) {
  App& app = r.app;
  HttpConn& conn = *r.conn;
  RequestParser& parser = r.parser;
  const unsigned version = r.version;
  auto boundary = net::formBoundary(parser.get()[http::field::content_type]);
  // Without a multipart boundary the body is left unread, so the connection closes after the 400.
  if (!boundary) {
    leaveBody(conn, parser);
    co_return refusal(version, http::status::bad_request, "bad request");
  }
  constexpr size_t kFieldBytes = 200;
  std::string field, cid, nick;
  bool file = false, fileOpen = false, sinkFailed = false;
  DccSendSink sink = dccSendSink(app);
  net::MultipartReader form(*boundary);
  // A new "cid" or "nick" part clears the earlier value, so the last one sent wins. A "file" part
  // opens the sink; if that fails, fileOpen stays false and its data is dropped.
  form.onPart = [&](const net::PartInfo& part) {
    field = part.name;
    if (field == "cid") cid.clear();
    if (field == "nick") nick.clear();
    if (field == "file") {
      file = true;
      fileOpen = sink.open(part.fileName);
    }
  };
  form.onData = [&](std::string_view data) {
    std::string* into = field == "cid" ? &cid : field == "nick" ? &nick : nullptr;
    // Each field keeps at most 200 bytes: with 150 held and 100 arriving, only 50 are appended.
    if (into && into->size() < kFieldBytes) into->append(data.substr(0, kFieldBytes - into->size()));
    if (field == "file" && fileOpen && !sink.write(data)) sinkFailed = true;
  };
  form.onPartEnd = [&] {
    if (field == "file" && fileOpen) sink.close(true);
    fileOpen = false;
    field.clear();
  };
  // Returning false stops readBody with Failed, either when the form parser rejects the bytes or
  // when a sink write failed.
  const std::function<bool(std::string_view)> take = [&](std::string_view b) { return form.feed(b) && !sinkFailed; };
  // No byte limit is passed for this body.
  auto read = co_await conn.readBody(parser, UINT64_MAX, r.server.options().ioTimeout, take);
  // A file part still open here did not end normally, so it is closed with false.
  if (fileOpen) sink.close(false);
  // A failed sink write with a well-formed form also reaches this line and gives no answer.
  if (read == BodyRead::Failed && !form.failed()) co_return std::nullopt;  // the page went away
  // A form the parser rejected, or one that never reached its end, answers 400.
  if (!form.done()) co_return refusal(version, http::status::bad_request, "bad request");
  co_return jsonAnswer(version, sink.finish(cid, nick, file));
}

// Every path that is not a route, any method.
asio::awaitable<std::optional<Answer>> staticFile(Request& r) {
  const unsigned version = r.version;
  RequestParser& parser = r.parser;
  const std::string& path = r.path;
  // Page files take no body: one is not read (a client trickling it would hold a connection
  // without the token), and the connection closes after the answer.
  leaveBody(*r.conn, parser);
  Answer a;
  if (auto file = findStaticFile(path)) {
    a = makeAnswer(version, http::status::ok, std::string(file->data), file->contentType);
    // The page's address carries the token; keep it out of every request to other sites.
    a.set("Referrer-Policy", "no-referrer");
  } else {
    a = refusal(version, http::status::not_found, "404 page not found");
  }
  a.set(http::field::cache_control, "no-cache");
  // HEAD keeps the Content-Length a GET would get but sends no body.
  if (parser.get().method() == http::verb::head) {
    const auto length = a.body().size();
    a.body().clear();
    a.content_length(length);
  }
  co_return a;
}

// Who may use a route: a page that has the token in its address, or a POST with the token in
// its header.
enum class Guard { QueryToken, PostToken };

struct Route {
  std::string_view path;
  Guard guard;
  RouteFn fn;
  bool jsonRefusal = false;  // the upload's refusals are JSON, as its page reads them
};

// Every route but the page files, which take whatever path is left.
constexpr Route kRoutes[] = {
    {"/api/ping", Guard::QueryToken, routePing},
    {"/api/events", Guard::QueryToken, routeEvents},
    {"/api/upload", Guard::PostToken, routeUpload, true},
    {"/api/dccsend", Guard::PostToken, dccSend},
    {"/api/connect", Guard::PostToken, jsonRoute<apiConnect>},
    {"/api/disconnect", Guard::PostToken, jsonRoute<apiDisconnect>},
    {"/api/reconnect", Guard::PostToken, jsonRoute<apiReconnect>},
    {"/api/removeconn", Guard::PostToken, jsonRoute<apiRemoveConn>},
    {"/api/input", Guard::PostToken, jsonRoute<apiInput>},
    {"/api/cancelsends", Guard::PostToken, jsonRoute<apiCancelSends>},
    {"/api/active", Guard::PostToken, jsonRoute<apiActive>},
    {"/api/typing", Guard::PostToken, jsonRoute<apiTyping>},
    {"/api/closewin", Guard::PostToken, jsonRoute<apiCloseWin>},
    {"/api/older", Guard::PostToken, jsonRoute<apiOlder>},  // chathistory
    {"/api/config", Guard::PostToken, jsonRoute<apiConfig>},
    {"/api/defaultpopups", Guard::PostToken, jsonRoute<apiDefaultPopups>},
    {"/api/kvget", Guard::PostToken, jsonRoute<apiKvGet>},
    {"/api/kvset", Guard::PostToken, jsonRoute<apiKvSet>},
    {"/api/openlogs", Guard::PostToken, jsonRoute<apiOpenLogs>},
    {"/api/openurl", Guard::PostToken, jsonRoute<apiOpenURL>},
    {"/api/exit", Guard::PostToken, jsonRoute<apiExit>},
    {"/api/title", Guard::PostToken, jsonRoute<apiTitle>},
    {"/api/flash", Guard::PostToken, jsonRoute<apiFlash>},
    {"/api/dccaccept", Guard::PostToken, jsonRoute<apiDccAccept>},
    {"/api/dccdecline", Guard::PostToken, jsonRoute<apiDccDecline>},
    {"/api/dcccancel", Guard::PostToken, jsonRoute<apiDccCancel>},
    {"/api/dccclear", Guard::PostToken, jsonRoute<apiDccClear>},
    {"/api/dccopen", Guard::PostToken, jsonRoute<apiDccOpen>},
    {"/api/dccfolder", Guard::PostToken, jsonRoute<apiDccFolder>},
    {"/api/uploadtest", Guard::PostToken, jsonRoute<apiUploadTest>},
    {"/api/history", Guard::PostToken, jsonRoute<apiHistory>},
    {"/api/historyctx", Guard::PostToken, jsonRoute<apiHistoryContext>},
    {"/api/reindex", Guard::PostToken, jsonRoute<apiReindex>},
};

bool admitted(const App& app, Guard guard, const http::request<http::buffer_body>& req) {
  // QueryToken reads "t" from the target's query; PostToken checks the method and the X-Token
  // header.
  switch (guard) {
    case Guard::QueryToken:
      return tokenEquals(queryParam(req.target(), "t"), app.token);
    case Guard::PostToken:
      return postWithToken(app, req);
  }
  return false;
}

}  // namespace

// Example: "/a%2Fb?x=1" gives "/a/b".
std::string targetPath(std::string_view target) { return percentDecode(target.substr(0, target.find('?')), false); }

// The first pair whose decoded name matches wins; "?t" with no '=' gives an empty value, and
// "?a=1&t=x%20y" gives "x y" for "t".
std::string queryParam(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (percentDecode(pair.substr(0, eq), true) == name)
      return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
  }
  return {};
}

asio::awaitable<std::optional<Answer>> route(HttpServer& server, std::shared_ptr<HttpConn> conn,
                                             RequestParser& parser) {
  App& app = server.app();
  const auto& req = parser.get();
  const unsigned version = req.version();
  // The body is not read, so the connection closes after the answer.
  if (auto status = oversizedLine(req)) {
    conn->closeAfterAnswer = true;
    co_return refusal(version, *status, "too large");
  }
  // Only the page's own origin may talk to us: this stops DNS-rebinding pages. Nothing of the
  // body is read before this check.
  if (!hostIsUs(req[http::field::host], app.port.load())) {
    leaveBody(*conn, parser);
    co_return refusal(version);
  }
  Request r{server, conn, parser, app, version, targetPath(req.target())};
  // Paths match exactly; a failed guard answers 403, as JSON for the upload and as plain text
  // elsewhere.
  for (const Route& route : kRoutes) {
    if (route.path != r.path) continue;
    if (!admitted(app, route.guard, req)) {
      leaveBody(*conn, parser);
      if (route.jsonRefusal) co_return jsonAnswer(version, {{"error", "forbidden"}}, http::status::forbidden);
      co_return refusal(version);
    }
    // Set before the route runs, so a long upload or an event stream is never closed to admit a
    // newcomer.
    conn->trusted = true;
    co_return co_await route.fn(r);
  }
  co_return co_await staticFile(r);
}

}  // namespace vesk::app
