/*
 * Checks parseJsonBounded, which parses text into a JSON value but returns a discarded value when
 * the text is malformed or nests deeper than a limit: kMaxJsonDepth unless the caller passes
 * another. The helpers build nesting of a known depth, so cases sit exactly at the limit and one
 * past it.
 */
#include "base/json_bounded.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::config {
namespace {

using nlohmann::json;

std::string arrays(int depth) {
  // arrays(3) is "[[[]]]", three containers deep.
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// {"k":{"k":...{}...}} with `depth` objects.
std::string objects(int depth) {
  std::string s;
  for (int i = 1; i < depth; ++i) s += "{\"k\":";
  s += "{}";
  // objects(3) is {"k":{"k":{}}}: the loop adds two openers, then "{}" and two closing braces.
  s.append(static_cast<std::size_t>(depth - 1), '}');
  return s;
}

// [[],[],...] with `count` empty arrays: depth 2 however long.
std::string siblings(int count) {
  // siblings(3) is "[[],[],[]]", still depth 2.
  std::string s = "[[]";
  for (int i = 1; i < count; ++i) s += ",[]";
  return s + "]";
}

struct DepthCase {
  const char* name;
  std::string text;
  bool accepted;
};

TEST(ParseJsonBounded, RefusesNestingBeyondTheLimit) {
  const DepthCase cases[] = {
      {"scalar", "5", true},
      {"arrays at the limit", arrays(kMaxJsonDepth), true},
      {"arrays one past the limit", arrays(kMaxJsonDepth + 1), false},
      {"objects at the limit", objects(kMaxJsonDepth), true},
      {"objects one past the limit", objects(kMaxJsonDepth + 1), false},
      {"mixed, one past the limit, deep end inside an object",
       "{\"a\":1,\"b\":" + arrays(kMaxJsonDepth) + "}", false},
      {"wide but shallow", siblings(10000), true},
      {"60,000 arrays inside a body", "{\"data\":" + arrays(60000) + "}", false},
      {"not JSON", "{\"a\":", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json j = parseJsonBounded(c.text);
    // Accepted means the result is not discarded; malformed and over-deep text both come back
    // discarded.
    EXPECT_EQ(!j.is_discarded(), c.accepted);
  }
}

TEST(ParseJsonBounded, AcceptedTextKeepsItsWholeValue) {
  const std::string text = R"({"list":[1,{"x":[true,null]}],"s":"é"})";
  // Equality with the plain parser shows that the bounded parse keeps the whole value.
  EXPECT_EQ(parseJsonBounded(text), json::parse(text));
  // The limit is the caller's to choose.
  EXPECT_FALSE(parseJsonBounded("[[1]]", 2).is_discarded());
  EXPECT_TRUE(parseJsonBounded("[[[1]]]", 2).is_discarded());
}

}  // namespace
}  // namespace vesk::config
