/*
 * Serves one client at a time on a loopback port, plain or over OpenSSL, with non-blocking sockets
 * and every wait bounded by poll() against a deadline. fill() is the only reader: it splits
 * incoming bytes into lines, queues each in pending_ for readLine, waitFor and drain to consume,
 * and copies it into received_ under recvMu_ for received(). accept() calls dropClient() before
 * taking a new connection, so lines and flags never carry over from one client to the next, while
 * received_ does.
 */
#include "support/fake_irc_server.h"

#include "support/sockets.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vesk::test {

namespace {

// Milliseconds left until the deadline, clamped for poll().
int msLeft(std::chrono::steady_clock::time_point deadline) {
  // Example: 90 s left gives 60000, so pollFor polls again after a minute; a deadline already past
  // gives 0, a check that does not wait.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60000 ? 60000 : static_cast<int>(left.count());
}

// Waits for `events` on fd; retries on EINTR.
bool pollFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // Only a ready descriptor returns true; a time-out or any error other than EINTR returns false.
  for (;;) {
    pollfd p = sock::pollOf(fd, events);
    int r = sock::poll(&p, 1, msLeft(deadline));
    if (r > 0) return true;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      continue;  // the clamp cut a long wait short
    }
    if (!sock::interrupted()) return false;
  }
}

}  // namespace

FakeIrcServer::FakeIrcServer(const KeyPair* tls) {
  if (tls) {
    // Created only with tls; ctx_ stays null otherwise, and accept() uses that null to skip the
    // handshake.
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(tls->certPem.data(), static_cast<int>(tls->certPem.size()));
    BIO* kb = BIO_new_mem_buf(tls->keyPem.data(), static_cast<int>(tls->keyPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and key, so the parsed objects and
    // memory buffers are freed right after, whether loading worked or not.
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cb);
    BIO_free(kb);
    if (!ok) throw std::runtime_error("the test certificate does not load");
    // SSL_VERIFY_PEER asks the client for a certificate; the callback returning 1 accepts whatever
    // it sends, or none.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  }
  listenFd_ = sock::socket(AF_INET, SOCK_STREAM | sock::kCloseOnExec, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sock::reuseAddress(listenFd_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    int e = errno;
    sock::close(listenFd_);
    throw std::runtime_error(std::string("bind/listen: ") + std::strerror(e));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

FakeIrcServer::~FakeIrcServer() {
  dropClient();
  if (listenFd_ >= 0) sock::close(listenFd_);
  SSL_CTX_free(ctx_);
}

bool FakeIrcServer::handshake(Clock::time_point deadline) {
  sock::setNonBlocking(clientFd_);
  // On a non-blocking socket SSL_accept returns at each missing read or write; the loop waits in
  // poll for that direction until the deadline and tries again.
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, clientFd_);
  for (;;) {
    const int r = SSL_accept(ssl_);
    if (r == 1) break;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ && pollFor(clientFd_, POLLIN, deadline)) continue;
    if (e == SSL_ERROR_WANT_WRITE && pollFor(clientFd_, POLLOUT, deadline)) continue;
    dropClient();
    return false;
  }
  // peerName_ stays empty when the client sent no certificate; at most 255 characters of the name
  // fit the buffer.
  if (X509* peer = SSL_get1_peer_certificate(ssl_)) {
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    peerName_ = cn;
    X509_free(peer);
  }
  return true;
}

// Works with no client too; received_ is left as it is.
void FakeIrcServer::dropClient() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  peerName_.clear();
  if (clientFd_ >= 0) sock::close(clientFd_);
  clientFd_ = -1;
  eof_ = false;
  halfClosed_ = false;
  buf_.clear();
  pending_.clear();
}

bool FakeIrcServer::accept(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!pollFor(listenFd_, POLLIN, deadline)) return false;
    int fd = sock::accept(listenFd_);
    if (fd < 0) {
      // A connection that vanished before it was taken, or a wake-up with nothing to take, goes
      // back to waiting on the same deadline.
      if (sock::interrupted() || sock::wouldBlock() || errno == ECONNABORTED) continue;
      return false;
    }
    // The previous client is closed only once a new connection is in hand, so a timed-out accept
    // leaves it in place.
    dropClient();
    clientFd_ = fd;
    // Never blocks: a send that would waits in poll() for room, with the caller's deadline.
    sock::setNonBlocking(clientFd_);
    // The handshake shares the accept deadline; when it fails the new client is dropped, leaving
    // none.
    return ctx_ ? handshake(deadline) : true;
  }
}

