#pragma once
#include <string>
#include <vector>

namespace vesk::app {

struct Options {
  bool noWindow = false;
  bool browser = false;
  bool reindex = false;  // make the indexed history anew from the chat logs, then exit
  std::string data;
};

// Outcome of reading the command line: run with the options, or exit with `status`
// after printing `message` (to stdout for help, stderr for errors).
struct ParsedOptions {
  bool run = true;
  int status = 0;
  std::string message;
  Options options;
};

// The foreign launcher's probe: ends the process before anything else happens.
bool isEarlyExit(const std::vector<std::string>& args);
ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText(const std::string& program);

}  // namespace vesk::app
