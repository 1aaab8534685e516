/*
 * Implements the test HTTP client on Boost.Beast. httpRequest connects synchronously, then starts
 * the write and the response read together on one io_context. It runs that context until both end
 * or a steady timer closes the socket. httpGet and httpPost only fill a TestRequest for it, and
 * formBody builds a multipart body to pass to httpPost.
 */
#include "support/test_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <strings.h>

namespace vesk::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string TestResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

std::optional<TestResponse> httpRequest(int port, const TestRequest& req) {
  asio::io_context io;
  tcp::socket sock(io);
  boost::system::error_code ec;
  sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return std::nullopt;

  http::request<http::string_body> r{http::string_to_verb(req.method), req.target, 11};
  // string_to_verb gives unknown for a nonstandard method, so the typed text is set as is and
  // tests can send made-up verbs.
  if (r.method() == http::verb::unknown) r.method_string(req.method);
  bool hostGiven = false;
  for (const auto& [k, v] : req.headers) {
    r.insert(k, v);
    if (strcasecmp(k.c_str(), "Host") == 0) hostGiven = true;
  }
  if (!hostGiven) r.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!req.contentType.empty()) r.set(http::field::content_type, req.contentType);
  r.body() = req.body;
  // One request per connection: Connection: close is sent, and prepare_payload sets Content-Length
  // from the body.
  r.keep_alive(false);
  r.prepare_payload();

  // The answer is read while the request is written: a server may answer before the body is
  // through (and then stop reading it).
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // Responses up to 64 MiB (64 << 20 bytes) are accepted; a larger body fails the read.
  parser.body_limit(64u << 20);
  bool done = false, failed = false;
  asio::steady_timer deadline(io);
  deadline.expires_after(req.timeout);
  deadline.async_wait([&](boost::system::error_code e) {
    // A normal expiry means time ran out: closing the socket aborts the pending write and read, so
    // the read handler records a failure. A wait cancelled by the read handler gets an error and
    // does nothing.
    if (!e) sock.close();
  });
  http::async_write(sock, r, [](boost::system::error_code, size_t) {});
  http::async_read(sock, buf, parser, [&](boost::system::error_code e, size_t) {
    done = !e;
    failed = !!e;
    deadline.cancel();
    boost::system::error_code ignored;
    sock.close(ignored);
  });
  io.run();
  if (!done || failed) return std::nullopt;
  TestResponse out;
  const auto& res = parser.get();
  out.status = res.result_int();
  out.body = res.body();
  for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return out;
}

std::optional<TestResponse> httpGet(int port, const std::string& target, const Headers& headers) {
  TestRequest r;
  r.target = target;
  r.headers = headers;
  return httpRequest(port, r);
}

std::optional<TestResponse> httpPost(int port, const std::string& target, const std::string& body,
                                     const std::string& contentType, const Headers& headers) {
  TestRequest r;
  r.method = "POST";
  r.target = target;
  r.headers = headers;
  r.body = body;
  r.contentType = contentType;
  return httpRequest(port, r);
}

std::pair<std::string, std::string> formBody(const std::vector<FormPart>& parts) {
  const std::string boundary = "TestBoundary7MA4YWxkTrZu0gW";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.fileName.empty()) body += "; filename=\"" + p.fileName + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  // Example: one plain part {a, 1} gives --boundary, the disposition line with name="a", a blank
  // line, 1, then the closing --boundary-- delimiter, each ending in CRLF.
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, body};
}

}  // namespace vesk::test
