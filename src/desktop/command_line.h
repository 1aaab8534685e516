#pragma once
// A Windows command line from separate arguments: CreateProcessW takes one string, and each
// program splits it again (CommandLineToArgvW's rules). Plain C++ so it is tested everywhere.
#include <string>
#include <vector>

namespace vesk::desktop {

// Quotes each argument where needed so that the program gets it back unchanged: spaces, tabs and
// quotes inside, an empty argument, backslashes before a quote or at the end of a quoted one.
std::wstring commandLine(const std::vector<std::wstring>& args);

}  // namespace vesk::desktop