void FakeIrcServer::writeAll(const std::string& bytes) {
  // After closeClient() our write side is shut, so writes are dropped rather than attempted.
  if (clientFd_ < 0 || halfClosed_) return;
  // A client that stops reading must not hang the test forever.
  auto deadline = Clock::now() + 5s;
  if (ssl_) {
    // Without partial writes a record goes whole: a retry passes the same bytes again.
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      // A positive result means the whole buffer went out.
      if (n > 0) return;
      const int e = SSL_get_error(ssl_, n);
      if (e == SSL_ERROR_WANT_WRITE && pollFor(clientFd_, POLLOUT, deadline)) continue;
      if (e == SSL_ERROR_WANT_READ && pollFor(clientFd_, POLLIN, deadline)) continue;
      return;
    }
    return;
  }
  size_t off = 0;
  while (off < bytes.size()) {
    // A partial send advances off; a full socket buffer waits for POLLOUT, and once the
    // five-second deadline passes the rest is left unsent.
    const long long n = sock::send(clientFd_, bytes.data() + off, bytes.size() - off, sock::kNoSignal);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && sock::wouldBlock()) {
      if (!pollFor(clientFd_, POLLOUT, deadline)) return;
    } else if (n < 0 && sock::interrupted()) {
      continue;
    } else {
      return;  // the client is gone; the test notices through what it reads
    }
  }
}

void FakeIrcServer::send(const std::string& line) { writeAll(line + "\r\n"); }

void FakeIrcServer::sendRaw(const std::string& bytes) { writeAll(bytes); }

bool FakeIrcServer::fill(Clock::time_point deadline) {
  if (clientFd_ < 0 || eof_) return false;
  // OpenSSL may already hold decrypted bytes that poll() cannot see, so those are read without
  // waiting.
  if (!(ssl_ && SSL_pending(ssl_) > 0) && !pollFor(clientFd_, POLLIN, deadline)) return false;
  char chunk[4096];
  long long n;
  bool blocked = false;
  if (ssl_) {
    n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) {
      const int e = SSL_get_error(ssl_, static_cast<int>(n));
      // Returning true with nothing added lets the caller loop and poll again.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;  // a record not yet whole
      n = 0;
    }
  } else {
    do {
      n = sock::recv(clientFd_, chunk, sizeof chunk, 0);
    } while (n < 0 && sock::interrupted());
    blocked = n < 0 && sock::wouldBlock();
  }
  if (blocked) return true;  // spurious wake-up
  if (n <= 0) {
    eof_ = true;  // end of stream or reset: nothing more will come
    return false;
  }
  buf_.append(chunk, static_cast<size_t>(n));
  size_t start = 0;
  // Example: buf_ "PING :a\r\nNI" yields the line "PING :a" and keeps "NI" for the next read; a
  // bare LF also ends a line, and only a CR right before it is stripped.
  for (size_t nl; (nl = buf_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = buf_.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.push_back(line);
    std::lock_guard lk(recvMu_);
    received_.push_back(std::move(line));
  }
  buf_.erase(0, start);
  return true;
}

std::optional<std::string> FakeIrcServer::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Lines already split off are returned before any socket read.
  while (pending_.empty()) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string line = std::move(pending_.front());
  pending_.pop_front();
  return line;
}

std::optional<std::string> FakeIrcServer::waitFor(
    const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each read gets only what is left of the overall timeout, so passing over many lines cannot
    // stretch it.
    auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now()));
    if (!line) return std::nullopt;
    if (pred(*line)) return line;
  }
}

std::optional<std::string> FakeIrcServer::waitForPrefix(const std::string& prefix,
                                                        std::chrono::milliseconds timeout) {
  return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

std::vector<std::string> FakeIrcServer::drain(std::chrono::milliseconds window) {
  auto deadline = Clock::now() + window;
  // Stops at the end of the window or as soon as fill reports a time-out or end of stream; lines
  // read up to then are still returned.
  while (Clock::now() < deadline && fill(deadline)) {
  }
  // The lines are moved out and cleared, so a later readLine sees only what arrives afterwards.
  std::vector<std::string> out(std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.end()));
  pending_.clear();
  return out;
}

std::vector<std::string> FakeIrcServer::received() const {
  std::lock_guard lk(recvMu_);
  return received_;
}

void FakeIrcServer::clearReceived() {
  std::lock_guard lk(recvMu_);
  received_.clear();
}

void FakeIrcServer::closeClient() {
  // A half-close sends FIN; a full close with unread input would send a reset instead.
  if (clientFd_ >= 0 && !halfClosed_) {
    // Over TLS a close_notify goes first, so the client sees an orderly end of the TLS stream.
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(clientFd_, sock::kShutWrite);
  }
  // Set even without a client; dropClient() clears it for the next one.
  halfClosed_ = true;
}

bool FakeIrcServer::clientClosed(std::chrono::milliseconds timeout) {
  if (clientFd_ < 0) return false;
  auto deadline = Clock::now() + timeout;
  while (!eof_) {
    // Data that still arrives is kept as lines; only a time-out before end of stream gives false.
    if (!fill(deadline) && !eof_) return false;
  }
  return true;
}

}  // namespace vesk::test
