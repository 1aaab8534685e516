// The picked file is written on the HTTP server's thread as it arrives (64 KiB pieces), never
// held whole and never on the network thread; the send itself starts on the network thread.
#include "app/dcc_send_sink.h"

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "dcc/io_ops.h"
#include "dcc/transfer.h"
#include "base/text.h"

namespace vesk::app {

namespace {

struct SinkState {
  std::filesystem::path path;  // of the last file part
  std::string name;
  std::FILE* f = nullptr;
  ~SinkState() {
    if (f) std::fclose(f);
  }
};

}  // namespace

DccSendSink dccSendSink(App& app) {
  auto st = std::make_shared<SinkState>();
  DccSendSink sink;
  sink.open = [&app, st](const std::string& fileName) {
    if (st->f) std::fclose(st->f);
    st->f = nullptr;
    st->name = dcc::safeFileName(fileName);
    const auto dir = app.dataDir() / "dcc-out" / dcc::randID();
    st->path = dir / dcc::fsPath(st->name);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
    st->f = dcc::openFile(st->path, "wb");
    return true;  // a file that cannot be made is read through; its path is still the one offered
  };
  sink.write = [st](std::string_view bytes) {
    if (!st->f) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), st->f) == bytes.size();
  };
  sink.close = [st](bool) {
    if (st->f) std::fclose(st->f);
    st->f = nullptr;
  };
  sink.finish = [&app, st](const std::string& cid, const std::string& rawNick, bool sawFile) {
    const std::string nick = trimCopy(rawNick);
    if (!app.conn(cid) || nick.empty() || !sawFile)
      return nlohmann::json{{"ok", false}, {"error", "Missing nick or file"}};
    app.dcc.post([&app, cid, nick, path = st->path, name = st->name] {
      dcc::dccStartSend(app.dcc, cid, nick, path, name);
    });
    return nlohmann::json{{"ok", true}};
  };
  return sink;
}

}  // namespace vesk::app
