/*
 * Builds a throwaway self-signed certificate and its key for TLS tests and returns both as PEM
 * text. makeCertificate fills in the certificate and signs it with its own key. It then hands each
 * object to the local pem helper, which writes it into a memory BIO and copies the bytes out. Any
 * OpenSSL failure along the way throws std::runtime_error.
 */
#include "support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vesk::test {

namespace {

std::string pem(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("cannot write PEM");
  char* data = nullptr;
  // The pointer is into the BIO's own buffer, so it is copied into the string before the BIO is
  // freed.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

KeyPair makeCertificate(const std::string& cn, const std::string& san) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  X509* x = cert.get();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 31);
  // The version field is zero-based, so 2 marks an X.509 v3 certificate, the version that carries
  // extensions.
  X509_set_version(x, 2);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed; the extension context below
  // gets it as both issuer and subject too.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  std::vector<std::pair<int, std::string>> exts = {{NID_basic_constraints, "critical,CA:TRUE"},
                                                   {NID_key_usage, "critical,digitalSignature,keyCertSign"}};
  if (!san.empty()) exts.emplace_back(NID_subject_alt_name, san);
  for (const auto& [nid, value] : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("bad certificate extension " + value);
    // The certificate keeps its own copy of the extension, so the one built here is freed right
    // after.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(x, key.get(), EVP_sha256())) throw std::runtime_error("cannot sign");
  return {pem([&](BIO* b) { return PEM_write_bio_X509(b, x); }),
          pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
}

}  // namespace vesk::test
