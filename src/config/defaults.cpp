/*
 * Builds the first-start configuration: the settings record, the popup menus and the server list.
 * Each menu is an array of lines that joinLines turns into one LF-separated string, so a stored
 * menu can be compared with these defaults. defaultPopups and version1Popups give the current and
 * the old menus that the migration code checks a loaded file against. defaultUploadURL supplies
 * the address that both defaultConfig and the migration fall back on.
 */
#include "config/defaults.h"

#include <random>

#include <fmt/format.h>

namespace vesk::config {
namespace {

// Puts one LF between lines and none after the last: "a","b","c" become "a\nb\nc", and N of 0
// gives an empty string.
template <std::size_t N>
std::string joinLines(const std::array<std::string_view, N>& lines) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Each line is a label, a colon and a command, with $1 for the nick. A line with no colon, such as
// "DCC", is followed by dot-prefixed lines, and "-" lines sit between groups. The array size must
// match the initialiser count, or the extra empty views become empty lines.
constexpr std::array<std::string_view, 22> kNicklistLines = {
    "Private message:/query $1",
    "Whois:/whois $1",
    "DCC",
    ".Send a file...:/dcc send $1",
    ".Direct chat:/dcc chat $1",
    "CTCP",
    ".Version:/ctcp $1 version",
    ".Ping:/ping $1",
    ".Time:/ctcp $1 time",
    "-",
    "Op (+o):/op $1",
    "Deop (-o):/deop $1",
    "Voice (+v):/voice $1",
    "Devoice (-v):/devoice $1",
    "-",
    R"(Kick...:/kick $1 $?="Reason for kicking $1")",
    "Ban:/ban $1",
    R"(Kick + Ban...:/kb $1 $?="Reason for banning $1")",
    "-",
    "Add to friends:/notify $1",
    "Ignore:/ignore $1",
    "Copy nick:/copy $1",
};

// $chan stands where the channel name goes. The Nicklist and Query arrays already hold the DCC
// block that addDccSubmenu inserts, so the version-3 step leaves those default menus unchanged.
constexpr std::array<std::string_view, 23> kChannelLines = {
    "Channel modes & topic...:/channel",
    "Ban list...:/channel bans",
    "Set mode",
    ".+m Moderated:/mode $chan +m",
    ".-m Unmoderate:/mode $chan -m",
    ".+i Invite only:/mode $chan +i",
    ".-i Open to all:/mode $chan -i",
    ".+t Lock topic:/mode $chan +t",
    ".-t Unlock topic:/mode $chan -t",
    ".+s Secret:/mode $chan +s",
    ".-s Not secret:/mode $chan -s",
    ".-",
    ".Show modes:/mode $chan",
    R"(Change topic...:/topic $chan $?="New topic for $chan")",
    R"(Invite someone...:/invite $?="Nickname to invite to $chan" $chan)",
    "-",
    "Part:/part $chan",
    "Rejoin:/cycle $chan",
    "-",
    "Share a file...:/upload",
    "Search...:/search",
    "Copy name:/copy $chan",
    "Clear window:/clear",
};

constexpr std::array<std::string_view, 16> kQueryLines = {
    "Whois:/whois $1",
    "DCC",
    ".Send a file...:/dcc send $1",
    ".Direct chat:/dcc chat $1",
    "CTCP",
    ".Version:/ctcp $1 version",
    ".Ping:/ping $1",
    ".Time:/ctcp $1 time",
    "-",
    "Add to friends:/notify $1",
    "Ignore:/ignore $1",
    "-",
    "Share a file...:/upload",
    "Search...:/search",
    "Clear window:/clear",
    "Close:/close",
};

constexpr std::array<std::string_view, 11> kStatusLines = {
    "Reconnect:/reconnect",
    "Disconnect:/disconnect",
    "-",
    R"(Join a channel...:/join $?="Channel to join")",
    "List channels:/list",
    R"(Change nick...:/nick $?="New nickname")",
    R"(Set away...:/away $?="Away message")",
    "Back from away:/back",
    "-",
    "Server settings...:/servers",
    "Clear window:/clear",
};

// These exist only so migrateMenu can tell an unchanged old menu from a customised one. Editing
// any line here makes files that still hold it count as customised.
constexpr std::array<std::string_view, 8> kNicklistV1Lines = {
    "Slap!:/me slaps $1 around a bit with a large trout",
    "Give",
    ".Coffee:/me gives $1 a hot cup of coffee ☕",
    ".Rose:/me gives $1 a rose 🌹",
    ".Chocolate:/me gives $1 some chocolate 🍫",
    "-",
    "Add to friends:/notify $1",
    R"(Kick with reason...:/kick $1 $?="Reason for kicking $1")",
};

constexpr std::array<std::string_view, 3> kChannelV1Lines = {
    "Say hi to everyone:/me says hi to everyone in $chan 👋",
    "Share a file...:/upload",
    R"(Change topic...:/topic $chan $?="New topic for $chan")",
};

constexpr std::array<std::string_view, 2> kQueryV1Lines = {
    "Send a file...:/upload",
    "Add to friends:/notify $1",
};

constexpr std::array<std::string_view, 2> kStatusV1Lines = {
    "List channels:/list",
    R"(Join a channel...:/join $?="Channel to join")",
};

// One alias per line, name = command, joined like the menus.
constexpr std::array<std::string_view, 3> kDefaultAliases = {
    "hi = /me says hi to $1-",
    "wb = /msg $chan Welcome back $1!",
    "slap = /me slaps $1 around a bit with a large trout",
};

Network net(std::string_view id, std::string_view name, std::string_view host, int port, bool tls,
            std::string_view autoJoin) {
  Network n;
  n.ID = id;
  n.Name = name;
  n.Host = host;
  n.Port = port;
  n.TLS = tls;
  n.AutoJoin = autoJoin;
  return n;
}

// The generator is seeded once per thread from random_device and then reused; results run from 0
// to 999.
int randomNickNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 999)(rng);
}

}  // namespace

