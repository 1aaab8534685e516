#pragma once
// JSON written straight into a string, byte for byte as Hub::serialize writes it, for the
// events that are sent often or are large: no JSON tree is built for them.
#include <string>
#include <string_view>

namespace vesk::events {

// A JSON string: quoted and escaped as the serializer does it; text that is not valid UTF-8
// gets the serializer's replacement characters.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace vesk::events
