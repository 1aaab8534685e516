// Upgrades applied to a configuration read from an older file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace vesk::config {

// Every upgrade a loaded file gets after parsing: popup migrations to version 2 and 3, the old
// highlight colour, retired scripts and script languages, an empty upload address, tiny fonts.
void migrateConfig(Config& c);

// Version 3: menus without any DCC entry gain the DCC submenu under their Whois line.
void addDccSubmenus(Popups& p);

// Drops scripts whose code hashes to one of `digests` (64 lower-case hex digits each).
void dropRetiredScripts(std::vector<Script>& scripts, std::span<const std::string_view> digests);

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The text without leading and trailing white space (ASCII and the Unicode space characters).
std::string_view trimSpace(std::string_view s);

}  // namespace vesk::config
