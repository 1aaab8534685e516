// join, part, cycle, names, topic, invite, list.
#include "commands/command_table.h"
#include "commands/input.h"
#include "config/store.h"
#include "events/events.h"
#include "irc/conn.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::commands {

namespace {

using irc::Conn;

void join(Cmd& cmd) {
  if (cmd.words.empty()) return cmd.usage("/join #channel [key]");
  Conn& c = cmd.c;
  std::string list;
  std::string first;
  size_t start = 0;
  const std::string& names = cmd.words[0];
  // Splits the first word at commas; a name that does not start with one of the server's chanTypes
  // gets "#", so "foo,#bar" sends "JOIN #foo,#bar".
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    std::string name = names.substr(start, comma - start);
    if (name.empty() || c.chanTypes.find(name[0]) == std::string::npos) name = "#" + name;
    // Every requested name goes into focusNext under its lower-cased key.
    c.focusNext.insert(lower(name));
    if (first.empty()) first = name;
    if (!list.empty()) list += ',';
    list += name;
    start = comma + 1;
  }
  // A first channel that is already joined is focused at once.
  if (Window* w = c.findWin(lower(first)); w && w->Joined) c.emitFocus(w->Key);
  // The optional second word is passed on unchanged as the key list.
  c.send("JOIN " + list + (cmd.words.size() > 1 ? " " + cmd.words[1] : ""));
}

void part(Cmd& cmd) {
  Conn& c = cmd.c;
  auto [chan, rest] = chanArg(c, cmd.w, cmd.words);
  if (chan.empty()) return cmd.usage("/part #channel [reason]");
  // The first word is skipped for the reason only when it is the channel chanArg chose; otherwise
  // the whole rest is the reason.
  const bool named = !cmd.words.empty() && cmd.words[0] == chan;
  std::string reason = named ? cmd.restAfter(1) : cmd.rest;
  if (reason.empty()) reason = c.settings()->PartMsg;
  const std::string key = lower(chan);
  // The key is marked as closing before either path below runs.
  c.closingWin.insert(key);
  Window* w = c.findWin(key);
  // A window that is not joined is closed directly, and no PART is sent.
  if (w && !w->Joined) return c.closeWindow(key);
  // The row needs nothing, so the PART goes out only when there is a socket.
  if (c.nc) c.send("PART " + chan + " :" + reason);
}

void cycle(Cmd& cmd) {
  Conn& c = cmd.c;
  const std::string chan = chanArg(c, cmd.w, cmd.words).first;
  if (chan.empty()) return;
  // PART is sent only when already joined, and JOIN is always sent.
  if (Window* w = c.findWin(lower(chan)); w && w->Joined) c.send("PART " + chan + " :Cycling");
  c.send("JOIN " + chan);
}

void names(Cmd& cmd) {
  const std::string chan = chanArg(cmd.c, cmd.w, cmd.words).first;
  if (!chan.empty()) cmd.c.send("NAMES " + chan);
}

void topic(Cmd& cmd) {
  Conn& c = cmd.c;
  const std::string chan = chanArg(c, cmd.w, cmd.words).first;
  if (chan.empty()) return cmd.usage("/topic #channel [new topic]");
  const bool named = !cmd.words.empty() && cmd.words[0] == chan;
  const std::string text = named ? cmd.restAfter(1) : cmd.rest;
  // Without text, TOPIC only asks for the current topic.
  c.send(text.empty() ? "TOPIC " + chan : "TOPIC " + chan + " :" + text);
}

void invite(Cmd& cmd) {
  if (cmd.words.empty()) return cmd.usage("/invite nick [#channel]");
  std::string chan = cmd.words.size() > 1 ? cmd.words[1] : "";
  // With no channel given, a channel window it was typed in supplies one.
  if (chan.empty() && cmd.w && cmd.w->Type == WinType::Channel) chan = cmd.w->Name;
  if (!chan.empty()) cmd.c.send("INVITE " + cmd.words[0] + " " + chan);
}

void list(Cmd& cmd) {
  cmd.info("Requesting channel list...");
  const std::string filter(trimSpace(cmd.rest));
  cmd.c.send(filter.empty() ? "LIST" : "LIST " + filter);
}

}  // namespace

void addChannelCommands(CommandTable& t) {
  t.add({{"join", "j"}, Needs::Registered, join});
  t.add({{"part", "leave"}, Needs::Nothing, part});
  t.add({{"cycle", "hop", "rejoin"}, Needs::Registered, cycle});
  t.add({{"names"}, Needs::Registered, names});
  t.add({{"topic"}, Needs::Registered, topic});
  t.add({{"invite"}, Needs::Registered, invite});
  t.add({{"list"}, Needs::Registered, list});
}

}  // namespace vesk::commands
