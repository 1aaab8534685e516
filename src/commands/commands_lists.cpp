// The settings' lists: ignore, unignore, notify; and the alias listing.
#include <algorithm>

#include "commands/alias.h"
#include "commands/command_table.h"
#include "config/store.h"
#include "irc/app_hooks.h"
#include "irc/conn.h"
#include "base/case_map.h"

namespace vesk::commands {

namespace {

using irc::Conn;

// Example: {"a","b"} gives "a, b".
std::string joinedComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Removes every entry equal to `item` under IRC case folding.
void removeFolded(std::vector<std::string>& list, const std::string& item) {
  const std::string key = lower(item);
  std::erase_if(list, [&](const std::string& e) { return lower(e) == key; });
}

void ignore(Cmd& cmd) {
  if (cmd.words.empty()) {
    const auto s = cmd.c.settings();
    // With no argument the list is shown instead of changed.
    return cmd.info(s->Ignores.empty() ? "Your ignore list is empty" : "Ignoring: " + joinedComma(s->Ignores));
  }
  const std::string mask = cmd.words[0];
  cmd.c.env.app.changeSettings(
      [mask](config::Settings& s) {
        const std::string key = lower(mask);
        // The mask is added as typed, and only when no entry already folds equal to it.
        if (std::none_of(s.Ignores.begin(), s.Ignores.end(), [&](const std::string& e) { return lower(e) == key; }))
          s.Ignores.push_back(mask);
      },
      false);
  // A bare nick is shown as nick!*@* in this message, while the list keeps the bare word.
  cmd.info("Now ignoring " + (mask.find_first_of("!@") != std::string::npos ? mask : mask + "!*@*"));
}

void unignore(Cmd& cmd) {
  if (cmd.words.empty()) return cmd.usage("/unignore nick|mask");
  const std::string mask = cmd.words[0];
  cmd.c.env.app.changeSettings([mask](config::Settings& s) { removeFolded(s.Ignores, mask); }, false);
  cmd.info("No longer ignoring " + mask);
}

void notify(Cmd& cmd) {
  Conn& c = cmd.c;
  if (cmd.words.empty()) {
    const auto s = c.settings();
    if (s->NotifyList.empty()) return cmd.info("Your friends list is empty. Add someone with /notify nick");
    c.aline(LineKind::Notify, "Friends: " + joinedComma(s->NotifyList));
    const auto online = c.onlineList();
    c.aline(LineKind::Notify, "Online now (" + std::to_string(online.size()) + "): " + joinedComma(online));
    return;
  }
  // "-r" and "-d" both mean remove.
  const bool remove = cmd.words[0] == "-r" || cmd.words[0] == "-d";
  if (remove && cmd.words.size() < 2) return cmd.usage("/notify -r nick");
  const std::string nick = remove ? cmd.words[1] : cmd.words[0];
  c.env.app.changeSettings(
      [nick, remove](config::Settings& s) {
        // Removing first means adding a nick already listed keeps one entry, now spelled as typed
        // and moved to the end.
        removeFolded(s.NotifyList, nick);
        if (!remove) s.NotifyList.push_back(nick);
      },
      true);
  c.aline(LineKind::Notify, nick + (remove ? " removed from your friends list"
                                           : " added to your friends list - you'll be told when they come online"));
}

void aliases(Cmd& cmd) {
  cmd.info("Your aliases (edit them in Options > Aliases):");
  const auto s = cmd.c.settings();
  // aliasLines strips one leading "/", so it is put back for display.
  for (const auto& line : aliasLines(s->Aliases)) cmd.info("  /" + line);
}

}  // namespace

void addListCommands(CommandTable& t) {
  t.add({{"ignore"}, Needs::Nothing, ignore});
  t.add({{"unignore"}, Needs::Nothing, unignore});
  t.add({{"notify", "friend", "friends"}, Needs::Nothing, notify});
  t.add({{"aliases"}, Needs::Nothing, aliases});
}

}  // namespace vesk::commands
