/*
 * Checks Store, which keeps the live Config in memory, loads it from config.json in a data folder
 * and saves each change through a file writer that can be swapped out. Loading fills in defaults,
 * runs the migrations, moves an unreadable file aside under a stamped name and rewrites the file
 * in the current layout; each test calls loadConfig first. Readers get shared, never-changing
 * snapshots, so a parked save does not block them, while setConfig and updateSettings queue behind
 * one another and each ends in a save. The later tests drive this with threads, a writer that can
 * be parked mid-write and, off Windows, a forked second process.
 */
#include "config/store.h"
#include "support/platform_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "config/atomic_file.h"
#include "config/defaults.h"
#include "fixtures/config/temp_dir.h"

namespace vesk::config {
namespace {

namespace fs = std::filesystem;
using config_fixtures::isDefaultNick;
using config_fixtures::listNames;
using config_fixtures::nestedArrays;
using config_fixtures::readText;
using config_fixtures::TempDir;
using config_fixtures::writeText;
using nlohmann::json;
using namespace std::chrono_literals;

// Defaults with the random nick replaced by the one that was drawn.
Config defaultsLike(const Config& got) {
  // The nick is random, so whole-record comparisons copy the drawn nick and alternative nick into
  // fresh defaults.
  Config d = defaultConfig();
  d.settings.Nick = got.settings.Nick;
  d.settings.AltNick = got.settings.AltNick;
  return d;
}

std::string withDcc(const std::string& menu) {
  const std::string whois = "Whois:/whois $1";
  std::string out = menu;
  // Builds the expected nicklist after addDccSubmenus: the first Whois line followed by the DCC
  // entry and its two "." sub-lines.
  out.replace(out.find(whois), whois.size(),
              "Whois:/whois $1\nDCC\n.Send a file...:/dcc send $1\n.Direct chat:/dcc chat $1");
  return out;
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no config.json at all
  std::function<void(const Config&)> check;
};

TEST(LoadConfig, FilesOfEveryKind) {
  const Popups d = defaultPopups();
  const Popups v1 = version1Popups();
  // Unlike configFromPosted, loading fills absent keys from the defaults. Null networks give the
  // default list, but an empty array stays empty.
  const LoadCase cases[] = {
      {"missing file: defaults", std::nullopt,
       [](const Config& c) {
         EXPECT_EQ(c.Networks.size(), 6u);
         EXPECT_TRUE(isDefaultNick(c.settings.Nick)) << c.settings.Nick;
         EXPECT_EQ(c.settings.PopupsVersion, 3);
         EXPECT_EQ(c, defaultsLike(c));
       }},
      {"only a nick: everything else default, migrations run", R"({"settings":{"nick":"Zed"}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.Nick, "Zed");
         // The alternative nick is not derived from the saved nick here: it keeps the drawn
         // default, whose first seven characters still pass isDefaultNick.
         EXPECT_TRUE(isDefaultNick(c.settings.AltNick.substr(0, 7)));
         EXPECT_EQ(c, defaultsLike(c));
       }},
      {"null lists become empty, null networks the defaults",
       R"({"settings":{"nick":"Zed","ignores":null,"notifyList":null,"scripts":null},"networks":null})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.Nick, "Zed");
         EXPECT_TRUE(c.settings.Ignores.empty());
         EXPECT_TRUE(c.settings.NotifyList.empty());
         EXPECT_TRUE(c.settings.Scripts.empty());
         EXPECT_EQ(c.Networks, defaultConfig().Networks);
       }},
      {"an empty network list stays empty", R"({"settings":{"nick":"Zed"},"networks":[]})",
       [](const Config& c) { EXPECT_TRUE(c.Networks.empty()); }},
      {"saved networks replace the defaults, fields start empty",
       R"({"networks":[{"id":"home","host":"irc.home.example","port":6697,"tls":true}]})",
       [](const Config& c) {
         // A saved network's absent fields stay empty rather than being filled from a default
         // network.
         ASSERT_EQ(c.Networks.size(), 1u);
         Network want;
         want.ID = "home";
         want.Host = "irc.home.example";
         want.Port = 6697;
         want.TLS = true;
         EXPECT_EQ(c.Networks[0], want);
       }},
      {"one menu given: the others keep their defaults",
       R"({"settings":{"popupsVersion":3,"popups":{"query":"Mine:/mine"}}})",
       [d](const Config& c) {
         // Each menu key defaults on its own, so a single stored menu leaves the other three at
         // their defaults.
         EXPECT_EQ(c.settings.Popups, (Popups{d.Nicklist, d.Channel, "Mine:/mine", d.Status}));
       }},
      {"version-1 menus: unchanged ones with white space become default, custom channel keeps its "
       "line",
       json{{"settings",
             {{"popups",
               {{"nicklist", v1.Nicklist},
                {"channel", "Greet:/say hello $chan\nShare a file...:/upload"},
                {"query", "  \n" + v1.Query + "\n\t"},
                {"status", v1.Status}}}}}}
           .dump(),
       [d](const Config& c) {
         // The nicklist and status equal the version-1 texts and become default, as does the query
         // once its white space is trimmed. The channel menu is customised, so it keeps its Greet
         // line after the separator and loses its upload line.
         EXPECT_EQ(c.settings.Popups, (Popups{d.Nicklist, d.Channel + "\n-\nGreet:/say hello $chan",
                                              d.Query, d.Status}));
         EXPECT_EQ(c.settings.PopupsVersion, 3);
       }},
      {"version 2: nicklist gains the DCC submenu, a menu with /dcc stays",
       R"({"settings":{"popupsVersion":2,"popups":{"nicklist":"Whois:/whois $1\nIgnore:/ignore $1",
           "query":"Whois:/whois $1\nChat:/dcc chat $1"}}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.Popups.Nicklist, withDcc("Whois:/whois $1\nIgnore:/ignore $1"));
         EXPECT_EQ(c.settings.Popups.Query, "Whois:/whois $1\nChat:/dcc chat $1");
         EXPECT_EQ(c.settings.PopupsVersion, 3);
       }},
      {"version 3: no migration at all",
       R"({"settings":{"popupsVersion":3,"popups":{"nicklist":"Whois:/whois $1","channel":" "}}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.Popups.Nicklist, "Whois:/whois $1");
         EXPECT_EQ(c.settings.Popups.Channel, " ");
       }},
      {"old highlight colour in capitals", R"({"settings":{"hlColor":"#FFD54A"}})",
       [](const Config& c) { EXPECT_EQ(c.settings.HlColor, "#e8336b"); }},
      {"another highlight colour stays", R"({"settings":{"hlColor":"#FFD54B"}})",
       [](const Config& c) { EXPECT_EQ(c.settings.HlColor, "#FFD54B"); }},
      {"script languages: only exactly js stays js",
       R"({"settings":{"scripts":[{"name":"a","lang":"","enabled":true,"code":"x"},{"name":"b","lang":"javascript"},
           {"name":"c","lang":"js","code":"y"},{"name":"d","lang":"JS"},{"name":"e"}]}})",
       [](const Config& c) {
         const std::vector<Script> want = {{"a", "vesk", true, "x"},
                                           {"b", "vesk", false, ""},
                                           {"c", "js", false, "y"},
                                           {"d", "vesk", false, ""},
                                           {"e", "vesk", false, ""}};
         EXPECT_EQ(c.settings.Scripts, want);
       }},
      {"empty upload address becomes the default", R"({"settings":{"uploadUrl":""}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.UploadURL, "https://files.fernwick.net/Vesk-files/upload.php");
       }},
      {"own upload address stays",
       R"({"settings":{"uploadUrl":"https://up.example/u.php","uploadKey":"k"}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.UploadURL, "https://up.example/u.php");
         EXPECT_EQ(c.settings.UploadKey, "k");
       }},
      {"font size 7 becomes 14", R"({"settings":{"fontSize":7}})",
       [](const Config& c) { EXPECT_EQ(c.settings.FontSize, 14); }},
      {"font size 8 stays", R"({"settings":{"fontSize":8}})",
       [](const Config& c) { EXPECT_EQ(c.settings.FontSize, 8); }},
      {"negative font size becomes 14", R"({"settings":{"fontSize":-3}})",
       [](const Config& c) { EXPECT_EQ(c.settings.FontSize, 14); }},
      {"STS policies: usable ones kept, the others dropped",
       R"({"stsPolicies":{"a.example":{"port":6697,"expires":4102444800},"b.example":{"port":0,"expires":9},
           "c.example":{"port":70000,"expires":9},"d.example":{"port":6697,"expires":0},"":{"port":1,"expires":9}}})",
       [](const Config& c) {
         EXPECT_EQ(c.StsPolicies, (std::map<std::string, StsPolicy>{{"a.example", {6697, 4102444800}}}));
       }},
      {"damaged STS policies are dropped, the rest of the file is read",
       R"({"settings":{"nick":"Zed"},"stsPolicies":{"a.example":{"port":"6697"}}})",
       [](const Config& c) {
         EXPECT_EQ(c.settings.Nick, "Zed");
         EXPECT_TRUE(c.StsPolicies.empty());
       }},
      {"nesting at the limit is read",
       R"({"settings":{"nick":"Zed"},"extra":)" + nestedArrays(255) + "}",
       [](const Config& c) { EXPECT_EQ(c.settings.Nick, "Zed"); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    // For the nullopt case nothing is written, so the load starts with no file.
    if (tc.file) writeText(dir / "config.json", *tc.file);
    Store store(dir.path);
    store.loadConfig();
    const Config got = store.getConfig();
    tc.check(got);
    // Nothing is set aside when the file was read or absent.
    EXPECT_EQ(store.setAside(), std::nullopt);
    // The file on disk is the loaded record in the current layout.
    EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), got);
  }
}

