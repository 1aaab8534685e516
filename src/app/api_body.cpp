#include "app/api.h"

#include "base/json_bounded.h"

namespace vesk::app {

nlohmann::json parseBody(const std::string& text, bool tooLarge) {
  if (tooLarge || text.empty()) return nlohmann::json::object();
  // Too deep a body would overflow the stack wherever it is later written out or compared.
  auto j = parseJsonBounded(text);
  if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
  return j;
}

std::string strField(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool boolField(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace vesk::app
