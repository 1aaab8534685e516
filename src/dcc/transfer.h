#pragma once
// Moving files and chat lines: accepting, dialling, listening, receiving, sending, chatting.
// Every function here runs on the network thread unless it says otherwise.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "dcc/dcc.h"
#include "dcc/io_ops.h"

namespace vesk::irc {
class Conn;
}

namespace vesk::dcc {

void dccAccept(Registry& r, const std::string& id);
void dccDecline(Registry& r, const std::string& id);
void dccCancel(Registry& r, const std::string& id);
void dccDialAndRun(Registry& r, DccPtr d);
void dccAcceptAndRun(Registry& r, DccPtr d, std::shared_ptr<tcp::acceptor> ln,
                     std::chrono::milliseconds limit);
void dccRun(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s);
asio::awaitable<void> dccReceive(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s);
asio::awaitable<void> dccSendData(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s);
asio::awaitable<void> dccChatLoop(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s);
void dccProgress(Registry& r, const DccPtr& d, int64_t n);
// Offers a local file; the name goes through safeFileName.
void dccStartSend(Registry& r, const std::string& cid, const std::string& nick,
                  const std::filesystem::path& path, const std::string& name);
void dccOfferChat(Registry& r, const std::string& cid, const std::string& nick);
// The active chat of a window, or none.
DccPtr dccChatFor(Registry& r, const std::string& cid, const std::string& key);
// Sends a typed line; on the network thread.
void dccChatSay(Registry& r, irc::Conn& c, const std::string& key, const std::string& name,
                const std::string& text, bool action);
void dccCloseChat(Registry& r, const std::string& cid, const std::string& key);

// Safe, unique names and the download folder (names.cpp).
std::string safeFileName(std::string_view name);
struct Reserved {
  std::filesystem::path path;
  std::string error;  // empty when the file was created
};
// Creates a new empty file named like `name` in folder, never over an existing one. Disk.
Reserved uniquePath(const std::filesystem::path& folder, const std::string& name);
std::filesystem::path dccDownloadDir(Registry& r);

// Starts coroutine work on the network thread; what it throws is dropped.
void spawn(Registry& r, asio::awaitable<void> task);

}  // namespace vesk::dcc
