// The persisted configuration: one Config holding the settings and the saved networks.
// The JSON keys and their order here are the file format of "config.json" and of the
// record the page receives and posts back.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::config {

struct Network {
  std::string ID, Name, Host;
  int Port = 0;
  bool TLS = false, Insecure = false;
  std::string Password, Nick, AltNick, Username, Realname, SASLUser, SASLPass, NickServPass,
      AutoJoin, Perform;
  bool AutoConnect = false;
  // A client certificate for SASL EXTERNAL: PEM files; an empty key file means the key is in
  // the certificate file.
  std::string CertFile, KeyFile;
  bool operator==(const Network&) const = default;
};

// A server's promise (STS) to speak TLS on Port until Expires (Unix seconds); learnt only over
// a verified TLS connection, kept by host name in lower case.
struct StsPolicy {
  int Port = 0;
  std::int64_t Expires = 0;
  bool operator==(const StsPolicy&) const = default;
};

struct Script {
  std::string Name, Lang;
  bool Enabled = false;
  std::string Code;
  bool operator==(const Script&) const = default;
};

// Menu texts: lines joined by "\n", no final line break.
struct Popups {
  std::string Nicklist, Channel, Query, Status;
  bool operator==(const Popups&) const = default;
};

// Every member starts empty/false/zero; defaultConfig() supplies the first-start values.
struct Settings {
  std::string Nick, AltNick, Username, Realname, QuitMsg, PartMsg, AwayMsg, Theme, FontFamily;
  int FontSize = 0;
  bool Timestamps = false, ShowJoinPart = false, NickColors = false, ShowTree = false,
       ShowNicklist = false, ShowSwitchbar = false, Notify = false, Sounds = false;
  std::string Highlights;
  bool Logging = false, AutoReconnect = false;
  std::vector<std::string> Ignores;
  bool TreeRight = false, NickAvatars = false, FriendsClosed = false, NewServerWin = false,
       EdgeWindow = false, ShowTopic = false;
  std::string DccDir, DccPorts, DccIP;
  bool DccPassive = false, DccAutoFriends = false;
  std::string CtcpFinger, CtcpUserinfo, Sound;
  int SoundVolume = 0;
  std::string HlNicks;
  bool SendTyping = false, ShowTyping = false;
  std::string HlColor;
  int TreeWidth = 0, NickWidth = 0;
  bool ShowImages = false;
  std::string Aliases;
  std::vector<std::string> NotifyList;
  std::vector<Script> Scripts;
  config::Popups Popups;
  int PopupsVersion = 0;
  std::string UploadURL, UploadKey;
  bool operator==(const Settings&) const = default;
};

struct Config {
  Settings settings;
  std::vector<Network> Networks;
  std::map<std::string, StsPolicy> StsPolicies;
  bool operator==(const Config&) const = default;
};

// Name, or Host when Name is empty: how a network is shown.
std::string displayName(const Network& n);

// Thrown by from_json when a present value has the wrong JSON type for its key.
struct JsonTypeError : std::invalid_argument {
  explicit JsonTypeError(const std::string& key)
      : std::invalid_argument("wrong JSON type for \"" + key + "\"") {}
};

// One table per record: JSON key and field, in the order the file is written.
template <class N, class F>
requires std::is_same_v<std::remove_const_t<N>, Network>
void visitFields(N& n, F&& f) {
  f("id", n.ID), f("name", n.Name), f("host", n.Host), f("port", n.Port), f("tls", n.TLS),
      f("insecure", n.Insecure), f("password", n.Password), f("nick", n.Nick),
      f("altNick", n.AltNick), f("username", n.Username), f("realname", n.Realname),
      f("saslUser", n.SASLUser), f("saslPass", n.SASLPass), f("nickservPass", n.NickServPass),
      f("autoJoin", n.AutoJoin), f("perform", n.Perform), f("autoConnect", n.AutoConnect),
      f("certFile", n.CertFile), f("keyFile", n.KeyFile);
}

template <class P, class F>
requires std::is_same_v<std::remove_const_t<P>, StsPolicy>
void visitFields(P& p, F&& f) {
  f("port", p.Port), f("expires", p.Expires);
}

template <class S, class F>
requires std::is_same_v<std::remove_const_t<S>, Script>
void visitFields(S& s, F&& f) {
  f("name", s.Name), f("lang", s.Lang), f("enabled", s.Enabled), f("code", s.Code);
}

template <class P, class F>
requires std::is_same_v<std::remove_const_t<P>, Popups>
void visitFields(P& p, F&& f) {
  f("nicklist", p.Nicklist), f("channel", p.Channel), f("query", p.Query), f("status", p.Status);
}

