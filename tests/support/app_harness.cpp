#include "support/app_harness.h"

namespace vesk::test {

AppHarness::AppHarness(app::ServerOptions opts)
    : store_(std::make_unique<config::Store>(dir_.path())) {
  store_->loadConfig();
  app_ = std::make_unique<app::App>(*store_);
  server_ = std::make_unique<app::HttpServer>(*app_, opts);
  if (auto err = server_->listen(); !err.empty()) throw std::runtime_error(err);
  serving_ = std::thread([this] { server_->serve(); });
  // Wait until the server answers.
  for (int i = 0; i < 200; ++i) {
    auto cli = client();
    if (auto r = cli.Get("/api/ping?t=" + app_->token)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

AppHarness::~AppHarness() {
  app_->done.close();  // lets open event streams end
  server_->stop();
  if (serving_.joinable()) serving_.join();
  server_.reset();
  app_.reset();
}

httplib::Client AppHarness::client() const {
  httplib::Client cli("127.0.0.1", port());
  cli.set_connection_timeout(5);
  cli.set_read_timeout(10);
  return cli;
}

httplib::Result AppHarness::post(const std::string& name, const nlohmann::json& body) {
  auto cli = client();
  return cli.Post(("/api/" + name).c_str(), {{"X-Token", app_->token}}, body.dump(), "application/json");
}

nlohmann::json AppHarness::postJson(const std::string& name, const nlohmann::json& body) {
  auto r = post(name, body);
  if (!r) throw std::runtime_error("request failed: " + name);
  return nlohmann::json::parse(r->body);
}

StreamReader::StreamReader(int port, const std::string& token, const std::string& host)
    : cli_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  cli_->set_read_timeout(60);
  httplib::Headers headers;
  if (!host.empty()) headers.emplace("Host", host);
  th_ = std::thread([this, token, headers] {
    auto res = cli_->Get(
        ("/api/events?t=" + token).c_str(), headers,
        [this](const httplib::Response& r) {
          std::lock_guard lk(mu_);
          status_ = r.status;
          cv_.notify_all();
          return true;
        },
        [this](const char* data, size_t len) {
          std::lock_guard lk(mu_);
          raw_.append(data, len);
          cv_.notify_all();
          return !stop_;
        });
    std::lock_guard lk(mu_);
    if (res && status_ == 0) status_ = res->status;
    if (res && raw_.empty()) raw_ = res->body;
    ended_ = true;
    cv_.notify_all();
  });
}

StreamReader::~StreamReader() { close(); }

void StreamReader::close() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cli_->stop();
  if (th_.joinable()) th_.join();
}

std::string StreamReader::raw() const {
  std::lock_guard lk(mu_);
  return raw_;
}

int StreamReader::status() const {
  std::lock_guard lk(mu_);
  return status_;
}

bool StreamReader::waitForText(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return raw_.find(needle) != std::string::npos; });
}

bool StreamReader::ended(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return ended_; });
}

std::vector<nlohmann::json> StreamReader::events() const {
  std::vector<nlohmann::json> out;
  const std::string text = raw();
  size_t pos = 0;
  while ((pos = text.find("data: ", pos)) != std::string::npos) {
    size_t end = text.find("\n\n", pos);
    if (end == std::string::npos) break;
    out.push_back(nlohmann::json::parse(text.substr(pos + 6, end - pos - 6), nullptr, false));
    pos = end + 2;
  }
  return out;
}

std::optional<nlohmann::json> StreamReader::waitForEvent(const std::function<bool(const nlohmann::json&)>& pred,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t scanned;
    {
      std::lock_guard lk(mu_);
      scanned = raw_.size();
    }
    for (const auto& ev : events())
      if (pred(ev)) return ev;
    // Sleep only until more text than was scanned arrives.
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [&] { return raw_.size() != scanned || ended_; })) return std::nullopt;
    if (ended_ && raw_.size() == scanned) return std::nullopt;
  }
}

}  // namespace vesk::test
