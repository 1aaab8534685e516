#include "base/json_bounded.h"

namespace vesk {

nlohmann::json parseJsonBounded(std::string_view text, int maxDepth) {
  using nlohmann::json;
  bool tooDeep = false;
  // The parser itself keeps its own stack; its callback sees how many containers are open
  // around a new one. Refused containers are dropped at once, so a deep text builds nothing.
  const json::parser_callback_t guard = [&tooDeep, maxDepth](int depth, json::parse_event_t event,
                                                             json&) {
    if (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start)
      return true;
    if (depth < maxDepth) return true;
    tooDeep = true;
    return false;
  };
  json j = json::parse(text, guard, false);
  if (tooDeep) return json(json::value_t::discarded);
  return j;
}

}  // namespace vesk
