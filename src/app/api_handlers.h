#pragma once
#include "app/api.h"

namespace vesk::app {

// api_conn.cpp
ApiAnswer apiConnect(App& app, const nlohmann::json& body);
ApiAnswer apiDisconnect(App& app, const nlohmann::json& body);
ApiAnswer apiReconnect(App& app, const nlohmann::json& body);
ApiAnswer apiRemoveConn(App& app, const nlohmann::json& body);
ApiAnswer apiInput(App& app, const nlohmann::json& body);
ApiAnswer apiActive(App& app, const nlohmann::json& body);
ApiAnswer apiTyping(App& app, const nlohmann::json& body);
ApiAnswer apiCloseWin(App& app, const nlohmann::json& body);
// api_config.cpp
ApiAnswer apiConfig(App& app, const nlohmann::json& body);
ApiAnswer apiDefaultPopups(App& app, const nlohmann::json& body);
ApiAnswer apiKvGet(App& app, const nlohmann::json& body);
ApiAnswer apiKvSet(App& app, const nlohmann::json& body);
// api_desktop.cpp
ApiAnswer apiOpenLogs(App& app, const nlohmann::json& body);
ApiAnswer apiOpenURL(App& app, const nlohmann::json& body);
ApiAnswer apiExit(App& app, const nlohmann::json& body);
ApiAnswer apiTitle(App& app, const nlohmann::json& body);
ApiAnswer apiFlash(App& app, const nlohmann::json& body);
// api_transfers.cpp
ApiAnswer apiDccAccept(App& app, const nlohmann::json& body);
ApiAnswer apiDccDecline(App& app, const nlohmann::json& body);
ApiAnswer apiDccCancel(App& app, const nlohmann::json& body);
ApiAnswer apiDccClear(App& app, const nlohmann::json& body);
ApiAnswer apiDccOpen(App& app, const nlohmann::json& body);
ApiAnswer apiDccFolder(App& app, const nlohmann::json& body);
// api_upload.cpp
boost::asio::awaitable<ApiAnswer> apiUploadTest(App& app, nlohmann::json body);

}  // namespace vesk::app
