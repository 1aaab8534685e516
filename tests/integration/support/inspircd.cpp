/*
 * Starts a private InspIRCd for a test and stops it. start checks the binary, writes a fresh
 * self-signed certificate and a MOTD into the instance folder, then up to three times picks two
 * free loopback ports, writes the config for them, forks the server and waits until its log
 * reports startup and both ports accept connections. A failed bind in the log means another
 * process took a port, so that instance is stopped and the next attempt begins. The server's
 * output goes to console.log, and logTail builds failure text from that and ircd.log. stop, also
 * run by the destructor, sends SIGTERM and escalates to SIGKILL after a grace period.
 */
#include "integration/support/inspircd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::test {
namespace {

// Deadline for each start attempt in waitReady.
constexpr auto kStartTimeout = std::chrono::seconds(15);
// How long stop waits after SIGTERM before SIGKILL.
constexpr auto kServerStopGrace = std::chrono::seconds(3);
constexpr int kStartAttempts = 3;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("InspIRCd: " + what); }

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// VESK_INSPIRCD overrides the binary unless it is unset or empty.
std::string binaryPath() {
  const char* env = std::getenv("VESK_INSPIRCD");
  return env && *env ? env : "/usr/sbin/inspircd";
}

// Two distinct free ports: both sockets stay bound until both numbers are known. The server binds
// them a moment later; waitReady notices when someone else was faster.
std::pair<int, int> freePorts() {
  // Both start at -1 so the error path closes only sockets that were opened.
  int fds[2] = {-1, -1};
  int ports[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed sin_port asks the kernel for any free port; holding both sockets open until both
    // are read guarantees two different numbers.
    if (fds[i] < 0 || ::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::string err = sysError("cannot find a free port");
      for (int fd : fds) if (fd >= 0) ::close(fd);
      fail(err);
    }
    ports[i] = ntohs(a.sin_port);
  }
  for (int fd : fds) ::close(fd);
  return {ports[0], ports[1]};
}

// Connects and closes at once, so the server sees a short-lived client; a refused connection gives
// false.
bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A trailing newline is ignored, then n newlines are found backwards. For "a\nb\nc\n" and n = 2,
// pos goes 5, 3, 1 and the result is "b\nc\n". Text with fewer lines comes back whole.
std::string lastLines(const std::string& text, std::size_t n) {
  std::size_t pos = text.size();
  if (pos > 0 && text[pos - 1] == '\n') --pos;
  for (std::size_t i = 0; i < n && pos > 0; ++i) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return pos == 0 ? text : text.substr(pos + 1);
}

// Writes a self-signed P-256 certificate for "localhost" and 127.0.0.1 with its key.
void writeCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
  // Both objects are freed by their unique_ptr on every path, including a throw from fail.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) fail("cannot create a key for the certificate");
  X509* x = cert.get();
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the big-endian serial from reading as negative.
  serial[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  // The value is zero-based, so 2 means an X.509 v3 certificate, needed for the extensions below.
  X509_set_version(x, 2);
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x));
  // Valid from an hour ago to a week from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);  // tolerate a clock a little behind
  X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                             -1, 0);
  // Issuer equals subject: the certificate is self-signed.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both this certificate, so the "hash" key identifier is taken from its
  // own key.
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  const std::pair<int, const char*> exts[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
  };
  for (const auto& [nid, value] : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(x, ext, -1)) fail(std::string("cannot add certificate extension ") + value);
    // X509_add_ext stores its own copy, so each extension is freed after it is added.
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(x, key.get(), EVP_sha256())) fail("cannot sign the certificate");

  // body returns OpenSSL's result, nonzero on success; any failure throws with the path.
  auto write = [](const std::filesystem::path& p, const std::function<int(BIO*)>& body) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(p.c_str(), "w"), BIO_free);
    if (!bio || !body(bio.get())) fail("cannot write " + p.string());
  };
  write(certFile, [&](BIO* b) { return PEM_write_bio_X509(b, x); });
  // The key is written unencrypted, since no cipher is given.
  write(keyFile, [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

// The client class: raised limits, or those of Debian's /etc/inspircd/inspircd.conf (commandrate
// and fakelag at their defaults, 1000 and yes).
std::string connectClass(InspIRCd::Limits limits) {
  // Default keeps threshold 10 and an 8192-byte recvq, small enough that a long message or paste
  // must be paced.
  if (limits == InspIRCd::Limits::Default)
    return R"(<connect name="main" allow="*" resolvehostnames="no" useident="no"
         timeout="60" pingfreq="120" threshold="10"
         hardsendq="262144" softsendq="8192" recvq="8192" localmax="3" globalmax="3">)";
  return R"(<connect name="main" allow="*" resolvehostnames="no" useident="no"
         timeout="60" pingfreq="300" maxchans="200" limit="10000"
         localmax="1000" globalmax="1000" threshold="100000" commandrate="1000000" fakelag="no"
         hardsendq="4194304" softsendq="1048576" recvq="65536">)";
}

