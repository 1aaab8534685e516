#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "config/config.h"

namespace vesk::irc {

class Conn;

// The connection task: dial, opening burst, keep-alive, then the reader loop until the socket
// ends. Everything it does is tied to `gen`; a changed generation retires it silently.
void startConnectionTask(std::shared_ptr<Conn> c, uint64_t gen, config::Network net);

class Transport;

// At most this many lines are handled between two looks at the rest of the world: chat logs
// written, pages woken.
inline constexpr size_t kBatchLines = 256;

// Handles `first` and then the lines already buffered behind it (up to kBatchLines in all); work
// posted by other threads meanwhile runs after the batch. The chat logs gather the batch's lines and write them once at its end, and the
// pages are woken once. False when the connection's generation changed (the caller retires).
bool handleBatch(Conn& c, uint64_t gen, Transport& t, std::string_view first);

// Handles one received line (CR/LF already stripped) as the reader does: repair, parse, dispatch.
// On the network thread.
void handleLine(Conn& c, std::string_view raw);

}  // namespace vesk::irc
