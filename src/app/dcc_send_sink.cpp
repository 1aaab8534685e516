#include "app/dcc_send_sink.h"

namespace vesk::app {

DccSendSink dccSendSink(App&) {
  // File transfers are not built yet: the file is read through and dropped, never held.
  return {[](const std::string&) { return true; }, [](std::string_view) { return true; }, [](bool) {}};
}

}  // namespace vesk::app