TEST(LoadConfig, WrongTypeAnywhereKeepsAllDefaultsAndTheFileAside) {
  // Wrong types anywhere, broken or empty text, stray bytes and over-deep nesting all discard the
  // whole file, so the nick "Zed" is not kept either.
  const std::string files[] = {
      R"({"settings":{"nick":"Zed","fontSize":"big"}})",
      R"({"settings":{"nick":"Zed"},"networks":[{"host":"h","port":"6667"}]})",
      R"({"settings":{"nick":"Zed"},"networks":[{"host":"h","port":6667.5}]})",
      R"({"settings":{"nick":"Zed"},"networks":{"host":"h"}})",
      R"({"settings":{"nick":"Zed","popups":{"query":5}}})",
      R"({"settings":{"nick":"Zed","scripts":[{"name":1}]}})",
      R"({"settings":{"nick":"Zed","ignores":["a",1]}})",
      R"({"settings":{"nick":"Zed","logging":"yes"}})",
      R"({"settings":["nick","Zed"]})",
      R"(["settings"])",
      R"({"settings":{"nick":"Zed"})",
      "",
      "\xff\xfe{}",
      // Nested past the limit under a key nobody reads: refused before anything walks it.
      R"({"settings":{"nick":"Zed"},"extra":)" + nestedArrays(256) + "}",
      R"({"settings":{"nick":"Zed"},"extra":)" + nestedArrays(60000) + "}",
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text.substr(0, 60));
    TempDir dir;
    writeText(dir / "config.json", text);
    Store store(dir.path);
    store.loadConfig();
    const Config got = store.getConfig();
    EXPECT_TRUE(isDefaultNick(got.settings.Nick)) << got.settings.Nick;
    EXPECT_EQ(got, defaultsLike(got));

    const auto aside = store.setAside();
    ASSERT_TRUE(aside.has_value());
    // The unreadable file is moved within the data folder.
    EXPECT_EQ(aside->parent_path(), dir.path);
    const std::string name = aside->filename().string();
    const std::string prefix = "config.json.broken-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    const std::string stamp = name.substr(prefix.size());  // YYYYMMDD-HHMMSS
    ASSERT_EQ(stamp.size(), 15u) << name;
    // Positions 0 to 7 and 9 to 14 must be digits and position 8 the dash.
    for (std::size_t i = 0; i < stamp.size(); ++i)
      EXPECT_TRUE(i == 8 ? stamp[i] == '-' : std::isdigit(static_cast<unsigned char>(stamp[i])))
          << name;
    // The set-aside file holds the original bytes unchanged.
    EXPECT_EQ(readText(*aside), text);
    // A freshly written defaults file takes the original's place.
    EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), got);
  }
}

