// nick, away, back, quit, reconnect, server, raw.
#include <charconv>
#include <fmt/format.h>

#include "commands/command_table.h"
#include "config/store.h"
#include "irc/app_hooks.h"
#include "irc/conn.h"
#include "base/case_map.h"

namespace vesk::commands {

namespace {

using irc::Conn;

void nick(Cmd& cmd) {
  Conn& c = cmd.c;
  if (cmd.words.empty()) return cmd.usage("/nick newnick");
  // With a socket the server decides; without one the nick is stored on both the connection and
  // its network for the next connect.
  if (c.nc) {
    c.send("NICK " + cmd.words[0]);
    return;
  }
  c.Nick = cmd.words[0];
  c.Net.Nick = cmd.words[0];
  c.emitConn();
  c.sline(LineKind::Info, "Your nick will be " + cmd.words[0] + " when you connect");
}

void away(Cmd& cmd) {
  // With no text the configured AwayMsg is used.
  cmd.c.send("AWAY :" + (cmd.rest.empty() ? cmd.c.settings()->AwayMsg : cmd.rest));
}

void back(Cmd& cmd) { cmd.c.send("AWAY"); }

// Disconnecting takes no lock of its own here: the QUIT goes out and the socket closes later.
void quit(Cmd& cmd) { cmd.c.disconnectNow(cmd.rest); }

void reconnect(Cmd& cmd) {
  Conn& c = cmd.c;
  c.disconnectNow("Reconnecting");
  // The new connection is scheduled after reconnectPause instead of starting straight after the
  // disconnect.
  c.later(c.env.timings.reconnectPause, [](Conn& conn) { conn.connectNow(); });
}

std::optional<int> portNumber(std::string_view s) {
  int n = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole string must be a number from 1 to 65535: "6697" gives 6697, while "", "66x", "0" and
  // "70000" give nullopt.
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || n < 1 || n > 65535) return std::nullopt;
  return n;
}

struct ServerArgs {
  bool tls = false;
  bool newWindow = false;
  std::optional<std::string> channel;
  std::vector<std::string> positional;
};

ServerArgs parseServerArgs(const std::vector<std::string>& words, bool newWindow) {
  ServerArgs a;
  a.newWindow = newWindow;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string w = plainLower(words[i]);
    if (w == "-e" || w == "-tls" || w == "+ssl" || w == "-ssl") {
      a.tls = true;
    } else if (w == "-m" || w == "-new") {
      a.newWindow = true;
    } else if (w == "-j") {
      // -j takes the next word as the channel; a -j at the end is ignored.
      if (i + 1 < words.size()) a.channel = words[++i];
    } else if (w.size() >= 2 && w[0] == '-' && a.positional.empty()) {
      bool takeChannel = false;
      for (char f : w.substr(1)) {
        if (f == 'e') a.tls = true;
        if (f == 'm') a.newWindow = true;
        if (f == 'j') takeChannel = true;
      }
      if (takeChannel && i + 1 < words.size()) a.channel = words[++i];
    } else {
      a.positional.push_back(words[i]);
    }
  }
  return a;
}

void server(Cmd& cmd) {
  Conn& c = cmd.c;
  const auto s = c.settings();
  // /newserver or the NewServerWin setting makes a new window the default.
  ServerArgs a = parseServerArgs(cmd.words, cmd.name == "newserver" || s->NewServerWin);
  if (a.positional.empty()) {
    // With no host, a live connection gets the usage text, and otherwise the current network is
    // connected.
    if (c.nc)
      return cmd.usage("/server [-m] [-e] [-j #channel] host [port] [password]   (-m = new window, -e = SSL)");
    return c.connectNow();
  }
  std::string host = a.positional[0];
  std::optional<int> port;
  std::optional<std::string> password;
  // "irc.x:+6697" gives host "irc.x" with TLS on port 6697; text after the colon that is not a
  // port leaves the port unset.
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    std::string p = host.substr(colon + 1);
    host.resize(colon);
    if (!p.empty() && p[0] == '+') {
      a.tls = true;
      p.erase(0, 1);
    }
    port = portNumber(p);
  }
  for (size_t i = 1; i < a.positional.size(); ++i) {
    const std::string& w = a.positional[i];
    // In later words, "+port" sets both TLS and the port, the first plain number is the port if
    // none is set yet, the first other word is the password, and any further words are dropped.
    if (w.size() > 1 && w[0] == '+' && portNumber(w.substr(1))) {
      a.tls = true;
      port = portNumber(w.substr(1));
    } else if (!port && portNumber(w)) {
      port = portNumber(w);
    } else if (!password) {
      password = w;
    }
  }
  // Default ports: 6697 with TLS, 6667 without.
  if (!port) port = a.tls ? 6697 : 6667;

  config::Network net;
  bool saved = false;
  // A saved network whose host matches without regard to case supplies every field not overridden
  // below.
  for (const auto& n : c.env.store.snapshot()->Networks) {
    if (plainLower(n.Host) == plainLower(host)) {
      net = n;
      saved = true;
      break;
    }
  }
  if (!saved) net.Host = host;
  net.Port = *port;
  net.TLS = a.tls;
  if (password) net.Password = *password;
  if (net.Name.empty()) net.Name = net.Host;
  if (a.channel) net.AutoJoin = *a.channel;

  if (a.newWindow) {
    // The network goes to connectNew with an empty ID.
    net.ID.clear();
    cmd.info(fmt::format("Opening a new server window for {}:{}...", net.Host, net.Port));
    c.env.app.connectNew(net);
    return;
  }
  // Read before c.Net is replaced below.
  const bool hadSocket = static_cast<bool>(c.nc);
  c.Net = net;
  c.status().Name = config::displayName(net);
  c.emitWin(c.status(), false);
  c.emitConn();
  c.env.app.noteNetwork(c.ID, net);
  // Without a socket it connects at once; otherwise it disconnects and connects again after
  // serverSwitchPause.
  if (!hadSocket) return c.connectNow();
  c.disconnectNow("Changing server");
  c.later(c.env.timings.serverSwitchPause, [](Conn& conn) { conn.connectNow(); });
}

void raw(Cmd& cmd) {
  if (cmd.rest.empty()) return cmd.usage("/raw command");
  // The row needs nothing, so an empty /raw shows its usage even offline; sending then requires a
  // socket but not registration.
  if (!passes(cmd, Needs::Socket)) return;
  cmd.c.send(cmd.rest);
  cmd.c.sline(LineKind::Raw, "-> " + cmd.rest);
}

}  // namespace

void addConnectionCommands(CommandTable& t) {
  t.add({{"nick"}, Needs::Nothing, nick});
  t.add({{"away"}, Needs::Registered, away});
  t.add({{"back"}, Needs::Registered, back});
  t.add({{"quit", "exit", "disconnect", "dc"}, Needs::Nothing, quit});
  t.add({{"reconnect", "connect"}, Needs::Nothing, reconnect});
  t.add({{"server", "s", "sv", "newserver"}, Needs::Nothing, server});
  t.add({{"raw", "quote"}, Needs::Nothing, raw});
}

}  // namespace vesk::commands
