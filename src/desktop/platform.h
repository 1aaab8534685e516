#pragma once
// What each platform's file gives the rest of the desktop layer. Callbacks run on the desktop
// context (worker.h).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::desktop::platform {

using ProcessId = long long;
// A started process ended: `clean` for an exit status of 0.
using OnEnd = std::function<void(bool clean, int status)>;

// Starts `program` (a path, or a name looked up on the PATH) with `args`, never through a shell,
// without waiting for it. Empty on success, with `onEnd` run when it ends.
std::string start(const std::string& program, const std::vector<std::string>& args, OnEnd onEnd,
                  ProcessId* pid = nullptr);
std::vector<std::filesystem::path> browserCandidates(bool edgeOnly);
// What may explain why no browser started for this user (root on Linux); empty otherwise.
std::string browserHint();
// Hands the target to the default handler. Empty when that started; `onEnd` tells how it ended.
std::string open(const std::string& target, OnEnd onEnd);
// The window of the browser process `browser`, where it can be found; no effect otherwise.
void setTitle(ProcessId browser, const std::string& title);
void flash(ProcessId browser);
void close(ProcessId browser);
// Blocks until the message was dismissed.
void fatalMessage(const std::string& message);

}  // namespace vesk::desktop::platform
