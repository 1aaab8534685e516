/*
 * Masks what follows the first word of identify or register texts.
 */
#include "irc/masked_echo.h"

#include "base/case_map.h"

namespace vesk::irc {

std::string maskedEcho(const std::string& text) {
  const std::string l = plainLower(text);
  if (l.rfind("identify", 0) != 0 && l.rfind("register", 0) != 0) return text;
  // With no space, the whole text stays, then the mask.
  return text.substr(0, text.find(' ')) + " ********";
}

}  // namespace vesk::irc
