#pragma once
// The built-in slash commands: one row per command with its names, its connection check and
// its handler. Each family of commands fills its rows in its own file.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {
struct Window;
}
namespace vesk::irc {
class Conn;
}  // namespace vesk::irc

namespace vesk::commands {

// One typed command, as its handler sees it.
struct Cmd {
  irc::Conn& c;
  Window* w;           // where it was typed; may be absent
  std::string key;          // that window's key
  std::string name;         // lower-case, as typed (an alias of the row's first name stays)
  std::string rest;         // after the name, leading blanks removed
  std::vector<std::string> words;

  // The rest after its first n words (blanks only separate them here).
  std::string restAfter(size_t n) const;
  void usage(const std::string& text) const;  // "Usage: " + text in the active window
  void error(const std::string& text) const;
  void info(const std::string& text) const;
};

enum class Needs {
  Nothing,
  Socket,      // a live connection, registered or not
  Registered,  // registration complete
};

using CommandFn = void (*)(Cmd& cmd);

struct CommandRow {
  std::vector<std::string_view> names;
  Needs needs = Needs::Nothing;
  CommandFn fn = nullptr;
};

class CommandTable {
 public:
  // Throws std::logic_error when a name already has a row.
  void add(CommandRow row);
  const CommandRow* find(const std::string& name) const;

 private:
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string, size_t> byName_;
};

const CommandTable& commandTable();

void addChannelCommands(CommandTable& t);     // commands_channels.cpp
void addMessageCommands(CommandTable& t);     // commands_messages.cpp
void addConnectionCommands(CommandTable& t);  // commands_connection.cpp
void addOperatorCommands(CommandTable& t);    // commands_operator.cpp
void addListCommands(CommandTable& t);        // commands_lists.cpp
void addWindowCommands(CommandTable& t);      // commands_window.cpp

// Runs a command row's check; false (with the error line shown) when it fails.
bool passes(Cmd& cmd, Needs needs);

}  // namespace vesk::commands
