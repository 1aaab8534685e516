// The outgoing client against a local Beast server, plain and over TLS with a certificate made
// here: verification on (our CA must be passed in), the host name checked, SNI sent, a streamed
// body, a bounded answer and a time limit.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

namespace vesk::net {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// PEM texts of a certificate and its private key.
struct KeyPair {
  std::string certPem, keyPem;
};

// A self-signed CA certificate that also serves: CN "localhost", names from `san`.
KeyPair makeCertificate(const char* san) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509* x = cert.get();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(x, 2);
  // Valid from an hour before now to a day after.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer equals subject, and the extension context below names x as both issuer and subject: the
  // certificate is self-signed.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                            {NID_subject_alt_name, san}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension is freed right after.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signed last, once every field and extension is set.
  X509_sign(x, key.get(), EVP_sha256());
  // Writes into a memory BIO and copies its bytes out into a string before the BIO is freed.
  auto pem = [](const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
  };
  // The private key is written with no cipher, so it can be loaded without a passphrase.
  return {pem([&](BIO* b) { return PEM_write_bio_X509(b, x); }),
          pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
}

// Answers each request on its own thread: "/echo" describes the request as JSON, "/big" sends
// 100000 bytes, "/slow" never answers.
class TestServer {
 public:
  // Port 0 lets the system choose a free port, read back by port(); the certificate and key are
  // loaded only for TLS.
  explicit TestServer(const KeyPair* tls = nullptr) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    if (tls) {
      ctx_.use_certificate_chain(asio::buffer(tls->certPem));
      ctx_.use_private_key(asio::buffer(tls->keyPem), ssl::context::pem);
    }
    // One thread accepts connections and serves them one after another; a failed TLS handshake, as
    // when the client rejects the certificate, drops that connection and the loop waits for the
    // next.
    thread_ = std::thread([this, tls] {
      while (!stop_) {
        tcp::socket s(io_);
        error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stop_) break;
        if (tls) {
          ssl::stream<tcp::socket> st(std::move(s), ctx_);
          st.handshake(ssl::stream_base::server, ec);
          // The name the client sent as SNI, or empty when it sent none.
          const char* sni = ec ? nullptr : SSL_get_servername(st.native_handle(), TLSEXT_NAMETYPE_host_name);
          if (!ec) serve(st, sni ? sni : "");
        } else {
          serve(s, "");
        }
      }
    });
  }
  ~TestServer() {
    // stop_ is set before the wake connection, so the loop sees it once the blocking accept
    // returns, then the thread is joined.
    stop_ = true;
    tcp::socket wake(io_);
    error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  template <typename Stream>
  void serve(Stream& s, const std::string& sni) {
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    error_code ec;
    http::read(s, buf, req, ec);
    // A request that cannot be read gets no answer.
    if (ec) return;
    http::response<http::string_body> res{http::status::ok, 11};
    if (req.target() == "/slow") {
      // Sleeps past the client's 300 ms limit and closes with no answer at all.
      std::this_thread::sleep_for(700ms);
      return;
    }
    if (req.target() == "/big") {
      res.body() = std::string(100000, 'b');
    } else {
      // Reports the method, the full body size and its first 100 bytes, whether it came chunked,
      // the User-Agent, and the SNI name.
      res.body() = nlohmann::json{{"method", std::string(req.method_string())},
                                  {"size", req.body().size()},
                                  {"body", req.body().substr(0, 100)},
                                  {"chunked", req.chunked()},
                                  {"agent", std::string(req[http::field::user_agent])},
                                  {"sni", sni}}
                       .dump();
    }
    // Sets Content-Length from the body.
    res.prepare_payload();
    http::write(s, res, ec);
  }

  // io_ is declared first because acceptor_ is built from it in the constructor's initializer
  // list.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  ssl::context ctx_{ssl::context::tls_server};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  // Five seconds unless a test changes it.
  r.timeout = 5s;
  return r;
}

TEST(HttpClient, PlainWithStreamedBodies) {
  TestServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string payload(50000, 'p');
  for (bool announced : {true, false}) {
    // Reset for each run, since the callback reads from pos.
    size_t pos = 0;
    HttpRequest r = get(base + "/echo");
    r.method = "POST";
    r.headers = {{"User-Agent", "Vesk/1.8.1"}};
    // Hands over at most 1000 bytes per call and returns 0 at the end: 50000 bytes take 50 calls.
    r.body = [&](char* out, size_t cap) -> std::optional<size_t> {
      const size_t n = std::min({cap, payload.size() - pos, size_t{1000}});
      std::copy_n(payload.data() + pos, n, out);
      pos += n;
      return n;
    };
    // With a size the request carries Content-Length; without one the body is sent chunked, which
    // the server reports.
    if (announced) r.bodySize = payload.size();
    auto res = httpFetchBlocking(r);
    ASSERT_TRUE(res.response) << res.error;
    EXPECT_EQ(res.response->status, 200);
    auto j = nlohmann::json::parse(res.response->body);
    EXPECT_EQ(j["method"], "POST");
    EXPECT_EQ(j["size"], payload.size());
    EXPECT_EQ(j["chunked"], !announced);
    EXPECT_EQ(j["agent"], "Vesk/1.8.1");
  }
  // The answer is read only up to its bound.
  HttpRequest big = get(base + "/big");
  // The server sends 100000 bytes; only 1000 are kept, and the answer is still returned, flagged
  // truncated.
  big.maxBody = 1000;
  auto res = httpFetchBlocking(big);
  ASSERT_TRUE(res.response) << res.error;
  EXPECT_EQ(res.response->body.size(), 1000u);
  EXPECT_TRUE(res.response->truncated);
}

TEST(HttpClient, TimeLimitAndBadAddresses) {
  TestServer server;
  HttpRequest slow = get("http://127.0.0.1:" + std::to_string(server.port()) + "/slow");
  slow.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto res = httpFetchBlocking(slow);
  EXPECT_FALSE(res.response);
  EXPECT_EQ(res.error, "timed out");
  // Well inside the server's 700 ms sleep plus slack: the client gives up near its own limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
  // Rejected: a non-HTTP scheme, no host, a non-numeric port, and user info in the host part.
  for (const char* url : {"ftp://x/", "http://", "http://host:port/", "https://user@host/"})
    EXPECT_FALSE(httpFetchBlocking(get(url)).response) << url;
}

TEST(HttpClient, TlsVerifiesTheChainAndTheName) {
  const KeyPair cert = makeCertificate("DNS:localhost");
  TestServer server(&cert);
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    bool trustOurCa;
    bool ok;
  };
  const Case cases[] = {
      {"https://localhost:" + port + "/echo", false, false},  // unknown CA
      {"https://127.0.0.1:" + port + "/echo", true, false},   // name not in the certificate
      {"https://localhost:" + port + "/echo", true, true},
  };
  for (const auto& c : cases) {
    HttpRequest r = get(c.url);
    if (c.trustOurCa) r.extraCaPem = cert.certPem;
    auto res = httpFetchBlocking(r);
    EXPECT_EQ(res.response.has_value(), c.ok) << c.url << " " << res.error;
    if (res.response) {
      // The server saw the host name sent as SNI.
      EXPECT_EQ(nlohmann::json::parse(res.response->body)["sni"], "localhost");
    }
  }
}

}  // namespace
}  // namespace vesk::net
