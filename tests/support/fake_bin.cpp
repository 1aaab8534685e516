/*
 * Writes small shell scripts into a temporary folder and reads back the record files each script
 * leaves beside itself (name.args, name.pid, name.ended). The scripts run as separate processes,
 * so every record is polled for through waitUntil. A single stop file in the folder ends every
 * script told to run until stopped; stopAll() creates it, and the destructor creates it before
 * waiting for each started run to end.
 */
#include "support/fake_bin.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace vesk::test {

namespace fs = std::filesystem;

namespace {

std::string readRecordFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// done is checked before the deadline, so a condition already true succeeds even with a zero
// timeout; otherwise it is polled every 20 ms.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each .pid file marks a run that started and was not forgotten; each one gets up to five seconds
// to write its .ended record.
FakeBin::~FakeBin() {
  stopAll();
  // Let stand-ins that wait for the stop file see it before their folder goes.
  for (const auto& e : fs::directory_iterator(dir())) {
    const auto p = e.path();
    if (p.extension() != ".pid") continue;
    const auto name = p.stem().string();
    waitEnded(name, std::chrono::seconds(5));
  }
}

void FakeBin::add(const std::string& name, Life life, int status, const std::string& extra) {
  const fs::path path = dir() / name;
  // The stop file is never removed here, so after stopAll() any script told to run until stopped
  // ends at once.
  const std::string wait =
      life.untilStopped
          ? fmt::format("while [ ! -e '{}' ]; do sleep 0.05; done", (dir() / "stop").string())
          : fmt::format("sleep {}", life.seconds);
  std::ofstream out(path, std::ios::trunc);
  // The arguments NUL-separated, so any character in them comes back as it went in; each record
  // is written aside and renamed, so a reader sees it whole.
  out << "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "me=\"$0\"\n"
         "printf '%s\\0' \"$@\" > \"$me.args.tmp\" && mv \"$me.args.tmp\" \"$me.args\"\n"
         "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) mkdir -p \"${a#--user-data-dir=}\";; esac; done\n"
         "echo $$ > \"$me.pid.tmp\" && mv \"$me.pid.tmp\" \"$me.pid\"\n"
      << extra << "\n"
      << wait << "\n"
      << "echo ended > \"$me.ended\"\n"
      << "exit " << status << "\n";
  out.close();
  // Mode 0755, so the script can be run directly from PATH.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::optional<std::vector<std::string>> FakeBin::args(const std::string& name,
                                                      std::chrono::milliseconds timeout) const {
  const fs::path file = dir() / (name + ".args");
  if (!waitUntil([&] { return fs::exists(file); }, timeout)) return std::nullopt;
  const std::string text = readRecordFile(file);
  std::vector<std::string> out;
  size_t from = 0;
  // Each argument ends in a NUL, so "a\0b\0" gives {"a", "b"}, and a run with no arguments gives
  // an empty list.
  for (size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
    out.push_back(text.substr(from, nul - from));
  return out;
}

std::optional<long> FakeBin::pid(const std::string& name, std::chrono::milliseconds timeout) const {
  const fs::path file = dir() / (name + ".pid");
  if (!waitUntil([&] { return fs::exists(file); }, timeout)) return std::nullopt;
  // The file holds the id followed by a newline, which std::stol stops at.
  return std::stol(readRecordFile(file));
}

bool FakeBin::ran(const std::string& name) const { return fs::exists(dir() / (name + ".args")); }

bool FakeBin::waitEnded(const std::string& name, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return fs::exists(dir() / (name + ".ended")); }, timeout);
}

void FakeBin::forget(const std::string& name) {
  // fs::remove returns false for a record that is not there, so missing records are simply
  // skipped.
  for (const char* ext : {".args", ".pid", ".ended"}) fs::remove(dir() / (name + ext));
}

void FakeBin::stopAll() { std::ofstream(dir() / "stop") << "stop\n"; }

}  // namespace vesk::test
