#include <gtest/gtest.h>

#include <string>

#include "app/api.h"

namespace vesk::app {
namespace {

using nlohmann::json;

std::string deepBody(int depth) {
  return "{\"data\":" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}";
}

struct BodyCase {
  const char* name;
  std::string text;
  bool tooLarge;
  json want;
};

TEST(ParseBody, AnythingButABoundedObjectIsEmpty) {
  const BodyCase cases[] = {
      {"object", R"({"a":1})", false, json{{"a", 1}}},
      {"empty text", "", false, json::object()},
      {"too large", R"({"a":1})", true, json::object()},
      {"not JSON", "{\"a\":", false, json::object()},
      {"an array", "[1]", false, json::object()},
      {"a string", "\"x\"", false, json::object()},
      // 120 KB, far below the body limit, but deep enough to overflow the stack when written.
      {"60,000 arrays deep", deepBody(60000), false, json::object()},
      {"255 arrays inside the object: 256 levels", deepBody(255), false,
       json::parse(deepBody(255))},
      {"256 arrays inside the object: 257 levels", deepBody(256), false, json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = parseBody(c.text, c.tooLarge);
    // Compared without printing: a deep value would overflow the stack in the printer.
    EXPECT_TRUE(got == c.want);
  }
}

}  // namespace
}  // namespace vesk::app
