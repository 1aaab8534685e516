#pragma once
// One IRC network connection: its socket, state, server parameters and windows. The network
// thread owns all of it: other threads post there (Connect, Disconnect and Reconnect do it
// themselves) and never read it.
#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "events/hub.h"
#include "events/events.h"
#include "irc/chat_log.h"
#include "irc/conn_env.h"
#include "model/kinds.h"
#include "irc/message.h"
#include "irc/send_queue.h"
#include "model/window.h"

namespace vesk::irc {

class Transport;
struct SaslState;  // sasl.h
struct HistoryState;  // chathistory.h

using ListItem = events::ChanItem;

struct CtcpPending {
  std::string text;
  std::string win;  // key of the window that was active when the first reply came
};

using SteadyTime = std::chrono::steady_clock::time_point;

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(const ConnEnv& env, std::string id, config::Network net);

  const ConnEnv& env;
  const std::string ID;
  config::Network Net;
  std::shared_ptr<Transport> nc;  // its write queue has the writer lock (wmu)
  uint64_t gen = 0;
  ConnState State = ConnState::Disconnected;
  std::string Nick;
  int64_t Lag = 0;
  bool wantQuit = false;
  int attempts = 0;
  bool away = false;
  bool registered = false;
  std::vector<std::string> capLS;
  size_t capLSBytes = 0;
  bool welcomeDue = false;  // the after-welcome work waits for the end of the MOTD
  std::map<std::string, bool> capsAcked;
  std::shared_ptr<SaslState> sasl;  // the login under way (sasl.cpp); none outside it
  // STS (sts.cpp): the TLS port a plain link of this host was told to use (kept for the
  // connection's life), and what the current dial is: TLS, verified, its port, and the policy
  // port that made it TLS (0 when none did).
  std::string stsUpgradeHost;
  int stsUpgradePort = 0;
  bool linkTls = false, linkVerified = false;
  int linkPort = 0;
  int stsPort = 0;
  // The policy this link last asked to keep for its host (port 0: removed); the saves run on
  // the job thread, so the configuration may not show it yet.
  std::optional<config::StsPolicy> stsAsked;
  // The time the server gave the line being handled (server-time); lines it adds carry it.
  std::optional<int64_t> msgTime;
  std::string prefixModes, prefixChars, chanTypes;
  std::array<std::string, 4> chanModes;
  std::string netName;
  std::map<std::string, Window> wins;
  std::string active = "*";
  std::vector<ListItem> listBuf;
  size_t listBytes = 0;  // names and topics held by listBuf
  SteadyTime lastCTCP{};
  int nickTries = 0;
  size_t nickMaxLen = 15;  // longest nick to try; lowered by each 432 during registration
  std::set<std::string> focusNext;
  std::set<std::string> closingWin;
  int aliasDepth = 0;
  std::map<std::string, std::vector<events::BanItem>> banReq;
  bool monitor = false;
  std::map<std::string, std::string> online;  // lower(nick) -> nick as first seen
  std::map<std::string, CtcpPending> ctcpPend;
  std::map<std::string, SteadyTime> ctcpDone;
  std::vector<std::string> tagDeny;
  std::map<std::string, SteadyTime> typingSent;
  // "<window key> <lower nick>" of those whose typing the page was told of and not yet told the
  // end of: a message ends typing, but only these need a "done".
  std::set<std::string> typingShown;
  ChatLog chatLog;  // the open log files of this connection
  // The newest member list of each window (by serial) a page may still take; built once the
  // current turn of the thread ends.
  std::map<uint64_t, std::shared_ptr<events::TextCell>> usersCells;
  SendQueue sendQ;  // every line to the server passes here (sending.cpp)
  asio::steady_timer sendTimer;
  bool sendArmed = false;
  std::map<std::string, size_t> waitShown;  // waiting counts the page was last told, by window
  // The window whose input is being run; the lines it sends count there (commands/input.cpp).
  std::string sendWin = "*";
  // Our PRIVMSG and NOTICE lines sent with a label (labeled-response), by label, until the
  // server answers them (echo.cpp).
  std::map<uint64_t, Outgoing> labeled;
  uint64_t lastLabel = 0;
  // Open batches (by reference) that answer one of those lines.
  std::map<std::string, Outgoing> labeledBatches;
  // The labeled send the line being handled answers, if any.
  std::optional<Outgoing> msgLabel;
  // chathistory (chathistory.cpp): the msgid of the line being handled, the server's limit per
  // request (0: none given), and the requests and batches in flight.
  std::optional<std::string> msgID;
  size_t historyMax = 0;
  std::shared_ptr<HistoryState> history;