// Two loads within one second would get the same stamp, so the second needs a name of its own, and
// each copy must keep its own text.
TEST(LoadConfig, SecondUnreadableFileInTheSameSecondGetsItsOwnName) {
  TempDir dir;
  writeText(dir / "config.json", "{one");
  Store first(dir.path);
  first.loadConfig();
  writeText(dir / "config.json", "{two");
  Store second(dir.path);
  second.loadConfig();
  // setAside returns the same path on each call, so it can be asked again below.
  ASSERT_TRUE(first.setAside() && second.setAside());
  EXPECT_EQ(readText(*first.setAside()), "{one");
  EXPECT_EQ(readText(*second.setAside()), "{two");
}

TEST(LoadConfig, CreatesMissingDataFolderAndWritesTwoSpaceJsonInOrder) {
  TempDir dir;
  const fs::path nested = dir / "a" / "b";
  // The store is given a folder two levels below one that exists, and loading creates both.
  Store store(nested);
  store.loadConfig();
  const std::string text = readText(nested / "config.json");
  // rfind(x, 0) == 0 means the text starts with x: two-space indent, settings first, nick first.
  EXPECT_EQ(text.rfind("{\n  \"settings\": {\n    \"nick\": \"Vesk", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\n  \"networks\": [\n    {\n      \"id\": \"fernwick\",\n"),
            std::string::npos);
  // A multi-line menu is written as one JSON string with escaped breaks.
  EXPECT_NE(
      text.find("\"channel\": \"Channel modes & topic...:/channel\\nBan list...:/channel bans"),
      std::string::npos);
}

