#pragma once
// IRCv3 chathistory: what a window missed is asked for on join and after a reconnect, older lines
// on request ("load older"); the answers (chathistory batches) go into the window without the
// lines it holds already (by msgid), and a mark shows where lines may still be missing.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "irc/message.h"
#include "model/window.h"

namespace vesk::irc {

class Conn;

enum class HistoryAsk {
  CatchUp,  // AFTER the newest line held: news, logged, counted unread
  Context,  // LATEST into a window that held nothing: shown only
  Older,    // BEFORE the oldest line held, put on top
};

struct HistoryRequest {
  uint64_t id = 0;
  std::string key;
  HistoryAsk kind = HistoryAsk::Context;
  size_t limit = 0;
};

struct HistoryBatch {
  std::string key;
  std::vector<Msg> lines{};
  size_t count = 0;  // lines the server sent, kept or not
  size_t bytes = 0;  // text held by `lines`
};

struct HistoryState {
  uint64_t lastId = 0;
  std::deque<HistoryRequest> asks;           // in the order sent
  std::map<std::string, HistoryBatch> open;  // by batch reference
};

// Lines asked for by one "load older".
inline constexpr size_t kOlderLines = 100;
// The text of the mark where lines may be missing.
inline constexpr const char* kGapText = "Some messages may be missing";

// The server answers CHATHISTORY: the capability and those it stands on, while registered.
bool historyOn(const Conn& c);
// Our JOIN of w's channel, before its join line: asks for what was missed, or marks the gap
// when the link was lost and the server cannot tell what came meanwhile.
void historyOnJoin(Conn& c, Window& w);
// After registration: the same for the private chats that were open when the link was lost.
void historyForQueries(Conn& c);
// "Load older" for window `key` from a page whose first line is `before`: the lines held before
// it, else the server's before the first held. The answer comes as a replay event with `top`;
// a text here says why nothing was asked.
std::optional<std::string> loadOlder(Conn& c, const std::string& key, std::optional<int64_t> before = std::nullopt);
// Before dispatch: takes chathistory batches, their lines and FAIL CHATHISTORY; true when taken.
bool takeHistory(Conn& c, const Msg& m);
// The link is gone: the requests in flight end, a "load older" with the reason.
void endHistory(Conn& c);

}  // namespace vesk::irc
