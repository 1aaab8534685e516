#pragma once
// Certificates made at test time: a self-signed one that is its own CA.
#include <string>

namespace vesk::test {

struct KeyPair {
  std::string certPem, keyPem;
};

// CN `cn`, subject alternative names `san` ("DNS:localhost,IP:127.0.0.1"; empty for none), valid
// from an hour ago for a day.
KeyPair makeCertificate(const std::string& cn, const std::string& san);

}  // namespace vesk::test
