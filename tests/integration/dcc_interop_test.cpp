// DCC against clients nobody here wrote, through a real InspIRCd over loopback: files both ways with
// WeeChat (active) and irssi (passive), compared byte for byte, and direct chats with WeeChat
// started from either side.
#include <gtest/gtest.h>

#include <memory>

#include "integration/support/dcc_peer.h"
#include "integration/support/inspircd.h"
#include "integration/support/vesk_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Generous: CI machines are loaded, and a few MiB cross the disk twice.
constexpr auto kStart = 60s;
constexpr auto kEvent = 30s;
constexpr auto kTransfer = 180s;
// A few MiB, not a multiple of the 64 KiB block, so the last block is a short one.
constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 12345;

bool isFinal(const json& state) {
  for (const char* s : {"done", "failed", "cancelled", "declined", "expired"})
    if (state == s) return true;
  return false;
}

// Vesk connected as vtest and joined to #t, with one peer client beside it.
class DccInterop : public ::testing::Test {
 protected:
  void startVesk() {
    server_ = InspIRCd::start();
    fs::create_directories(outgoing());
    const json settings = {{"dccDir", downloads().string()}, {"dccIP", "127.0.0.1"}, {"logging", false}};
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data", settings);
    const json net = {{"host", "127.0.0.1"}, {"port", server_->plainPort()}, {"nick", "vtest"},
                      {"username", "vesk"},  {"autoJoin", "#t"}};
    cid_ = vesk_->connect(net);
    expectEvent({{"t", "win"}, {"cid", cid_}, {"win", {{"key", "#t"}, {"joined", true}}}}, 0, kStart);
  }
  void TearDown() override {
    if (vesk_) {
      EXPECT_EQ(vesk_->exit(), 0) << vesk_->transcript();
    }
  }

  fs::path downloads() const { return dir_.path() / "vesk-downloads"; }
  fs::path outgoing() const { return dir_.path() / "outgoing"; }

  // A file of random bytes in the outgoing folder; its content.
  std::string makeFile(const std::string& name) {
    std::string bytes = randomBytes(kFileSize);
    writeBytes(outgoing() / name, bytes);
    return bytes;
  }

  json expectEvent(const json& pattern, std::size_t from = 0, std::chrono::milliseconds timeout = kEvent) {
    auto ev = vesk_->waitFor(pattern, from, timeout);
    EXPECT_TRUE(ev) << "no event matching " << pattern.dump() << "\n" << vesk_->transcript(from);
    return ev.value_or(json());
  }

  // The first transfer record matching `fields`, from position `from` on.
  json expectRecord(const json& fields, std::size_t from, std::chrono::milliseconds timeout = kEvent) {
    json ev = expectEvent({{"t", "dcc"}, {"d", fields}}, from, timeout);
    return ev.is_null() ? ev : ev["d"];
  }

  // The record `id` once it has reached a final state.
  json finalRecord(const json& id, std::chrono::milliseconds timeout = kTransfer) {
    auto ev = vesk_->waitFor(
        [&](const json& e) { return matches(e, {{"t", "dcc"}, {"d", {{"id", id}}}}) && isFinal(e["d"]["state"]); },
        0, timeout);
    EXPECT_TRUE(ev) << "transfer " << id << " did not end\n" << vesk_->transcript();
    return ev ? (*ev)["d"] : json();
  }

  void input(const std::string& key, const std::string& text) {
    EXPECT_EQ(vesk_->post("input", {{"cid", cid_}, {"key", key}, {"text", text}}), json({{"ok", true}}));
  }

  void setPassive(bool on) {
    json cfg = vesk_->post("config", json::object());
    cfg["settings"]["dccPassive"] = on;
    vesk_->post("config", {{"config", cfg}});
  }

  // A received file must be the sent one exactly; the sizes tell more than a diff of MiBs.
  static void expectSameBytes(const fs::path& got, const std::string& want) {
    const std::string bytes = readBytes(got);
    EXPECT_EQ(bytes.size(), want.size()) << got;
    EXPECT_TRUE(bytes == want) << got << " differs from what was sent";
  }

  static json line(const std::string& cid, const std::string& key, const json& fields) {
    return {{"t", "line"}, {"cid", cid}, {"key", key}, {"line", fields}};
  }

  TempDir dir_;
  std::unique_ptr<InspIRCd> server_;
  std::unique_ptr<VeskProcess> vesk_;
  std::string cid_;
};

class WeechatInterop : public DccInterop {
 protected:
  void SetUp() override {
    if (auto why = WeechatPeer::unavailable()) GTEST_SKIP() << *why;
    startVesk();
    wee_ = std::make_unique<WeechatPeer>(server_->plainPort(), "wee", kStart);
  }
  void TearDown() override {
    if (HasFailure() && wee_) std::cerr << "WeeChat logs:\n" << wee_->logs();
    wee_.reset();
    DccInterop::TearDown();
  }

