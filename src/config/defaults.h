// First-start values of the configuration, the default popup menus and their migration.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/config.h"

namespace vesk::config {

// Default networks' servers. Fernwick is our own network; the others are the public
// round-robin names of those networks.
inline constexpr std::string_view kFernwickHost = "irc.fernwick.net";
inline constexpr std::string_view kDalnetHost = "irc.dal.net";
inline constexpr std::string_view kLiberaHost = "irc.libera.chat";
inline constexpr std::string_view kUndernetHost = "irc.undernet.org";
inline constexpr std::string_view kEfnetHost = "irc.efnet.org";
inline constexpr std::string_view kRizonHost = "irc.rizon.net";

// The file-sharing server used until the user points "uploadUrl" elsewhere.
inline constexpr std::string_view kFileShareHost = "files.fernwick.net";
inline constexpr std::string_view kUploadPath = "/Vesk-files/upload.php";
inline constexpr std::string_view kDefaultUploadKey = "vk7Qm2Rf9Tx4Lp8Wz3";
static_assert(kDefaultUploadKey.size() == 18);

// SHA-256 digests (lower-case hex) of script texts we once shipped and have since retired;
// a loaded script whose code matches one is dropped.
inline constexpr std::array<std::string_view, 0> kRetiredScriptDigests{};

inline constexpr int kPopupsVersion = 3;

// "https://" + kFileShareHost + kUploadPath
std::string defaultUploadURL();

// The first-start record; the nick's number is drawn anew on every call.
Config defaultConfig();

// The current default menus.
Popups defaultPopups();

// The menus as version 1 shipped them; only used to recognise menus nobody changed.
Popups version1Popups();

// Brings version-1 menus to version 2: unchanged or empty menus become the default, customised
// ones keep their own lines under the default and a separator, minus the old upload entries.
void migratePopups(Popups& p);

}  // namespace vesk::config