  // --- lifecycle (conn.cpp, conn_task.cpp)
  // From any thread: each posts its work to the network thread and returns.
  void Connect();
  void Disconnect(const std::string& reason);
  // Disconnect("Reconnecting"), then Connect after a pause unless something else happened.
  void Reconnect();
  // The same, on the network thread.
  void connectNow();
  void disconnectNow(const std::string& reason);
  void reconnectNow();
  // --- outgoing lines (sending.cpp)
  // Paced, after the lines already waiting; false when not connected.
  bool send(std::string_view line);
  // The same for a line typed in window `win` (its waiting count), shown as `echo` once it leaves.
  bool sendFrom(const std::string& win, std::string line, Echo echo = {});
  // A protocol reply (registration, CAP, AUTHENTICATE, PING/PONG): before every waiting line.
  bool reply(std::string_view line);
  // Drops the lines of window `win` not yet sent; returns how many.
  size_t cancelSends(const std::string& win);
  size_t waitingSends(const std::string& win) const { return sendQ.waiting(win); }
  void drainSends();
  void dropSends();  // the link is gone: nothing waits any more
  void showWaiting(const std::string& win);  // tells the page when a window's count changed
  // Shows a line of ours that was sent (or, with echo-message, that the server echoed).
  void showOwn(const Echo& e);
  bool needConn();
  void resetISupport();
  void markDisconnected();
  void scheduleReconnect(uint64_t forGen);
  std::string wantNick() const;
  std::string displayName() const;
  // The published settings; hold the pointer, never copy the record.
  std::shared_ptr<const config::Settings> settings() const;
  void emit(const nlohmann::json& event) const;

  // --- dispatcher (dispatch.cpp)
  void handle(const Msg& m);
  bool hasCap(std::string_view name) const;

  // --- windows, lines, members (windows.cpp)
  Window* findWin(const std::string& key);
  Window& status();
  Window& getWin(const std::string& name, WinType type, bool focus);
  void addLine(Window* w, LineKind kind, const std::string& nick, const std::string& mode,
               const std::string& text, bool self = false, bool hl = false);
  void aline(LineKind kind, const std::string& text);
  void sline(LineKind kind, const std::string& text);
  bool isMe(const std::string& nick) const;
  std::string myMode(const Window& w) const;
  std::string modeOf(const Window& w, const std::string& nick) const;
  void setPrefix(User& u, char c, bool on) const;
  // Changes every member entry of `nick` with fn (true when it changed the entry) and announces
  // the lists that changed.
  void updateMember(const std::string& nick, const std::function<bool(User&)>& fn);
  bool applyChanMode(Window& w, const std::string& modes, const std::vector<std::string>& args);
  events::ConnRecord info() const;
  nlohmann::json infoFull() const;  // connInfoFull
  void emitConn();
  void emitWin(const Window& w, bool focus);
  void emitUsers(const Window& w);
  // A window is gone: a list of it a page has not taken yet is not sent.
  void dropUsers(uint64_t serial);
  void emitFocus(const std::string& key);
  void setActive(const std::string& key);
  void closeWindow(const std::string& key);
  // Closes the window with the oldest last line (never status or the active one).
  void closeQuietestWindow();

  // Script event for the page's scripts; `extra` names the second nick of "nick" and "kick".
  void sev(events::ScriptEv ev, const std::string& nick, const std::string& user,
           const std::string& host, const std::string& target, const std::string& text, bool self,
           std::optional<std::string> newnick = std::nullopt,
           std::optional<std::string> victim = std::nullopt);

  // --- messages and CTCP (messages.cpp, ctcp.cpp, highlight.cpp)
  // The window a message to `target` belongs to when the target names a channel (created, not
  // joined, when missing); nullptr when the target is not a channel.
  Window* routeFromNick(const std::string& target);
  bool highlight(const std::string& text) const;
  bool hlNick(const std::string& nick) const;
  void ctcpReply(const std::string& nick, const std::string& command, const std::string& text);

  // --- friends list (friends.cpp) and typing notices (typing.cpp)
  void startNotify();
  void setOnline(const std::string& nick, bool on);
  std::vector<std::string> onlineList() const;
  bool typingAllowed() const;
  void sendTyping(const std::string& target, const std::string& state);
  void typingFrom(const Msg& m, const std::string& state);

  // --- registration (registration.cpp)
  void handleCap(const Msg& m);
  void onRegistered();
  void afterWelcome();  // joins and the rest, once the server's ISUPPORT has been seen

  // Runs fn on the network thread after the delay, unless the connection is gone or its
  // generation changed meanwhile.
  void later(std::chrono::milliseconds delay, std::function<void(Conn&)> fn);
  void later(std::chrono::milliseconds delay, std::function<void(Conn&)> fn, uint64_t forGen);

 private:
  friend class ConnTask;
};

std::shared_ptr<Conn> newConn(const ConnEnv& env, const std::string& id, const config::Network& net);

}  // namespace vesk::irc