  // A DCC chat with WeeChat is running in Vesk's window "=wee", and WeeChat has it connected.
  void expectChatRunning(std::size_t from) {
    expectEvent({{"t", "win"}, {"cid", cid_}, {"win", {{"key", "=wee"}, {"type", "dcc"}, {"joined", true}}}}, from);
    expectEvent(line(cid_, "=wee", {{"kind", "join"}, {"nick", "wee"}, {"text", "Direct chat with wee started (DCC)"}}),
                from);
    ASSERT_TRUE(waitForFileText(wee_->chatLog("vtest"), "connected to vtest", kEvent)) << wee_->logs();
  }

  // Lines both ways: WeeChat ends its lines with CRLF, which must not reach the text.
  void expectChatBothWays() {
    std::size_t from = vesk_->mark();
    wee_->input(wee_->chatBuffer("vtest"), "hello from weechat");
    expectEvent(line(cid_, "=wee", {{"kind", "msg"}, {"nick", "wee"}, {"text", "hello from weechat"}, {"hl", true}}),
                from);
    wee_->input(wee_->chatBuffer("vtest"), "/me waves");
    expectEvent(line(cid_, "=wee", {{"kind", "action"}, {"nick", "wee"}, {"text", "waves"}}), from);

    from = vesk_->mark();
    input("=wee", "hello from vesk");
    expectEvent(line(cid_, "=wee", {{"kind", "msg"}, {"nick", "vtest"}, {"text", "hello from vesk"}, {"self", true}}),
                from);
    EXPECT_TRUE(waitForFileText(wee_->chatLog("vtest"), "\tvtest\thello from vesk", kEvent)) << wee_->logs();
    input("=wee", "/me nods");
    EXPECT_TRUE(waitForFileText(wee_->chatLog("vtest"), "vtest nods", kEvent)) << wee_->logs();
  }

  std::unique_ptr<WeechatPeer> wee_;
};

class IrssiInterop : public DccInterop {
 protected:
  void SetUp() override {
    if (auto why = IrssiPeer::unavailable()) GTEST_SKIP() << *why;
    startVesk();
    irs_ = std::make_unique<IrssiPeer>(server_->plainPort(), "irs", kStart);
  }
  void TearDown() override {
    if (HasFailure() && irs_) std::cerr << "irssi logs:\n" << irs_->logs() << "--- terminal\n" << irs_->outputTail();
    irs_.reset();
    DccInterop::TearDown();
  }

  std::unique_ptr<IrssiPeer> irs_;
};

TEST_F(WeechatInterop, ActiveSendFromWeechatIsReceived) {
  const std::string name = "from weechat with spaces.bin";
  const std::string bytes = makeFile(name);
  const std::size_t from = vesk_->mark();
  wee_->command("/dcc send vtest " + (outgoing() / name).string());

  json offer = expectRecord({{"kind", "get"}, {"nick", "wee"}, {"state", "offer"}}, from);
  ASSERT_FALSE(offer.is_null());
  EXPECT_EQ(offer["file"], name);
  EXPECT_EQ(offer["size"], kFileSize);
  EXPECT_EQ(offer["passive"], false);
  vesk_->post("dccaccept", {{"id", offer["id"]}});

  json done = finalRecord(offer["id"]);
  ASSERT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["done"], kFileSize);
  EXPECT_EQ(fs::path(done["path"].get<std::string>()), downloads() / name);
  // WeeChat saw every byte acknowledged.
  EXPECT_TRUE(waitForFileText(wee_->coreLog(), "xfer: file " + name + " sent to vtest (127.0.0.1): OK", kEvent));
  ASSERT_TRUE(waitForFileSize(downloads() / name, kFileSize, kEvent));
  expectSameBytes(downloads() / name, bytes);
}

TEST_F(WeechatInterop, ActiveSendToWeechatIsReceived) {
  const std::string name = "from vesk with spaces.bin";
  const std::string bytes = makeFile(name);
  const std::size_t from = vesk_->mark();
  input("*", "/dcc send wee " + (outgoing() / name).string());

  json sent = expectRecord({{"kind", "send"}, {"nick", "wee"}, {"state", "waiting"}}, from);
  ASSERT_FALSE(sent.is_null());
  EXPECT_EQ(sent["file"], name);
  EXPECT_EQ(sent["passive"], false);
  // WeeChat accepts by itself; its own log says when the file is whole on its side.
  ASSERT_TRUE(waitForFileText(wee_->coreLog(), "xfer: file " + name + " received from vtest (127.0.0.1): OK",
                              kTransfer))
      << vesk_->transcript(from);
  json done = finalRecord(sent["id"]);
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["done"], kFileSize);
  ASSERT_TRUE(waitForFileSize(wee_->downloads() / name, kFileSize, kEvent));
  expectSameBytes(wee_->downloads() / name, bytes);
}