TEST(LoadConfig, UnknownKeysDisappearWithTheSave) {
  TempDir dir;
  writeText(dir / "config.json",
            R"({"settings":{"nick":"Zed","oldOption":true},"windowPos":[1,2]})");
  Store store(dir.path);
  store.loadConfig();
  const json saved = json::parse(readText(dir / "config.json"));
  EXPECT_FALSE(saved.contains("windowPos"));
  EXPECT_FALSE(saved["settings"].contains("oldOption"));
  EXPECT_EQ(saved["settings"]["nick"], "Zed");
}

TEST(SetConfig, NullListsAreWrittenAsEmptyArraysWithoutDefaults) {
  TempDir dir;
  Store store(dir.path);
  store.loadConfig();
  // setConfig stores and writes the posted record as is: the null list becomes an empty array and
  // absent fields stay empty or zero.
  const auto posted =
      configFromPosted(json::parse(R"({"settings":{"nick":"ann","ignores":null}})"));
  ASSERT_TRUE(posted);
  store.setConfig(*posted);

  EXPECT_EQ(store.getConfig(), *posted);
  const json saved = json::parse(readText(dir / "config.json"));
  EXPECT_EQ(saved["settings"]["ignores"], json::array());
  EXPECT_EQ(saved["settings"]["nick"], "ann");
  EXPECT_EQ(saved["settings"]["fontSize"], 0);  // no defaults or migrations on this path
  EXPECT_EQ(saved["settings"]["uploadUrl"], "");
  EXPECT_EQ(saved["networks"], json::array());
}

TEST(UpdateSettings, ChangesInPlaceAndSaves) {
  TempDir dir;
  Store store(dir.path);
  store.loadConfig();
  const Config before = store.getConfig();
  // The function edits the settings in place; the result is then published and saved.
  store.updateSettings([](Settings& s) {
    s.Ignores.push_back("*!*@spam.example");
    s.Nick = "changed";
  });
  Config want = before;
  want.settings.Ignores = {"*!*@spam.example"};
  want.settings.Nick = "changed";
  EXPECT_EQ(store.getConfig(), want);
  // settings() hands out a pointer to the published settings.
  EXPECT_EQ(*store.settings(), want.settings);
  EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), want);
}

TEST(Save, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  std::atomic<bool> failing{false};
  // The real atomic write runs only while failing is false; otherwise the writer reports failure
  // without touching the file.
  Store store(dir.path, [&failing](const fs::path& p, std::string_view text) {
    return !failing && writeFileAtomic(p, text);
  });
  store.loadConfig();
  const std::string old = readText(dir / "config.json");

  failing = true;
  Config changed = store.getConfig();
  changed.settings.Nick = "blocked";
  store.setConfig(changed);
  store.updateSettings([](Settings& s) { s.Theme = "dark"; });

  EXPECT_EQ(readText(dir / "config.json"), old);
  EXPECT_EQ(store.settings()->Nick, "blocked");  // memory stays authoritative
  EXPECT_EQ(store.settings()->Theme, "dark");

  failing = false;
  // Each save writes the whole record, so this one also carries the two changes whose saves
  // failed.
  store.updateSettings([](Settings& s) { s.Sound = "bell"; });  // the next save catches up
  const json saved = json::parse(readText(dir / "config.json"));
  EXPECT_EQ(saved["settings"]["nick"], "blocked");
  EXPECT_EQ(saved["settings"]["theme"], "dark");
  EXPECT_EQ(saved["settings"]["sound"], "bell");
}

