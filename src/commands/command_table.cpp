/*
 * Keeps the built-in command rows in a table keyed by every name of each row. The table is built
 * once, on the first call to commandTable(), by each family's add function. Handlers receive a
 * Cmd, which offers helpers for output lines and for slicing the typed arguments.
 */
#include "commands/command_table.h"

#include <stdexcept>

#include "irc/conn.h"

namespace vesk::commands {


// Example: with rest "a  b c", restAfter(1) gives "b c", and restAfter(3) gives "" because no
// blank follows the last word.
std::string Cmd::restAfter(size_t n) const {
  std::string_view r = rest;
  auto skipBlanks = [&] {
    while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
  };
  skipBlanks();
  for (size_t i = 0; i < n; ++i) {
    const size_t blank = r.find(' ');
    if (blank == std::string_view::npos) return {};
    r.remove_prefix(blank + 1);
    skipBlanks();
  }
  return std::string(r);
}

void Cmd::usage(const std::string& text) const { c.aline(LineKind::Error, "Usage: " + text); }
void Cmd::error(const std::string& text) const { c.aline(LineKind::Error, text); }
void Cmd::info(const std::string& text) const { c.aline(LineKind::Info, text); }

void CommandTable::add(CommandRow row) {
  for (auto name : row.names)
    if (!byName_.emplace(std::string(name), rows_.size()).second)
      throw std::logic_error("two commands named " + std::string(name));
  rows_.push_back(std::move(row));
}

const CommandRow* CommandTable::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &rows_[it->second];
}

const CommandTable& commandTable() {
  // The lambda runs once, on the first call; a duplicate name's logic_error comes out of that
  // call.
  static const CommandTable table = [] {
    CommandTable t;
    addChannelCommands(t);
    addMessageCommands(t);
    addConnectionCommands(t);
    addOperatorCommands(t);
    addListCommands(t);
    addWindowCommands(t);
    return t;
  }();
  return table;
}

bool passes(Cmd& cmd, Needs needs) {
  switch (needs) {
    case Needs::Nothing:
      return true;
    case Needs::Socket:
      if (cmd.c.nc) return true;
      cmd.error("Not connected");
      return false;
    case Needs::Registered:
      // The registration check and any message it shows are left to needConn.
      return cmd.c.needConn();
  }
  return true;
}

}  // namespace vesk::commands
