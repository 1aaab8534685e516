// "/api/upload" and "uploadtest" against the reference upload script (server/upload.php) run by
// PHP's built-in server: keys, limits, quota, the stored file and its download, expiry.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/app_harness.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kReferenceKey = "reference-key-5521";

// Returns the SHA-256 digest of s as 64 lowercase hex characters, two per digest byte; the config
// below lists this hash under the name tester, not the key itself.
std::string sha256Hex(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  std::string out;
  for (unsigned char b : d) out += fmt::format("{:02x}", b);
  return out;
}

// Only these two fixed paths are checked; a php found elsewhere on PATH is not used, and the
// fixture then skips every test.
std::optional<std::string> findPhp() {
  for (const char* p : {"/usr/bin/php", "/usr/local/bin/php"})
    if (fs::exists(p)) return p;
  return std::nullopt;
}

// Binding to port 0 lets the system pick a free loopback port; the acceptor closes on return,
// leaving that port for php -S to take.
int freePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// The script in a web root of its own, its files in a folder beside it (outside the root).
class PhpShareServer {
 public:
  // The constructor body relies on dir_ already existing, which holds because dir_ is declared
  // before port_ and proc_; the script and its config must be in the web root before php starts.
  PhpShareServer(const std::string& php, int64_t maxBytes, int64_t userBytes) : port_(freePort()) {
    fs::create_directories(root());
    fs::copy_file(fs::path(VESK_SOURCE_DIR) / "server" / "upload.php", root() / "upload.php");
    // max_bytes, user_bytes and keep_secs are the values "uploadtest" reports back as max, user
    // and keep, as the first test checks.
    std::ofstream(root() / "config.php") << fmt::format(
        "<?php return ['storage_dir' => '{}', 'public_url' => '', 'max_bytes' => {}, 'user_bytes' => {}, "
        "'keep_secs' => 3600, 'keys' => ['tester' => '{}']];\n",
        storage().string(), maxBytes, userBytes, sha256Hex(kReferenceKey));
    // PHP's own upload_max_filesize and post_max_size are raised to 200M so PHP's limits never cut
    // in before the script's max_bytes, which is at most 5 MiB here.
    proc_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        php, "-d", "upload_max_filesize=200M", "-d", "post_max_size=200M", "-S",
        fmt::format("127.0.0.1:{}", port_), "-t", root().string()});
    // Ready when it accepts.
    for (int i = 0; i < 200; ++i) {
      // Polls up to 200 times, 50 ms apart (about 10 s), with a fresh socket each try; the first
      // connection that succeeds returns from the constructor.
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(50ms);
    }
    // Reached only if no attempt connected; the test then goes on and fails at its first request.
    ADD_FAILURE() << "php -S did not start";
  }
  fs::path root() const { return dir_.path() / "www"; }
  // Sits beside www, outside the directory php -S serves, so stored files are reachable only
  // through the script.
  fs::path storage() const { return dir_.path() / "files"; }
  int port() const { return port_; }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/upload.php", port_); }

 private:
  // Destroyed last, after proc_ has stopped the server, so the directory outlives the process
  // using it.
  TempDir dir_;
  int port_;
  std::unique_ptr<ChildProcess> proc_;
};

// status 0 with a null body means no response came back at all.
struct PhpAnswer {
  int status = 0;
  json body;
};

