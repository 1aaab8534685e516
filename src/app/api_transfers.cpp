// Transfer and file-sharing endpoints. The transfer table is empty until DCC exists, so every id
// names nothing and the answers are those for an unknown id.
#include "app/api_handlers.h"
#include "app/app.h"
#include "events/events.h"

namespace vesk::app {

ApiAnswer apiDccAccept(App&, const nlohmann::json&) { return std::nullopt; }
ApiAnswer apiDccDecline(App&, const nlohmann::json&) { return std::nullopt; }
ApiAnswer apiDccCancel(App&, const nlohmann::json&) { return std::nullopt; }
ApiAnswer apiDccOpen(App&, const nlohmann::json&) { return std::nullopt; }

ApiAnswer apiDccClear(App& app, const nlohmann::json&) {
  app.hub.emit(events::dccAll(nlohmann::json::array()));
  return std::nullopt;
}

ApiAnswer apiDccFolder(App&, const nlohmann::json&) {
  return nlohmann::json{{"error", "File transfers are not available in this build"}};
}

}  // namespace vesk::app
