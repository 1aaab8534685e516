// Feeds arbitrary server lines to a connection's dispatcher, as its reader would.
#include <future>

#include <boost/asio/post.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/app.h"
#include "config/store.h"
#include "irc/conn.h"
#include "irc/conn_task.h"

namespace {

struct World {
  World() : dir(makeDir()), store(dir) {
    store.loadConfig();
    store.updateSettings([](vesk::config::Settings& s) {
      s.Nick = "me";
      s.Ignores = {"ignored", "*!*@bad.host"};
      s.Logging = false;  // a log file per fuzzed window name would fill the disk, not find bugs
    });
  }
  static std::filesystem::path makeDir() {
    char tmpl[] = "/tmp/vesk-fuzz-XXXXXX";
    return mkdtemp(tmpl);
  }
  std::filesystem::path dir;
  vesk::config::Store store;
  vesk::app::App app{store};
};

World& world() {
  static World* w = new World();  // lives for the whole run
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& w = world();
  vesk::config::Network net;
  net.Host = "irc.example";
  net.Name = "Fuzz";
  auto c = vesk::irc::newConn(w.app.env, "c1", net);
  // On the network thread, which owns the connection (its timers run there).
  std::packaged_task<void()> run([&] {
    // The first byte decides whether the connection counts as registered.
    if (size > 0) c->registered = (data[0] & 1) != 0;
    // Its next bit turns on the IRCv3 capabilities, so tags, labels and echoes are read too.
    if (size > 0 && (data[0] & 2) != 0)
      for (const char* cap : {"server-time", "echo-message", "labeled-response", "account-tag", "away-notify",
                              "account-notify", "extended-join", "invite-notify", "setname", "message-tags", "batch",
                              "draft/chathistory"})
        c->capsAcked[cap] = true;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
      size_t nl = rest.find_first_of("\r\n");
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.empty()) vesk::irc::handleLine(*c, line);
    }
  });
  auto done = run.get_future();
  boost::asio::post(w.app.io, [&run] { run(); });  // Asio would take a packaged_task for a token
  done.get();  // rethrows what the fuzzer must see
  return 0;
}
