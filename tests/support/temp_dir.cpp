#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <random>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vesk::test {

TempDir::TempDir() {
#ifdef _WIN32
  // A random name; create_directory fails on one that exists, so nobody else holds it.
  std::random_device rd;
  for (int tries = 0; tries < 100; ++tries) {
    const auto dir = std::filesystem::temp_directory_path() / ("vesk-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      path_ = dir;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
  // mkdtemp picks a name nobody else holds, even with tests running in parallel.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
  }
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vesk::test
