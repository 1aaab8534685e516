#pragma once
// The desktop's one thread: starting processes, watching them end and the window calls run here,
// never on the network thread.
#include <boost/asio/io_context.hpp>

namespace vesk::desktop {

// Started at first use; runs for the life of the process.
boost::asio::io_context& context();

}  // namespace vesk::desktop
