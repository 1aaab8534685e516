#include "config/kv_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fixtures/config/temp_dir.h"

namespace vesk::config {
namespace {

namespace fs = std::filesystem;
using config_fixtures::readText;
using config_fixtures::TempDir;
using config_fixtures::writeText;
using nlohmann::json;

TEST(KvStore, WriteThenReadGivesTheSameValue) {
  const json values[] = {
      json::object(),
      json{{"greeting", "hi ☕"}, {"count", 3}, {"nested", {{"list", {1, true, nullptr, "x"}}}}},
      nullptr,  // what "kvset" writes when the page sends no data
      json::array({1, 2}),
      "just text",
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.dump());
    TempDir dir;
    ASSERT_TRUE(kvWrite(dir.path, v));
    EXPECT_EQ(kvRead(dir.path), v);
    EXPECT_FALSE(fs::exists(dir / "scriptdata.json.tmp"));
  }
}

TEST(KvStore, WritesOneSpaceIndentOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(kvWrite(dir.path, json{{"a", {1}}}));
  EXPECT_EQ(readText(dir / "scriptdata.json"), "{\n \"a\": [\n  1\n ]\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "scriptdata.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KvStore, MissingOrInvalidFileReadsAsEmptyObject) {
  const char* files[] = {nullptr, "", "{\"a\":", "not json", "\xff"};
  for (const char* text : files) {
    SCOPED_TRACE(text ? text : "(no file)");
    TempDir dir;
    if (text) writeText(dir / "scriptdata.json", text);
    EXPECT_EQ(kvRead(dir.path), json::object());
  }
}

TEST(KvStore, EightMebibytesOrMoreIsNotWritten) {
  TempDir dir;
  ASSERT_TRUE(kvWrite(dir.path, json{{"keep", "me"}}));
  const std::string before = readText(dir / "scriptdata.json");

  // A JSON string serializes as its text plus two quotes: 8 MiB exactly is refused.
  EXPECT_FALSE(kvWrite(dir.path, std::string(kKvMaxBytes - 2, 'x')));
  EXPECT_EQ(readText(dir / "scriptdata.json"), before);

  // One byte less is written.
  EXPECT_TRUE(kvWrite(dir.path, std::string(kKvMaxBytes - 3, 'x')));
  EXPECT_EQ(fs::file_size(dir / "scriptdata.json"), 8u * 1024 * 1024 - 1);
}

TEST(KvStore, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(kvWrite(dir.path, json{{"v", 1}}));
  fs::create_directory(dir / "scriptdata.json.tmp");
  EXPECT_FALSE(kvWrite(dir.path, json{{"v", 2}}));
  EXPECT_EQ(kvRead(dir.path), (json{{"v", 1}}));
}

}  // namespace
}  // namespace vesk::config
