// The streaming multipart reader on any input, cut at any points: it never crashes, never hands out
// more than it was fed, and reads the same parts whatever the cuts. Then a round trip: the input
// split into a field and a file, written by the writer, must be read back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/multipart.h"

namespace {

struct Parts {
  std::vector<vesk::net::PartInfo> info;
  std::vector<std::string> data;
  bool done = false, failed = false;
};

Parts readAll(const std::string& boundary, std::string_view body, std::string_view cuts) {
  Parts p;
  vesk::net::MultipartReader r(boundary);
  r.onPart = [&](const vesk::net::PartInfo& i) {
    p.info.push_back(i);
    p.data.emplace_back();
  };
  r.onData = [&](std::string_view d) {
    if (p.data.empty()) std::abort();  // data outside a part
    p.data.back().append(d);
  };
  size_t pos = 0, c = 0;
  while (pos < body.size()) {
    size_t step = c < cuts.size() ? static_cast<unsigned char>(cuts[c++]) + 1 : body.size() - pos;
    step = std::min(step, body.size() - pos);
    r.feed(body.substr(pos, step));
    pos += step;
  }
  p.done = r.done();
  p.failed = r.failed();
  return p;
}

bool same(const Parts& a, const Parts& b) {
  if (a.done != b.done || a.failed != b.failed || a.info.size() != b.info.size() || a.data != b.data) return false;
  for (size_t i = 0; i < a.info.size(); ++i)
    if (a.info[i].name != b.info[i].name || a.info[i].fileName != b.info[i].fileName ||
        a.info[i].contentType != b.info[i].contentType)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // Layout: boundary length byte, boundary, 16 bytes of cut sizes, the body.
  if (in.empty()) return 0;
  const size_t blen = std::min<size_t>(static_cast<unsigned char>(in[0]) % 16 + 1, in.size() - 1);
  const std::string boundary(in.substr(1, blen));
  std::string_view rest = in.substr(1 + blen);
  const std::string_view cuts = rest.substr(0, std::min<size_t>(16, rest.size()));
  const std::string_view body = rest.substr(cuts.size());

  if (!boundary.empty()) {
    const Parts whole = readAll(boundary, body, {});
    const Parts cut = readAll(boundary, body, cuts);
    if (!same(whole, cut)) std::abort();
  }

  // Round trip: half of the body is a field value, the rest a file fed in small reads.
  const std::string value(body.substr(0, body.size() / 2));
  const std::string file(body.substr(body.size() / 2));
  vesk::net::MultipartWriter w;
  w.addField("cid", value);
  size_t pos = 0;
  w.addFile("file", std::string(cuts), "application/octet-stream",
            [&](char* out, size_t cap) -> std::optional<size_t> {
              const size_t n = std::min({cap, file.size() - pos, size_t{7}});
              std::copy_n(file.data() + pos, n, out);
              pos += n;
              return n;
            },
            file.size());
  std::string form;
  char buf[97];
  for (;;) {
    auto n = w.read(buf, sizeof buf);
    if (!n) std::abort();
    if (*n == 0) break;
    form.append(buf, *n);
  }
  if (w.contentLength() != form.size()) std::abort();
  const Parts back = readAll(*vesk::net::formBoundary(w.contentType()), form, cuts);
  if (!back.done || back.data.size() != 2 || back.data[0] != value || back.data[1] != file) std::abort();
  return 0;
}
