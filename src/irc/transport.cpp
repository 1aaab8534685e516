#include "irc/transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include "net/asio.h"
#include <fmt/format.h>
#include <openssl/err.h>

#include "net/socket_options.h"
#include "net/abort_socket.h"

namespace vesk::irc {

namespace {

using asio::redirect_error;
using asio::use_awaitable;

bool isIPLiteral(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The dial's deadline outlives the coroutine frame that armed it, so it owns what it touches.
struct DialDeadline {
  explicit DialDeadline(asio::io_context& io) : resolver(io), timer(io) {}
  asio::ip::tcp::resolver resolver;
  asio::steady_timer timer;
  bool finished = false;  // the dial ended first; a late expiry must not touch the socket
  bool expired = false;
};

}  // namespace

Transport::Transport(asio::io_context& io, bool tls, bool insecure, const std::string& extraCaPem)
    : io_(io),
      tls_(tls),
      ctx_(asio::ssl::context::tls_client),
      stream_(io, ctx_),
      readTimer_(io),
      writeTimer_(io) {
  if (tls_) {
    ctx_.set_default_verify_paths();
    if (!extraCaPem.empty()) {
      error_code ignored;
      ctx_.add_certificate_authority(asio::buffer(extraCaPem), ignored);
    }
    // The stream took its settings from the context when it was built: set the mode on both.
    const auto mode = insecure ? asio::ssl::verify_none : asio::ssl::verify_peer;
    ctx_.set_verify_mode(mode);
    stream_.set_verify_mode(mode);
  }
}

Transport::~Transport() = default;

bool dialRetryHelps(const error_code& resolve, long verifyResult) {
  if (resolve == asio::error::host_not_found) return false;
  return verifyResult == X509_V_OK;
}

namespace {

// The library's reason for the last failure, and nothing left queued for the next caller.
std::string sslReason() {
  const unsigned long e = ERR_peek_last_error();
  const char* why = e ? ERR_reason_error_string(e) : nullptr;
  ERR_clear_error();
  return why ? why : "unreadable";
}

// A key with a passphrase would make the library ask on the terminal: refuse instead.
int noPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

std::string Transport::useClientCertificate(const std::string& certFile, const std::string& keyFile) {
  SSL* ssl = stream_.native_handle();
  // The stream copied the context's settings when it was made: set these on the stream itself.
  SSL_set_default_passwd_cb(ssl, noPassphrase);
  ERR_clear_error();
  if (SSL_use_certificate_chain_file(ssl, certFile.c_str()) != 1)
    return fmt::format("client certificate {}: {}", certFile, sslReason());
  const std::string& key = keyFile.empty() ? certFile : keyFile;
  if (SSL_use_PrivateKey_file(ssl, key.c_str(), SSL_FILETYPE_PEM) != 1)
    return fmt::format("client certificate key {}: {}", key, sslReason());
  if (SSL_check_private_key(ssl) != 1)
    return fmt::format("client certificate key {} does not match {}", key, certFile);
  return {};
}

asio::ip::tcp::socket& Transport::tcp() { return stream_.next_layer(); }

asio::awaitable<std::string> Transport::dial(std::string host, uint16_t port,
                                             std::chrono::milliseconds limit) {
  auto self = shared_from_this();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // An IPv6 literal is written in brackets wherever an address is shown with its port.
  const std::string addr =
      host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);

  auto dl = std::make_shared<DialDeadline>(io_);
  dl->timer.expires_after(limit);
  dl->timer.async_wait([self, dl](error_code ec) {
    if (ec || dl->finished) return;
    dl->expired = true;
    dl->resolver.cancel();
    net::abortSocket(self->tcp());
  });
  bool handshaking = false;
  auto fail = [&](const std::string& what, const error_code& ec) {
    dl->finished = true;
    dl->timer.cancel();
    if (dl->expired && handshaking) return fmt::format("TLS handshake with {} timed out", addr);
    if (dl->expired) return fmt::format("dial tcp {}: i/o timeout", addr);
    return fmt::format("{} {}: {}", what, addr, ec.message());
  };

