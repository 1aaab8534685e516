#pragma once
// A real InspIRCd 3 server for integration tests: started in a temp folder from a generated config,
// with one plain and one TLS listener on free 127.0.0.1 ports and a fresh self-signed certificate.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace vesk::test {

class InspIRCd {
 public:
  // Starts the server and waits (at most 15 s) until it has finished starting and both ports accept
  // connections. Throws std::runtime_error with the server's log tail when it cannot.
  // The server is killed if the thread that started it ends, so start it from the test's own thread.
  // The binary is /usr/sbin/inspircd unless VESK_INSPIRCD names another.
  // Limits::Raised lets every test flood at will; Limits::Default keeps the client limits of
  // Debian's packaged configuration (penalty threshold 10, one line per second processed, 8 KiB
  // receive queue, fake lag on), as a new user's server would.
  enum class Limits { Raised, Default };
  static std::unique_ptr<InspIRCd> start(Limits limits = Limits::Raised);
  ~InspIRCd();  // SIGTERM, then SIGKILL after a grace period; removes the temp folder
  InspIRCd(const InspIRCd&) = delete;
  InspIRCd& operator=(const InspIRCd&) = delete;

  int plainPort() const { return plainPort_; }
  int tlsPort() const { return tlsPort_; }
  // PEM of the self-signed certificate: CN and DNS name "localhost", IP address 127.0.0.1.
  std::string certPath() const;
  std::string serverName() const { return "irc.test.local"; }
  std::string networkName() const { return "VeskTest"; }
  // An operator allowed every command (CHGHOST, KILL, SAJOIN, ...): OPER <name> <password>.
  std::string operName() const { return "vesk"; }
  std::string operPassword() const { return "veskpass"; }

  const std::filesystem::path& dir() const { return dir_.path(); }
  pid_t pid() const { return pid_; }
  // The last lines of the server's log and console output, for failure messages.
  std::string logTail(std::size_t lines = 40) const;

 private:
  InspIRCd() = default;
  void launch();
  // True when ready; false when a port was taken by someone else (pick new ports and retry).
  bool waitReady();
  void stop();

  TempDir dir_;
  pid_t pid_ = -1;
  int plainPort_ = 0;
  int tlsPort_ = 0;
};

}  // namespace vesk::test
