#include "base/device_names.h"

#include <array>
#include <cctype>
#include <string>

namespace vesk::base {

// The stem before the first dot, trailing spaces ignored, names the device.
bool isWindowsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  std::string stem(name.substr(0, name.find('.')));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (auto p : kPlain)
    if (stem == p) return true;
  // COM0-9, LPT0-9 and the superscript digits Windows also accepts.
  if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
  const std::string tail = stem.substr(3);
  return (tail.size() == 1 && std::isdigit(static_cast<unsigned char>(tail[0]))) || tail == "\u00b9" ||
         tail == "\u00b2" || tail == "\u00b3";
}

}  // namespace vesk::base
