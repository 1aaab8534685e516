/*
 * Chooses the name a saved network is shown by.
 */
#include "config/config.h"

namespace vesk::config {

std::string displayName(const Network& n) {
  return n.Name.empty() ? n.Host : n.Name;
}

}  // namespace vesk::config
