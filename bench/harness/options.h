/*
 * Parses each argument of the form --name=value into a map of strings, storing "1" for a bare
 * --name and throwing on anything that does not start with --. num, str and has then look names up
 * and fall back to the given default when a name is absent.
 */
#pragma once
// --name=value options of the load generators.
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace bench {

struct Options {
  Options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      if (a.rfind("--", 0) != 0) throw std::runtime_error("unknown argument " + a);
      auto eq = a.find('=');
      values[a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
          eq == std::string::npos ? "1" : a.substr(eq + 1);
    }
  }
  int num(const std::string& k, int def) const {
    auto it = values.find(k);
    // A repeated name keeps its last value, and atoi turns a non-numeric value into 0, not the
    // default.
    return it == values.end() ? def : std::atoi(it->second.c_str());
  }
  std::string str(const std::string& k, const std::string& def) const {
    auto it = values.find(k);
    return it == values.end() ? def : it->second;
  }
  bool has(const std::string& k) const { return values.count(k) > 0; }
  std::map<std::string, std::string> values;
};

}  // namespace bench
