/*
 * Tests the script data store kept as one scriptdata.json in a folder: kvWrite and kvRead
 * round-trip any JSON value, writes use a one-space indent and owner-only mode, and content that
 * is missing, unparsable or nested past 256 levels reads as an empty object. Concurrent writes
 * must leave one whole value, values of kKvMaxBytes or more are refused, and a failed write
 * removes its temporary file. Listing the folder's names checks that no other file is left behind.
 */
#include "config/kv_store.h"
#include "support/platform_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/config/temp_dir.h"

namespace vesk::config {
namespace {

namespace fs = std::filesystem;
using config_fixtures::listNames;
using config_fixtures::nestedArrays;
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
    // A fresh folder per value, so no case sees another's file.
    ASSERT_TRUE(kvWrite(dir.path, v));
    EXPECT_EQ(kvRead(dir.path), v);
    EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"scriptdata.json"});
  }
}

TEST(KvStore, WritesOneSpaceIndentOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(kvWrite(dir.path, json{{"a", {1}}}));
  // No trailing newline follows the closing brace.
  EXPECT_EQ(readText(dir / "scriptdata.json"), "{\n \"a\": [\n  1\n ]\n}");
  VESK_EXPECT_MODE((dir / "scriptdata.json"), 0600);
}

TEST(KvStore, MissingInvalidOrTooDeepFileReadsAsEmptyObject) {
  const std::optional<std::string> files[] = {
      std::nullopt,
      "",
      "{\"a\":",
      "not json",
      "\xff",
      nestedArrays(257),    // one level past the limit
      nestedArrays(60000),  // would overflow the stack when "kvget" writes it out
  };
  for (const auto& text : files) {
    SCOPED_TRACE(text ? text->substr(0, 20) : "(no file)");
    TempDir dir;
    if (text) writeText(dir / "scriptdata.json", *text);
    // Compared without printing: a deep value would overflow the stack in the printer.
    EXPECT_TRUE(kvRead(dir.path) == json::object());
  }
}

TEST(KvStore, NestingAtTheLimitIsRead) {
  TempDir dir;
  writeText(dir / "scriptdata.json", nestedArrays(256));
  // 256 levels is the deepest nesting still read back.
  EXPECT_EQ(kvRead(dir.path), json::parse(nestedArrays(256)));
}

TEST(KvStore, ParallelWritesLeaveOneWholeValue) {
  TempDir dir;
  constexpr int kWriters = 50;
  std::vector<json> values;
  for (int i = 0; i < kWriters; ++i)
    values.push_back(json{{"writer", i}, {"pad", std::string(4000 + 37 * i, 'x')}});
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&dir, &values, i] { EXPECT_TRUE(kvWrite(dir.path, values[i])); });
  for (auto& t : threads) t.join();

  const json got = json::parse(readText(dir / "scriptdata.json"), nullptr, false);
  ASSERT_FALSE(got.is_discarded());
  // The file must equal exactly one writer's value.
  EXPECT_NE(std::find(values.begin(), values.end(), got), values.end());
  EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"scriptdata.json"});
}

TEST(KvStore, EightMebibytesOrMoreIsNotWritten) {
  TempDir dir;
  ASSERT_TRUE(kvWrite(dir.path, json{{"keep", "me"}}));
  const std::string before = readText(dir / "scriptdata.json");

  // A JSON string serializes as its text plus two quotes: 8 MiB exactly is refused.
  EXPECT_FALSE(kvWrite(dir.path, std::string(kKvMaxBytes - 2, 'x')));
  // The refused write leaves the earlier file byte for byte.
  EXPECT_EQ(readText(dir / "scriptdata.json"), before);

  // One byte less is written.
  EXPECT_TRUE(kvWrite(dir.path, std::string(kKvMaxBytes - 3, 'x')));
  // kKvMaxBytes - 3 characters plus quotes is 8 MiB minus one byte, the largest file written.
  EXPECT_EQ(fs::file_size(dir / "scriptdata.json"), 8u * 1024 * 1024 - 1);
}

TEST(KvStore, FailedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder in the file's place refuses the rename.
  fs::create_directories(dir / "scriptdata.json" / "inside");
  EXPECT_FALSE(kvWrite(dir.path, json{{"v", 2}}));
  // A folder where the file should be reads as an empty object.
  EXPECT_EQ(kvRead(dir.path), json::object());
  // Only the folder remains; the temporary file of the failed write is gone.
  EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"scriptdata.json"});
}

}  // namespace
}  // namespace vesk::config