TEST(Save, FileIsReadableByTheOwnerOnly) {
  TempDir dir;
  // A leftover temporary file of a crashed save, readable by anyone, passes nothing on and goes.
  writeText(dir / "config.json.tmp", "stale");
  fs::permissions(dir / "config.json.tmp", fs::perms(0666));
  fs::last_write_time(dir / "config.json.tmp", fs::file_time_type::clock::now() - 1h);
  Store store(dir.path);
  store.loadConfig();
  // The saved file is read and write for the owner alone.
  VESK_EXPECT_MODE((dir / "config.json"), 0600);
  EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"config.json"});
}

TEST(Save, PlantedTemporaryLinkIsNotWrittenThrough) {
  TempDir dir;
  writeText(dir / "victim", "untouched");
  // The link sits at the bare ".tmp" name, which the stale-file pattern accepts.
  VESK_SYMLINK_OR_SKIP(dir / "victim", dir / "config.json.tmp");
  Store store(dir.path);
  store.loadConfig();
  store.updateSettings([](Settings& s) { s.Nick = "again"; });
  EXPECT_EQ(readText(dir / "victim"), "untouched");
  // The link survives, since only regular files are swept, and config.json is a regular file, not
  // the renamed link.
  EXPECT_TRUE(fs::is_symlink(dir / "config.json.tmp"));
  EXPECT_FALSE(fs::is_symlink(dir / "config.json"));
  EXPECT_EQ(json::parse(readText(dir / "config.json"))["settings"]["nick"], "again");
}

TEST(Store, ConcurrentChangesEndWithTheFileMatchingMemory) {
  TempDir dir;
  Store store(dir.path);
  store.loadConfig();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        // Odd threads append through updateSettings; even threads replace the record with
        // setConfig built from a copy that may be out of date, so only the file matching memory is
        // asserted, not a count.
        if (t % 2) {
          store.updateSettings([&](Settings& s) {
            s.NotifyList.push_back(std::to_string(t) + "-" + std::to_string(i));
          });
        } else {
          Config c = store.getConfig();
          c.settings.AwayMsg = std::to_string(i);
          store.setConfig(c);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), store.getConfig());
}

// A file writer that parks a save inside the disk write until it is released.
class HeldWriter {
 public:
  Store::FileWriter writer() {
    return [this](const fs::path& p, std::string_view text) {
      std::unique_lock lk(mu_);
      if (holding_) {
        parked_ = true;
        cv_.notify_all();
        // The wait releases mu_, so hold, release and waitParked can still run.
        cv_.wait(lk, [this] { return !holding_; });
      }
      // Unlocked before the real write, so the lock is not held on disk.
      lk.unlock();
      return writeFileAtomic(p, text);
    };
  }
  void hold() {
    std::lock_guard lk(mu_);
    holding_ = true;
  }
  bool waitParked() {
    std::unique_lock lk(mu_);
    // The 30-second bound turns a hang into a failure.
    return cv_.wait_for(lk, 30s, [this] { return parked_; });
  }
  void release() {
    std::lock_guard lk(mu_);
    holding_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // parked_ is never reset; holding_ only affects writes that start while it is set.
  bool holding_ = false, parked_ = false;
};

TEST(Store, ReadersDoNotWaitForASave) {
  TempDir dir;
  HeldWriter disk;
  Store store(dir.path, disk.writer());
  store.loadConfig();
  Config next = store.getConfig();
  next.settings.Nick = "during";

  // Set before the saver starts, so its write is the one that parks.
  disk.hold();
  std::thread saver([&] { store.setConfig(next); });
  // Queued behind the parked save; it must still build on the record that save published.
  std::thread changer;
  {
    struct Unpark {
      HeldWriter& disk;
      std::thread &saver, &changer;
      // Releases and joins even when an ASSERT below returns early, since destroying a joinable
      // std::thread terminates the program.
      ~Unpark() {
        disk.release();
        saver.join();
        if (changer.joinable()) changer.join();
      }
    } unpark{disk, saver, changer};
    ASSERT_TRUE(disk.waitParked());
    // Started only once the save is parked, so it queues behind it.
    changer = std::thread([&] { store.updateSettings([](Settings& s) { s.Theme = "dark"; }); });

    // The reads run on another thread with a deadline; if any waited for the parked save, wait_for
    // would time out.
    auto read = std::async(std::launch::async, [&store] {
      return std::tuple{store.snapshot()->settings.Nick, store.settings()->Nick,
                        store.getConfig().settings.Nick};
    });
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "a reader waited for the disk";
    // All three read paths already see "during", so the record was published before its disk write
    // began.
    EXPECT_EQ(read.get(), std::tuple("during", "during", "during"));
  }
  // The queued update built on the published "during" record, so both the nick and the theme are
  // present in memory and on disk.
  Config want = next;
  want.settings.Theme = "dark";
  EXPECT_EQ(*store.snapshot(), want);
  EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), want);
}

