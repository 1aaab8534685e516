// Endpoints of the indexed history: search, the lines around a hit, and a rebuild. The reads
// run on the job thread: the page server's thread never waits for the disk.
#include "app/api_handlers.h"
#include "app/app.h"

namespace vesk::app {

namespace {

constexpr int kContextLines = 8;

int64_t intField(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

nlohmann::json hitRecord(const history::Hit& h) {
  return {{"id", h.id},         {"network", h.network}, {"window", h.window}, {"time", h.time},
          {"prefix", h.prefix}, {"nick", h.nick},       {"text", h.text}};
}

}  // namespace

// {q, network, window, nick, from, to, before, limit} -> {hits, next, rebuilding} or {error}.
// In a hit's text the matched words sit between \u0001 and \u0002.
asio::awaitable<ApiAnswer> apiHistory(App& app, nlohmann::json body) {
  history::Query q;
  q.text = strField(body, "q");
  q.network = strField(body, "network");
  q.window = strField(body, "window");
  q.nick = strField(body, "nick");
  q.from = strField(body, "from");
  q.to = strField(body, "to");
  q.before = intField(body, "before");
  if (const int64_t limit = intField(body, "limit"); limit > 0) q.limit = static_cast<int>(std::min<int64_t>(limit, 1000));
  if (q.text.find_first_not_of(" \t") == std::string::npos) co_return nlohmann::json{{"error", "Type what to look for."}};
  history::Result result;
  auto search = [&] { result = app.history.search(q); };
  co_await app.onJobs(search);
  const bool rebuilding = app.history.status().rebuilding;
  if (!result.error.empty()) co_return nlohmann::json{{"error", result.error}, {"rebuilding", rebuilding}};
  nlohmann::json hits = nlohmann::json::array();
  for (const auto& h : result.hits) hits.push_back(hitRecord(h));
  co_return nlohmann::json{{"hits", std::move(hits)}, {"next", result.next}, {"rebuilding", rebuilding}};
}

// {id} -> {network, window, lines, at} or {error}.
asio::awaitable<ApiAnswer> apiHistoryContext(App& app, nlohmann::json body) {
  const int64_t id = intField(body, "id");
  history::Context ctx;
  auto read = [&] { ctx = app.history.context(id, kContextLines); };
  co_await app.onJobs(read);
  if (!ctx.error.empty()) co_return nlohmann::json{{"error", ctx.error}};
  co_return nlohmann::json{{"network", ctx.network}, {"window", ctx.window}, {"lines", ctx.lines}, {"at", ctx.at}};
}

// Answers at once; the "history" events tell when the rebuild starts and ends.
asio::awaitable<ApiAnswer> apiReindex(App& app, nlohmann::json) {
  app.history.rebuild();
  co_return std::nullopt;
}

}  // namespace vesk::app