TEST_F(WeechatInterop, ChatOfferedByWeechatRunsBothWays) {
  const std::size_t from = vesk_->mark();
  wee_->command("/dcc chat vtest");
  json offer = expectRecord({{"kind", "chat"}, {"nick", "wee"}, {"state", "offer"}, {"incoming", true}}, from);
  ASSERT_FALSE(offer.is_null());
  vesk_->post("dccaccept", {{"id", offer["id"]}});
  ASSERT_FALSE(expectRecord({{"id", offer["id"]}, {"state", "active"}}, from).is_null());
  expectChatRunning(from);
  expectChatBothWays();

  // WeeChat closing its buffer ends the chat on our side too.
  const std::size_t end = vesk_->mark();
  wee_->input(wee_->chatBuffer("vtest"), "/buffer close");
  expectEvent(line(cid_, "=wee", {{"kind", "part"}, {"nick", "wee"}, {"text", "Direct chat with wee ended"}}), end);
  EXPECT_EQ(finalRecord(offer["id"], kEvent)["state"], "done");
}

TEST_F(WeechatInterop, ChatOfferedToWeechatRunsBothWays) {
  const std::size_t from = vesk_->mark();
  input("*", "/dcc chat wee");
  json offer = expectRecord({{"kind", "chat"}, {"nick", "wee"}, {"state", "waiting"}, {"incoming", false}}, from);
  ASSERT_FALSE(offer.is_null());
  // WeeChat accepts chats by itself.
  ASSERT_FALSE(expectRecord({{"id", offer["id"]}, {"state", "active"}}, from).is_null());
  expectChatRunning(from);
  expectChatBothWays();

  // Closing the window ends the chat.
  EXPECT_EQ(vesk_->post("closewin", {{"cid", cid_}, {"key", "=wee"}}), json({{"ok", true}}));
  EXPECT_EQ(finalRecord(offer["id"], kEvent)["state"], "done");
}

TEST_F(IrssiInterop, PassiveSendFromIrssiIsReceived) {
  const std::string name = "from irssi with spaces.bin";
  const std::string bytes = makeFile(name);
  const std::size_t from = vesk_->mark();
  irs_->command("/dcc send -passive vtest \"" + (outgoing() / name).string() + "\"");

  json offer = expectRecord({{"kind", "get"}, {"nick", "irs"}, {"state", "offer"}}, from);
  ASSERT_FALSE(offer.is_null());
  EXPECT_EQ(offer["file"], name);
  EXPECT_EQ(offer["size"], kFileSize);
  EXPECT_EQ(offer["passive"], true);
  // We listen and answer with our address; irssi connects and sends.
  vesk_->post("dccaccept", {{"id", offer["id"]}});

  json done = finalRecord(offer["id"]);
  ASSERT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["done"], kFileSize);
  ASSERT_TRUE(waitForFileSize(downloads() / name, kFileSize, kEvent));
  expectSameBytes(downloads() / name, bytes);
}

TEST_F(IrssiInterop, PassiveSendToIrssiIsReceived) {
  // irssi writes the name in its passive reply without quotes: the blanks are on purpose.
  const std::string name = "from vesk to irssi.bin";
  const std::string bytes = makeFile(name);
  setPassive(true);
  const std::size_t from = vesk_->mark();
  input("*", "/dcc send irs " + (outgoing() / name).string());
  json offer = expectRecord({{"kind", "send"}, {"nick", "irs"}, {"state", "waiting"}, {"passive", true}}, from);
  ASSERT_FALSE(offer.is_null());

  // irssi takes a passive offer only when told to (a name with blanks in quotes). The command may
  // come before the offer has reached it, so it is repeated until our record moves on.
  const json id = offer["id"];
  auto movedOn = [&](const json& e) {
    return matches(e, {{"t", "dcc"}, {"d", {{"id", id}}}}) && e["d"]["state"] != "waiting";
  };
  const auto deadline = std::chrono::steady_clock::now() + kEvent;
  bool accepted = false;
  while (!accepted && std::chrono::steady_clock::now() < deadline) {
    irs_->command("/dcc get vtest \"" + name + "\"");
    accepted = vesk_->waitFor(movedOn, from, 3s).has_value();
  }
  ASSERT_TRUE(accepted) << vesk_->transcript(from);

  json done = finalRecord(id);
  ASSERT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["done"], kFileSize);
  ASSERT_TRUE(waitForFileSize(irs_->downloads() / name, kFileSize, kEvent));
  expectSameBytes(irs_->downloads() / name, bytes);
}

}  // namespace
}  // namespace vesk::test
