/*
 * Reads the command line against a fixed table of four options, accepting one or two leading
 * dashes and an optional =value. It yields either options to run with or an exit status plus a
 * message, and usageText prints the same table.
 */
#include "app/options.h"

#include <array>
#include <optional>
#include <fmt/format.h>

namespace vesk::app {

namespace {

struct OptionDef {
  const char* name;
  bool takesValue;
  const char* usage;
};

constexpr std::array<OptionDef, 4> kOptions{{
    {"browser", false, "open Vesk in the default web browser instead of an app window"},
    {"data", true, "folder for settings and logs"},
    {"no-window", false, "don't open the Vesk window (prints the URL instead)"},
    {"reindex", false, "make the searchable history anew from the chat logs, then exit"},
}};

const OptionDef* findOption(const std::string& name) {
  for (const auto& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

// Status 2 marks a wrong command line; the message carries the reason followed by the full usage
// text.
ParsedOptions fail(const std::string& program, const std::string& why) {
  return {false, 2, why + "\n" + usageText(program), {}};
}

}  // namespace

// Matches only this shape: program, --native-window, something, --wv-profile, something, with at
// least five arguments; the third and fifth are not checked.
bool isEarlyExit(const std::vector<std::string>& args) {
  return args.size() >= 5 && args[1] == "--native-window" && args[3] == "--wv-profile";
}

std::string usageText(const std::string& program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& o : kOptions)
    out += fmt::format("  -{}{}\n    \t{}\n", o.name, o.takesValue ? " string" : "", o.usage);
  return out;
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  const std::string program = args.empty() ? "vesk" : args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The first non-option argument ends the options; the rest is ignored.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    // One or two dashes both work: "-data=x" and "--data=x" both give the name "data=x" before the
    // split below.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Help is checked before the table lookup, so -h stops parsing with status 0 even when later
    // arguments are invalid.
    if (name == "h" || name == "help") return {false, 0, usageText(program), {}};
    const OptionDef* def = findOption(name);
    if (!def) return fail(program, "flag provided but not defined: -" + name);
    if (def->takesValue) {
      if (!value) {
        if (i + 1 >= args.size()) return fail(program, "flag needs an argument: -" + name);
        // A value-taking option without = swallows the next argument even if it starts with a
        // dash: "-data -browser" sets data to "-browser".
        value = args[++i];
      }
      // Only data takes a value, so every value lands in options.data; a repeated -data keeps the
      // last one.
      out.options.data = *value;
    } else if (value) {
      if (*value == "true" || *value == "1") {
        value.reset();
      } else if (*value == "false" || *value == "0") {
        // An explicit false or 0 only skips setting the flag; it does not clear one set by an
        // earlier argument.
        continue;
      } else {
        return fail(program, fmt::format("invalid boolean value \"{}\" for -{}", *value, name));
      }
    }
    if (name == "no-window") out.options.noWindow = true;
    if (name == "browser") out.options.browser = true;
    if (name == "reindex") out.options.reindex = true;
  }
  return out;
}

}  // namespace vesk::app
