#include "app/http_server.h"

#include <httplib.h>

#include <fmt/format.h>

#include "app/api.h"
#include "app/app.h"
#include "app/event_stream.h"
#include "app/static_files.h"
#include "app/token.h"
#include "irc/conn.h"

namespace vesk::app {

namespace {

void refuse(httplib::Response& res, int status = 403, const char* word = "forbidden") {
  res.status = status;
  res.set_content(std::string(word) + "\n", "text/plain; charset=utf-8");
}

void answerJson(httplib::Response& res, const nlohmann::json& j) {
  res.status = 200;
  res.set_content(events::Hub::serialize(j).value_or("{}") + "\n", "application/json");
}

void answerJsonStatus(httplib::Response& res, int status, const nlohmann::json& j) {
  answerJson(res, j);
  res.status = status;
}

bool postWithToken(const App& app, const httplib::Request& req) {
  return req.method == "POST" && tokenEquals(req.get_header_value("X-Token"), app.token);
}

// Every method reaches these; httplib routes by method, so register them all.
template <typename Handler>
void onAnyMethod(httplib::Server& svr, const std::string& pattern, Handler h) {
  svr.Get(pattern, h);
  svr.Post(pattern, h);
  svr.Put(pattern, h);
  svr.Patch(pattern, h);
  svr.Delete(pattern, h);
  svr.Options(pattern, h);
}

}  // namespace

HttpServer::HttpServer(App& app, ServerOptions opts)
    : app_(app), opts_(opts), svr_(std::make_unique<httplib::Server>()) {
  const size_t threads = opts_.threads;
  svr_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  routes();
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::listen() {
  int port = svr_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return "cannot listen on 127.0.0.1";
  app_.port = port;
  return {};
}

void HttpServer::serve() { svr_->listen_after_bind(); }

void HttpServer::stop() {
  if (svr_->is_running()) svr_->stop();
}

void HttpServer::routes() {
  auto& svr = *svr_;
  App& app = app_;

  // Only the page's own origin may talk to us: this stops DNS-rebinding pages.
  svr.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const int port = app.port.load();
    if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) {
      refuse(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Ping and the event stream answer every method, so POST reaches them through the
  // content-reader route below too (httplib tries those first).
  const auto pingInterval = opts_.pingInterval;
  auto tokenInQuery = [&app, pingInterval](const std::string& name, const httplib::Request& req,
                                           httplib::Response& res) {
    if (name == "events") return serveEventStream(app, req, res, pingInterval);
    if (!tokenEquals(req.get_param_value("t"), app.token)) return refuse(res);
    res.set_content("Vesk", "text/plain; charset=utf-8");
  };
  onAnyMethod(svr, "/api/(ping|events)", [tokenInQuery](const httplib::Request& req, httplib::Response& res) {
    tokenInQuery(req.matches[1].str(), req, res);
  });

  // The two multipart uploads keep their own answers; their operations arrive with file sharing and DCC.
  svr.Post("/api/upload", [&app](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });
    if (!postWithToken(app, req)) {
      return answerJsonStatus(res, 403, {{"error", "forbidden"}});
    }
    answerJsonStatus(res, 502, {{"error", "Could not reach the file-sharing server: file sharing is not available in this build"}});
  });
  svr.Post("/api/dccsend", [&app](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    if (!postWithToken(app, req)) {
      reader([](const char*, size_t) { return true; });
      return refuse(res);
    }
    if (!req.is_multipart_form_data()) {
      reader([](const char*, size_t) { return true; });
      return refuse(res, 400, "bad request");
    }
    // Read the small fields; the file itself is not stored while transfers are unavailable.
    std::string field, cid, nick;
    bool file = false;
    reader(
        [&](const httplib::MultipartFormData& part) {
          field = part.name;
          if (field == "cid") cid.clear();
          if (field == "nick") nick.clear();
          if (field == "file") file = true;
          return true;
        },
        [&](const char* data, size_t len) {
          std::string* into = field == "cid" ? &cid : field == "nick" ? &nick : nullptr;
          if (into && into->size() < 200) into->append(data, std::min(len, 200 - into->size()));
          return true;
        });
    const bool complete = app.conn(cid) && nick.find_first_not_of(" \t\r\n") != std::string::npos && file;
    answerJson(res, complete ? nlohmann::json{{"ok", false}, {"error", "File transfers are not available in this build"}}
                             : nlohmann::json{{"ok", false}, {"error", "Missing nick or file"}});
  });

  svr.Post("/api/([a-z]+)", [&app, tokenInQuery](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
    const std::string name = req.matches[1].str();
    if (name == "ping" || name == "events") {
      reader([](const char*, size_t) { return true; });
      return tokenInQuery(name, req, res);
    }
    if (!postWithToken(app, req)) return refuse(res);
    const auto& table = apiEndpoints();
    auto it = table.find(name);
    if (it == table.end()) return refuse(res, 404, "not found");
    std::string body;
    bool tooLarge = false;
    // Read everything so the connection stays usable, but keep at most the limit.
    reader([&](const char* data, size_t len) {
      if (!tooLarge && body.size() + len <= kMaxBody) {
        body.append(data, len);
      } else {
        tooLarge = true;
        body.clear();
      }
      return true;
    });
    ApiAnswer answer = it->second(app, parseBody(body, tooLarge));
    answerJson(res, answer.value_or(nlohmann::json{{"ok", true}}));
  });

  // Any other method on an endpoint is refused the same way as a wrong token.
  auto forbidden = [](const httplib::Request&, httplib::Response& res) { refuse(res); };
  svr.Get("/api/.*", forbidden);
  svr.Put("/api/.*", forbidden);
  svr.Patch("/api/.*", forbidden);
  svr.Delete("/api/.*", forbidden);
  svr.Options("/api/.*", forbidden);

  svr.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    auto file = findStaticFile(req.path);
    if (!file) return refuse(res, 404, "404 page not found");
    // The page's address carries the token; keep it out of every request to other sites.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(std::string(file->data), file->contentType);
  });
}

}  // namespace vesk::app