template <class S, class F>
requires std::is_same_v<std::remove_const_t<S>, Settings>
void visitFields(S& s, F&& f) {
  f("nick", s.Nick), f("altNick", s.AltNick), f("username", s.Username), f("realname", s.Realname),
      f("quitMsg", s.QuitMsg), f("partMsg", s.PartMsg), f("awayMsg", s.AwayMsg),
      f("theme", s.Theme), f("fontFamily", s.FontFamily), f("fontSize", s.FontSize),
      f("timestamps", s.Timestamps), f("showJoinPart", s.ShowJoinPart),
      f("nickColors", s.NickColors), f("showTree", s.ShowTree), f("showNicklist", s.ShowNicklist),
      f("showSwitchbar", s.ShowSwitchbar), f("notify", s.Notify), f("sounds", s.Sounds),
      f("highlights", s.Highlights), f("logging", s.Logging), f("autoReconnect", s.AutoReconnect),
      f("ignores", s.Ignores), f("treeRight", s.TreeRight), f("nickAvatars", s.NickAvatars),
      f("friendsCollapsed", s.FriendsClosed), f("newServerWindow", s.NewServerWin),
      f("edgeWindow", s.EdgeWindow), f("showTopic", s.ShowTopic), f("dccDir", s.DccDir),
      f("dccPorts", s.DccPorts), f("dccIP", s.DccIP), f("dccPassive", s.DccPassive),
      f("dccAutoFriends", s.DccAutoFriends), f("ctcpFinger", s.CtcpFinger),
      f("ctcpUserinfo", s.CtcpUserinfo), f("sound", s.Sound), f("soundVolume", s.SoundVolume),
      f("hlNicks", s.HlNicks), f("sendTyping", s.SendTyping), f("showTyping", s.ShowTyping),
      f("hlColor", s.HlColor), f("treeWidth", s.TreeWidth), f("nickWidth", s.NickWidth),
      f("showImages", s.ShowImages), f("aliases", s.Aliases), f("notifyList", s.NotifyList),
      f("scripts", s.Scripts), f("popups", s.Popups), f("popupsVersion", s.PopupsVersion),
      f("uploadUrl", s.UploadURL), f("uploadKey", s.UploadKey);
}

template <class C, class F>
requires std::is_same_v<std::remove_const_t<C>, Config>
void visitFields(C& c, F&& f) {
  f("settings", c.settings), f("networks", c.Networks), f("stsPolicies", c.StsPolicies);
}

namespace detail {

template <class T>
inline constexpr bool isRecord =
    std::is_same_v<T, Network> || std::is_same_v<T, Script> || std::is_same_v<T, Popups> ||
    std::is_same_v<T, Settings> || std::is_same_v<T, Config> || std::is_same_v<T, StsPolicy>;

template <class T>
inline constexpr bool isStringMap = false;
template <class V>
inline constexpr bool isStringMap<std::map<std::string, V>> = true;

template <class J>
concept Json = nlohmann::detail::is_basic_json<J>::value;

template <Json J, class T>
void writeRecord(J& j, const T& v) {
  j = J::object();
  visitFields(v, [&j](const char* key, const auto& field) { j[key] = field; });
}

template <Json J, class T>
void readRecord(const J& j, T& v);

// Reading a present key replaces the field; an absent key or null keeps it, except that a
// null list becomes empty. Any other type mismatch throws and leaves the field as it was.
template <Json J, class T>
void readValue(const J& v, const char* key, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw JsonTypeError(key);
    out = v.template get_ref<const typename J::string_t&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throw JsonTypeError(key);
    out = v.template get<bool>();
  } else if constexpr (std::is_same_v<T, int>) {
    if (v.is_number_unsigned()) {
      const auto u = v.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT_MAX)) throw JsonTypeError(key);
      out = static_cast<int>(u);
    } else if (v.is_number_integer()) {
      const auto i = v.template get<std::int64_t>();
      if (i < INT_MIN || i > INT_MAX) throw JsonTypeError(key);
      out = static_cast<int>(i);
    } else {
      throw JsonTypeError(key);
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (!v.is_number_integer()) throw JsonTypeError(key);
    if (v.is_number_unsigned() && v.template get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw JsonTypeError(key);
    out = v.template get<std::int64_t>();
  } else if constexpr (isRecord<T>) {
    readRecord(v, out);
  } else if constexpr (isStringMap<T>) {
    // An object of records by name; a null value is the record's empty value.
    if (!v.is_object()) throw JsonTypeError(key);
    T map;
    for (const auto& [name, e] : v.items()) {
      auto& item = map[name];
      if (!e.is_null()) readValue(e, key, item);
    }
    out = std::move(map);
  } else {
    // std::vector of strings or records; a null element is the element's empty value.
    if (!v.is_array()) throw JsonTypeError(key);
    T list;
    list.reserve(v.size());
    for (const auto& e : v) {
      auto& item = list.emplace_back();
      if (!e.is_null()) readValue(e, key, item);
    }
    out = std::move(list);
  }
}

template <Json J, class T>
void readField(const J& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_null()) {
    if constexpr (!isRecord<T> && !std::is_same_v<T, std::string> && !std::is_arithmetic_v<T>)
      out.clear();
    return;
  }
  readValue(*it, key, out);
}

template <Json J, class T>
void readRecord(const J& j, T& v) {
  if (!j.is_object()) throw JsonTypeError("object");
  visitFields(v, [&j](const char* key, auto& field) { readField(j, key, field); });
}

}  // namespace detail

// to_json writes every key. from_json lays the keys present in j over the record it is given
// (nlohmann's get<T>() hands it an empty one) and throws JsonTypeError on a wrong type.
#define VESK_CONFIG_JSON(T)          \
  template <detail::Json J>          \
  void to_json(J& j, const T& v) {   \
    detail::writeRecord(j, v);       \
  }                                  \
  template <detail::Json J>          \
  void from_json(const J& j, T& v) { \
    detail::readRecord(j, v);        \
  }

VESK_CONFIG_JSON(Network)
VESK_CONFIG_JSON(Script)
VESK_CONFIG_JSON(Popups)
VESK_CONFIG_JSON(StsPolicy)
VESK_CONFIG_JSON(Settings)
VESK_CONFIG_JSON(Config)

#undef VESK_CONFIG_JSON

}  // namespace vesk::config
