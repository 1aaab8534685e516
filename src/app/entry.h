#pragma once
#include <string>
#include <vector>

namespace vesk::app {

// The whole life of the process; returns its exit status.
int runMain(const std::vector<std::string>& args);
// Shows the message and ends the process with status 1, without the orderly shutdown.
[[noreturn]] void fatal(const std::string& message);

}  // namespace vesk::app
