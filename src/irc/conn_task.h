#pragma once
#include <cstdint>
#include <memory>

#include "config/config.h"

namespace vesk::irc {

class Conn;

// The connection task: dial, opening burst, keep-alive, then the reader loop until the socket
// ends. Everything it does is tied to `gen`; a changed generation retires it silently.
void startConnectionTask(std::shared_ptr<Conn> c, uint64_t gen, config::Network net);

// Handles one received line (CR/LF already stripped) as the reader does: repair, parse, dispatch.
// The caller holds c.mu.
void handleLineLocked(Conn& c, std::string_view raw);

}  // namespace vesk::irc