// Each thread writes 30 records built from the same base, so the last one published differs by
// AwayMsg alone.
TEST(Store, ConcurrentSetConfigEndsWithTheNewestRecordOnDisk) {
  TempDir dir;
  // Yielding inside the write widens the window between publishing a record and saving it.
  Store store(dir.path, [](const fs::path& p, std::string_view text) {
    for (int i = 0; i < 3; ++i) std::this_thread::yield();
    return writeFileAtomic(p, text);
  });
  store.loadConfig();
  const Config base = store.getConfig();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, &base, t] {
      for (int i = 0; i < 30; ++i) {
        Config c = base;
        c.settings.AwayMsg = std::to_string(t) + "-" + std::to_string(i);
        store.setConfig(c);
      }
    });
  }
  for (auto& th : threads) th.join();
  // An older record's save landing after a newer one would leave the file behind memory.
  EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), *store.snapshot());
}

TEST(Store, SettingsShareThePublishedRecord) {
  TempDir dir;
  Store store(dir.path);
  store.loadConfig();
  const auto snap = store.snapshot();
  const auto settings = store.settings();
  // The settings pointer points into the snapshot's record.
  EXPECT_EQ(settings.get(), &snap->settings);  // no copy
  store.updateSettings([](Settings& s) { s.Nick = "next"; });
  // The update publishes a new record and leaves the old one untouched.
  EXPECT_NE(snap->settings.Nick, "next");  // a taken snapshot never changes
  EXPECT_NE(settings->Nick, "next");
  EXPECT_EQ(store.settings()->Nick, "next");
}

// 4 threads times 25 appends must give 100 entries; a lost update would leave fewer.
TEST(UpdateSettings, ConcurrentChangesAreNeverLost) {
  TempDir dir;
  Store store(dir.path);
  store.loadConfig();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i)
        store.updateSettings([&](Settings& s) {
          s.NotifyList.push_back(std::to_string(t) + "-" + std::to_string(i));
        });
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.settings()->NotifyList.size(), 100u);
  EXPECT_EQ(json::parse(readText(dir / "config.json")).get<Config>(), *store.snapshot());
}

// Two copies of the program on one data folder, each saving as fast as it can: every state
// of "config.json" the parent sees must be a whole file.
#ifndef _WIN32  // a second process by fork()
TEST(Store, TwoCopiesOnOneFolderNeverTearTheFile) {
  TempDir dir;
  {
    // Creates config.json before the fork, so both copies load an existing file.
    Store first(dir.path);
    first.loadConfig();
  }
  constexpr int kSaves = 200;
  const auto save = [](const char* who, int i, Store& store) {
    Config c = store.getConfig();
    c.settings.AwayMsg = std::string(who) + std::to_string(i);
    // The aliases grow by 7 characters each save, 1000 at i = 0 and 2393 at i = 199, so successive
    // files differ in size and a partly written one would fail to parse.
    c.settings.Aliases = std::string(static_cast<std::size_t>(1000 + i * 7), 'a');
    store.setConfig(c);
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child saves and leaves with _exit, which skips exit handlers and the test framework's
  // teardown in the copied process.
  if (child == 0) {
    Store store(dir.path);
    store.loadConfig();
    for (int i = 0; i < kSaves; ++i) save("child", i, store);
    ::_exit(0);
  }
  Store store(dir.path);
  store.loadConfig();
  int torn = 0;
  for (int i = 0; i < kSaves; ++i) {
    save("parent", i, store);
    // With exceptions off, incomplete text parses to a discarded value, which is counted as a torn
    // file.
    if (json::parse(readText(dir / "config.json"), nullptr, false).is_discarded()) ++torn;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(json::parse(readText(dir / "config.json"), nullptr, false).is_discarded());
  // The parent's load found a whole file, so nothing was set aside.
  EXPECT_EQ(store.setAside(), std::nullopt);
  // Neither process left a temporary behind.
  EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"config.json"});
}
#endif

}  // namespace
}  // namespace vesk::config