  error_code ec;
  dialStop_ = DialStop::None;
  auto results = co_await dl->resolver.async_resolve(host, std::to_string(port), redirect_error(use_awaitable, ec));
  if (ec) {
    if (!dl->expired && !dialRetryHelps(ec, X509_V_OK)) dialStop_ = DialStop::NoSuchHost;
    co_return fail("dial tcp: lookup", ec);
  }
  co_await asio::async_connect(tcp(), results, redirect_error(use_awaitable, ec));
  if (ec) co_return fail("dial tcp", ec);
  net::setKeepAlive(tcp());
  if (tls_) {
    if (!isIPLiteral(host)) SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str());
    stream_.set_verify_callback(asio::ssl::host_name_verification(host));
    handshaking = true;
    co_await stream_.async_handshake(asio::ssl::stream_base::client, redirect_error(use_awaitable, ec));
    if (ec) {
      if (!dl->expired && !dialRetryHelps({}, SSL_get_verify_result(stream_.native_handle())))
        dialStop_ = DialStop::BadCertificate;
      co_return fail("tls: handshake with", ec);
    }
  }
  dl->finished = true;
  dl->timer.cancel();
  co_return std::string();
}

void Transport::watchRead(std::chrono::steady_clock::time_point at) {
  watching_ = true;
  readTimer_.expires_at(at);
  readTimer_.async_wait([weak = weak_from_this()](error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->watching_ = false;
    if (!self->reading_) return;  // the next read sets the watchdog again
    const auto due = self->readSince_ + self->readDeadline_;
    if (std::chrono::steady_clock::now() < due) return self->watchRead(due);
    self->readExpired_ = true;
    net::abortSocket(self->tcp());
  });
}

std::optional<std::string_view> Transport::nextBuffered() {
  const size_t nl = rbuf_.find('\n', rpos_);
  if (nl == std::string::npos) return std::nullopt;
  std::string_view line(rbuf_.data() + rpos_, nl - rpos_);
  rpos_ = nl + 1;
  return line;
}

asio::awaitable<ReadResult> Transport::readLine(std::chrono::milliseconds deadline) {
  // A line already read with an earlier one needs neither the socket nor the watchdog: a flood
  // costs one read per buffer, not per line.
  if (auto line = nextBuffered()) {
    ReadResult r;
    r.line.assign(*line);
    co_return r;
  }
  rbuf_.erase(0, rpos_);
  rpos_ = 0;
  // One watchdog timer instead of arming a timer around every socket read: it fires at the
  // deadline of the wait that was current when it was set and, if a newer wait began since,
  // sets itself again for that one.
  readSince_ = std::chrono::steady_clock::now();
  readDeadline_ = deadline;
  reading_ = true;
  if (!watching_ || readSince_ + deadline < readTimer_.expiry()) watchRead(readSince_ + deadline);
  error_code ec;
  auto buf = asio::dynamic_buffer(rbuf_, kMaxLineBytes);
  size_t n = tls_ ? co_await asio::async_read_until(stream_, buf, '\n', redirect_error(use_awaitable, ec))
                  : co_await asio::async_read_until(tcp(), buf, '\n', redirect_error(use_awaitable, ec));
  reading_ = false;
  ReadResult r;
  if (ec) {
    if (writeStalled_) {
      const auto ms = writeDeadline_.count();
      r.error = fmt::format("write: no progress for {} (the server stopped reading)",
                            ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms));
    } else if (readExpired_) {
      r.error = "read: i/o timeout";
    } else if (ec == asio::error::not_found) {
      r.error = fmt::format("line longer than {} bytes", kMaxLineBytes);
    } else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
      r.closed = true;
      r.error = "EOF";
    } else {
      r.error = "read: " + ec.message();
    }
    co_return r;
  }
  r.line.assign(rbuf_, 0, n - 1);
  rpos_ = n;
  co_return r;
}

bool Transport::write(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 2);
  // CR and LF would end the line early; NUL is not allowed on the wire at all.
  for (char c : line)
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  out += "\r\n";
  std::lock_guard lk(wmu_);
  if (closed_ || failed_) return false;
  queue_.push_back(std::move(out));
  if (!writing_) {
    writing_ = true;
    asio::post(io_, [self = shared_from_this()] { self->startWrite(); });
  }
  return true;
}

void Transport::startWrite() {
  std::string* front;
  {
    std::lock_guard lk(wmu_);
    if (queue_.empty() || closed_ || failed_) {
      writing_ = false;
      return;
    }
    front = &queue_.front();  // deque elements stay put while others are appended
  }
  auto self = shared_from_this();
  writeTimer_.expires_after(writeDeadline_);
  writeTimer_.async_wait([this, self](error_code ec) {
    if (ec) return;
    // A peer that stops reading: the link is dead even if it still sends. Closing ends the read
    // loop, so the connection shows the error and the reconnect rule takes over.
    {
      std::lock_guard lk(wmu_);
      failed_ = true;
    }
    writeStalled_ = true;
    closeNow();
  });
  auto done = [this, self](error_code ec, size_t) {
    writeTimer_.cancel();
    {
      std::lock_guard lk(wmu_);
      if (!queue_.empty()) queue_.pop_front();
      if (ec || failed_) {
        failed_ = true;
        queue_.clear();
      }
    }
    startWrite();
  };
  if (tls_) {
    asio::async_write(stream_, asio::buffer(*front), done);
  } else {
    asio::async_write(tcp(), asio::buffer(*front), done);
  }
}

void Transport::close() {
  {
    std::lock_guard lk(wmu_);
    closed_ = true;
  }
  asio::post(io_, [self = shared_from_this()] { self->closeNow(); });
}

void Transport::closeAfter(std::chrono::milliseconds delay) {
  auto timer = std::make_shared<asio::steady_timer>(io_, delay);
  timer->async_wait([self = shared_from_this(), timer](error_code) { self->close(); });
}

std::string Transport::localAddress() {
  error_code ec;
  auto ep = tcp().local_endpoint(ec);
  return ec ? std::string() : ep.address().to_string();
}

void Transport::closeNow() {
  readTimer_.cancel();
  writeTimer_.cancel();
  error_code ignored;
  tcp().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  net::abortSocket(tcp());
}

}  // namespace vesk::irc