std::string defaultUploadURL() {
  return fmt::format("https://{}{}", kFileShareHost, kUploadPath);
}

Popups defaultPopups() {
  return {joinLines(kNicklistLines), joinLines(kChannelLines), joinLines(kQueryLines),
          joinLines(kStatusLines)};
}

Popups version1Popups() {
  return {joinLines(kNicklistV1Lines), joinLines(kChannelV1Lines), joinLines(kQueryV1Lines),
          joinLines(kStatusV1Lines)};
}

Config defaultConfig() {
  Config c;
  Settings& s = c.settings;
  // {:03d} keeps the number three digits wide: a draw of 7 gives "Vesk007" and the AltNick
  // "Vesk007_".
  s.Nick = fmt::format("Vesk{:03d}", randomNickNumber());
  s.AltNick = s.Nick + "_";
  s.Username = "vesk";
  s.Realname = "Vesk User";
  s.QuitMsg = "Vesk - Fernwick Internet Relay Chat";
  s.AwayMsg = "I'm away right now";
  s.Theme = "classic";
  s.FontFamily = "Consolas";
  s.FontSize = 14;
  s.Timestamps = s.ShowJoinPart = s.NickColors = s.ShowTree = s.ShowNicklist = s.ShowSwitchbar =
      true;
  s.Notify = s.Sounds = s.Logging = s.AutoReconnect = s.TreeRight = s.NickAvatars = true;
  s.Sound = "chime";
  s.SoundVolume = 70;
  s.SendTyping = s.ShowTyping = true;
  s.HlColor = "#e8336b";
  s.ShowImages = true;
  s.Aliases = joinLines(kDefaultAliases);
  s.Popups = defaultPopups();
  // At kPopupsVersion, migrateConfig's popup steps leave a fresh record alone.
  s.PopupsVersion = kPopupsVersion;
  s.UploadURL = defaultUploadURL();
  s.UploadKey = kDefaultUploadKey;

  // Entries on 6697 have TLS on and those on 6667 have it off; AutoJoin is a comma-separated
  // channel list or empty.
  c.Networks = {
      net("fernwick", "Fernwick", kFernwickHost, 6667, false, "#india"),
      net("dalnet", "DALnet", kDalnetHost, 6667, false, "#Fernwick,#Indians"),
      net("libera", "Libera.Chat", kLiberaHost, 6697, true, ""),
      net("undernet", "Undernet", kUndernetHost, 6667, false, ""),
      net("efnet", "EFnet", kEfnetHost, 6667, false, ""),
      net("rizon", "Rizon", kRizonHost, 6697, true, ""),
  };
  return c;
}

}  // namespace vesk::config
