// The endpoint table. Each family's operations live in their own file.
#include "app/api.h"
#include "app/api_handlers.h"

namespace vesk::app {

// A function-local static, built once on the first call; C++ makes that first initialisation safe
// across threads. Requests are looked up by these lower-case names.
const std::map<std::string, Endpoint>& apiEndpoints() {
  static const std::map<std::string, Endpoint> table = {
      {"connect", apiConnect},         {"disconnect", apiDisconnect},
      {"reconnect", apiReconnect},     {"removeconn", apiRemoveConn},
      {"input", apiInput},             {"active", apiActive},
      {"typing", apiTyping},           {"closewin", apiCloseWin},
      {"config", apiConfig},           {"openlogs", apiOpenLogs},
      {"openurl", apiOpenURL},         {"exit", apiExit},
      {"dccaccept", apiDccAccept},     {"dccdecline", apiDccDecline},
      {"dcccancel", apiDccCancel},     {"dccclear", apiDccClear},
      {"dccopen", apiDccOpen},         {"dccfolder", apiDccFolder},
      {"defaultpopups", apiDefaultPopups}, {"title", apiTitle},
      {"flash", apiFlash},             {"kvget", apiKvGet},
      {"kvset", apiKvSet},
  };
  return table;
}

// Kept apart from the first table because its entries have the AwaitingEndpoint type, not
// Endpoint.
const std::map<std::string, AwaitingEndpoint>& awaitingApiEndpoints() {
  static const std::map<std::string, AwaitingEndpoint> table = {
      {"uploadtest", apiUploadTest},
  };
  return table;
}

}  // namespace vesk::app