// InspIRCd 3 syntax. Clients register without any lookup; with raised limits nothing a test does
// counts as a flood.
std::string configText(const std::filesystem::path& dir, int plainPort, int tlsPort, InspIRCd::Limits limits) {
  const std::string d = dir.string();
  std::ostringstream c;
  c << R"(<server name="irc.test.local" description="Vesk test server" network="VeskTest">
<admin name="Vesk tests" nick="vesk" email="vesk@localhost">
<pid file=")" << d << R"(/inspircd.pid">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target=")" << d << R"(/ircd.log" flush="1">
<dns server="127.0.0.1" timeout="1">
<files motd=")" << d << R"(/motd.txt">

<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" certfile=")" << d << R"(/cert.pem" keyfile=")" << d
    << R"(/key.pem" requestclientcert="no">
<bind address="127.0.0.1" port=")" << plainPort << R"(" type="clients">
<bind address="127.0.0.1" port=")" << tlsPort << R"(" type="clients" sslprofile="Clients">

)" << connectClass(limits) << R"(
<channels users="200" opers="200">

<class name="Everything" commands="*" privs="*" usermodes="*" chanmodes="*" snomasks="*">
<type name="Admin" classes="Everything">
<oper name="vesk" password="veskpass" host="*@*" type="Admin">

<module name="cap">
<module name="ircv3">
<module name="ircv3_capnotify">
<module name="ircv3_chghost">
<module name="ircv3_ctctags">
<module name="ircv3_batch">
<module name="ircv3_echomessage">
<module name="ircv3_invitenotify">
<module name="ircv3_servertime">
<module name="ircv3_labeledresponse">
<module name="services_account">
<module name="ircv3_accounttag">
<module name="namesx">
<module name="uhnames">
<module name="chghost">
<module name="monitor">
<module name="setname">
<module name="banexception">
<module name="inviteexception">
)";
  return c.str();
}

}  // namespace

std::unique_ptr<InspIRCd> InspIRCd::start(Limits limits) {
  const std::string bin = binaryPath();
  if (::access(bin.c_str(), X_OK) != 0) {
    fail(bin + " is not installed (Debian package inspircd, see scripts/deps)");
  }
  // The constructor is private, so new is used rather than make_unique.
  std::unique_ptr<InspIRCd> s(new InspIRCd());
  writeCertificate(s->dir() / "cert.pem", s->dir() / "key.pem");
  std::ofstream(s->dir() / "motd.txt") << "Welcome to the Vesk test server.\n";
  for (int attempt = 1;; ++attempt) {
    std::tie(s->plainPort_, s->tlsPort_) = freePorts();
    // Rewritten on each attempt with that attempt's ports.
    std::ofstream(s->dir() / "inspircd.conf", std::ios::trunc) << configText(s->dir(), s->plainPort_, s->tlsPort_, limits);
    s->launch();
    if (s->waitReady()) return s;
    s->stop();
    if (attempt == kStartAttempts) fail("ports kept being taken by other processes\n" + s->logTail());
    // The old log is removed so the next waitReady does not find this attempt's failed-bind line.
    std::filesystem::remove(s->dir() / "ircd.log");
  }
}

InspIRCd::~InspIRCd() { stop(); }

std::string InspIRCd::certPath() const { return (dir() / "cert.pem").string(); }

std::string InspIRCd::logTail(std::size_t lines) const {
  return "--- " + (dir() / "ircd.log").string() + "\n" + lastLines(readFile(dir() / "ircd.log"), lines) +
         "\n--- console\n" + lastLines(readFile(dir() / "console.log"), lines);
}

void InspIRCd::launch() {
  const std::string bin = binaryPath();
  const std::string conf = (dir() / "inspircd.conf").string();
  const std::string console = (dir() / "console.log").string();
  const std::string cwd = dir().string();
  // --nofork keeps the server as the forked process itself, so pid_ is what waitpid and kill
  // reach.
  std::vector<std::string> args = {bin, "--config", conf, "--nofork"};
  if (::geteuid() == 0) args.push_back("--runasroot");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) fail(sysError("fork"));
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on: the test process may have threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server outlives a crashed test
    if (::getppid() != parent) ::_exit(127);
    // The Debian build crashes while exiting with a TLS profile loaded; a hard limit of 0 keeps
    // it from writing a core file (the server raises its soft limit itself).
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    // The relative paths of the server resolve against the instance folder.
    if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close_range(3, ~0U, 0);  // test sockets must close when the test closes them
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

// Checks in order each 20 ms: an exited child throws, a failed bind returns false so start can
// retry, and startup is accepted only with the log line and both ports answering.
bool InspIRCd::waitReady() {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  const std::string failedBind = "Failed to listen on 127.0.0.1:";
  for (;;) {
    int status = 0;
    // Reaped here, so pid_ is reset and a later stop does nothing.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                          : "was killed by signal " + std::to_string(WTERMSIG(status));
      fail("server " + how + " while starting\n" + logTail());
    }
    const std::string log = readFile(dir() / "ircd.log");
    if (log.find(failedBind) != std::string::npos) return false;
    if (log.find("Startup complete") != std::string::npos && acceptsConnections(plainPort_) &&
        acceptsConnections(tlsPort_)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      fail("server not ready after " + std::to_string(kStartTimeout.count()) + " s (ports " +
           std::to_string(plainPort_) + ", " + std::to_string(tlsPort_) + ")\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void InspIRCd::stop() {
  // Nothing runs, or it was already reaped, so repeated calls and the destructor are harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kServerStopGrace;
  int status = 0;
  // A waitpid error also ends the loop, as does the child's exit.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace vesk::test