// Sends one form part named file, with X-File-Size set to the byte count; the body is parsed
// without exceptions, so a non-JSON answer yields a discarded value instead of throwing.
PhpAnswer upload(AppHarness& h, const std::string& name, const std::string& data) {
  auto [type, body] = formBody({{"file", data, name}});
  TestRequest r;
  r.method = "POST";
  r.target = "/api/upload";
  r.contentType = type;
  r.body = std::move(body);
  r.timeout = 60s;
  r.headers = {{"X-Token", h.app().token}, {"X-File-Size", std::to_string(data.size())}, {"X-Upload-Id", "p"}};
  auto res = h.request(r);
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

class ReferenceServer : public ::testing::Test {
 protected:
  void SetUp() override {
    php_ = findPhp();
    // Skipping in SetUp stops the test body, so the tests never dereference an empty php_.
    if (!php_) GTEST_SKIP() << "php is not installed (apt-get install php-cli)";
  }
  std::optional<std::string> php_;
};

TEST_F(ReferenceServer, StoresTheFileAndServesItAsADownload) {
  // Limits of 5 MiB per file and 8 MiB per user.
  PhpShareServer server(*php_, 5 << 20, 8 << 20);
  AppHarness h;
  h.store().updateSettings([&](config::Settings& s) {
    s.UploadURL = server.url();
    s.UploadKey = kReferenceKey;
  });
  EXPECT_EQ(h.postJson("uploadtest", {{"url", server.url()}}),
            json({{"ok", true}, {"max", 5 << 20}, {"user", 8 << 20}, {"keep", 3600}}));

  std::string data(3 << 20, '\0');
  // 3 MiB fits under the 5 MiB limit; the bytes vary with the index, so a truncated, shifted or
  // zero-filled download would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 >> 5);
  const PhpAnswer a = upload(h, "<script>.html", data);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body["ok"], true);
  EXPECT_EQ(a.body["name"], "<script>.html");
  EXPECT_EQ(a.body["size"], data.size());
  EXPECT_GT(a.body["expires"].get<int64_t>(), std::time(nullptr));
  const std::string link = a.body["url"];
  const std::string prefix = server.url() + "?f=";
  // rfind at position 0 is a starts-with test; what follows "?f=" is the file's id, used for the
  // download below.
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;

  // Stored under a random name outside the web root, never under the user's name.
  int stored = 0;
  // Skips the .json records and the .lock file, leaving only stored data files, of which there
  // must be one of the uploaded size.
  for (const auto& e : fs::directory_iterator(server.storage()))
    if (e.path().extension() != ".json" && e.path().filename() != ".lock") {
      ++stored;
      EXPECT_EQ(e.file_size(), data.size());
    }
  EXPECT_EQ(stored, 1);
  EXPECT_FALSE(fs::exists(server.root() / "<script>.html"));

  auto got = httpGet(server.port(), "/upload.php?f=" + link.substr(prefix.size()));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body == data) << "the download differs from the upload";
  EXPECT_EQ(got->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(got->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(got->header("Content-Disposition").rfind("attachment;", 0), 0u) << got->header("Content-Disposition");
  // A path that climbs out of the storage folder must not serve the config.
  EXPECT_EQ(httpGet(server.port(), "/upload.php?f=../config")->status, 404);
}

TEST_F(ReferenceServer, RefusalsComeBackWithTheServersOwnText) {
  // Cases run in order on one server, so the quota carries over between them.
  PhpShareServer server(*php_, 2 << 20, 3 << 20);
  AppHarness h;
  const std::string oneMiB(1 << 20, 'a');
  struct Case {
    const char* what;
    std::string key;
    std::string data;
    std::string error;
  };
  // Trace with a 2 MiB file limit and 3 MiB quota: 2 MiB is stored (2 used); 2 MiB + 1 byte breaks
  // the file limit; 1 MiB + 1 byte would make 3 MiB + 1 and breaks the quota; exactly 1 MiB fills
  // the 3 MiB.
  const std::vector<Case> cases = {
      {"wrong key", "not-the-key", "x", "This upload key is not accepted here"},
      {"empty key", "", "x", "This upload key is not accepted here"},
      {"first file fits", kReferenceKey, oneMiB + oneMiB, ""},
      {"over max_bytes", kReferenceKey, oneMiB + oneMiB + "!", "File is too big (max 2 MB)"},
      {"over the quota", kReferenceKey, oneMiB + "!", "Your space on this server is used up; older files expire in time"},
      {"what is left fits", kReferenceKey, oneMiB, ""},
  };
  for (const auto& c : cases) {
    h.store().updateSettings([&](config::Settings& s) {
      s.UploadURL = server.url();
      s.UploadKey = c.key;
    });
    const PhpAnswer a = upload(h, "f.bin", c.data);
    if (c.error.empty()) {
      EXPECT_EQ(a.status, 200) << c.what << ": " << a.body;
    } else {
      // The app turns each refusal into a 502 whose error is the script's own text.
      EXPECT_EQ(a.status, 502) << c.what;
      EXPECT_EQ(a.body, json({{"ok", false}, {"error", c.error}})) << c.what;
    }
  }
}

TEST_F(ReferenceServer, ExpiredFilesAreRemoved) {
  // The file limit and quota are both 1 MiB, so the first upload fills the quota exactly and even
  // a 1-byte second upload is refused.
  PhpShareServer server(*php_, 1 << 20, 1 << 20);
  AppHarness h;
  h.store().updateSettings([&](config::Settings& s) {
    s.UploadURL = server.url();
    s.UploadKey = kReferenceKey;
  });
  ASSERT_EQ(upload(h, "old.txt", std::string(1 << 20, 'o')).status, 200);
  EXPECT_EQ(upload(h, "new.txt", "n").status, 502) << "the quota is full";
  // Let the stored file's time run out.
  for (const auto& e : fs::directory_iterator(server.storage())) {
    if (e.path().extension() != ".json") continue;
    json meta = json::parse(std::ifstream(e.path()));
    // Puts the expiry long in the past; the next upload succeeds only if the script drops the
    // expired file and frees its quota.
    meta["expires"] = 1;
    std::ofstream(e.path()) << meta.dump();
  }
  EXPECT_EQ(upload(h, "new.txt", "n").status, 200);
  int files = 0;
  // Counts everything but .lock: the new file and its .json record make 2.
  for (const auto& e : fs::directory_iterator(server.storage())) files += e.path().filename() != ".lock";
  EXPECT_EQ(files, 2) << "the expired file and its record are gone; the new file and its record stay";
}

}  // namespace
}  // namespace vesk::test
