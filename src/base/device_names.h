// Names Windows takes for a device wherever they stand in a path (CON, NUL, COM1, "nul.txt"...).
#pragma once
#include <string_view>

namespace vesk::base {

bool isWindowsDeviceName(std::string_view name);

}  // namespace vesk::base
