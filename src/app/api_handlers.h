/*
 * Declares the endpoint coroutines, grouped under the file that defines each. Every one takes the
 * App and the parsed body and returns an awaitable ApiAnswer, so most match the Endpoint pointer
 * type and can sit in the name table. The body is taken by value, so the coroutine frame owns its
 * copy. That copy stays valid across each co_await, after the request's own data may be gone.
 */
#pragma once
#include "app/api.h"

namespace vesk::app {

// api_conn.cpp
boost::asio::awaitable<ApiAnswer> apiConnect(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDisconnect(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiReconnect(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiRemoveConn(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiInput(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiCancelSends(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiActive(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiTyping(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiCloseWin(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiOlder(App& app, nlohmann::json body);  // chathistory
// api_config.cpp
boost::asio::awaitable<ApiAnswer> apiConfig(App& app, nlohmann::json body);
// Ignores both arguments; the shared signature is what lets it sit in the table.
boost::asio::awaitable<ApiAnswer> apiDefaultPopups(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiKvGet(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiKvSet(App& app, nlohmann::json body);
// api_desktop.cpp
boost::asio::awaitable<ApiAnswer> apiOpenLogs(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiOpenURL(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiExit(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiTitle(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiFlash(App& app, nlohmann::json body);
// api_history.cpp
boost::asio::awaitable<ApiAnswer> apiHistory(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiHistoryContext(App& app, nlohmann::json body);
// Returns before the rebuild finishes; progress is reported by events, not in this answer.
boost::asio::awaitable<ApiAnswer> apiReindex(App& app, nlohmann::json body);
// api_transfers.cpp
boost::asio::awaitable<ApiAnswer> apiDccAccept(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDccDecline(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDccCancel(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDccClear(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDccOpen(App& app, nlohmann::json body);
boost::asio::awaitable<ApiAnswer> apiDccFolder(App& app, nlohmann::json body);
// api_upload.cpp
boost::asio::awaitable<ApiAnswer> apiUploadTest(App& app, nlohmann::json body);

}  // namespace vesk::app
