/*
 * Tests multipart/form-data handling. formBoundary pulls the boundary out of a Content-Type value.
 * MultipartReader takes a body in arbitrary pieces and reports each part's headers, data and end
 * through callbacks. MultipartWriter builds a body from fields and from file sources it pulls on
 * demand. readForm drives the reader at a chosen piece size, so results can be checked to be the
 * same wherever the pieces split, and the writer test round-trips its output through formBoundary
 * and the reader.
 */
#include "net/multipart.h"

#include <gtest/gtest.h>

namespace vesk::net {
namespace {

// data holds one string per part, started in onPart so that onData always appends to the current
// part.
struct Collected {
  std::vector<PartInfo> parts;
  std::vector<std::string> data;
  size_t ended = 0;
  size_t largestPiece = 0;
};

// Feeds `body` in pieces of `step` bytes; what the reader handed out.
Collected readForm(const std::string& boundary, std::string_view body, size_t step, bool* ok = nullptr) {
  Collected c;
  MultipartReader r(boundary);
  r.onPart = [&](const PartInfo& p) {
    c.parts.push_back(p);
    c.data.emplace_back();
  };
  r.onData = [&](std::string_view d) {
    c.data.back().append(d);
    c.largestPiece = std::max(c.largestPiece, d.size());
  };
  r.onPartEnd = [&] { ++c.ended; };
  bool good = true;
  // feed is called before "&& good", so every piece is still fed after an earlier failure.
  for (size_t i = 0; i < body.size(); i += step) good = r.feed(body.substr(i, step)) && good;
  // A form passes only if no feed failed and the reader reports done, so a body that is never
  // closed fails even when every feed returned true.
  if (ok) *ok = good && r.done();
  return c;
}

TEST(Multipart, BoundaryFromContentType) {
  struct Case {
    std::string contentType;
    std::optional<std::string> boundary;
  };
  // Type and parameter names ignore case, and a quoted boundary may hold spaces and ";". A missing
  // or empty boundary, a non-multipart type, and a 71-character boundary (over the 70 that RFC
  // 2046 allows) all give nullopt.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"text/plain; boundary=abc", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(formBoundary(c.contentType), c.boundary) << c.contentType;
}

// The preamble and epilogue are skipped, blanks after a delimiter are allowed, and header names
// ignore case. "--XyY" and "--Xy" only look like the start of "--XyZ", so they stay in the file's
// data. Steps of 1, 3, 7 and the whole body check that splits do not matter.
TEST(Multipart, ReadsWhatBrowsersSend) {
  const std::string body =
      "preamble\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"cid\"\r\n\r\n"
      "c1\r\n--XyZ  \r\n"
      "content-disposition: form-data; name=\"file\"; filename=\"a \\\"q\\\".txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "line\r\n--XyYnot a delimiter\r\n--Xy\r\n--XyZ--\r\nepilogue";
  for (size_t step : {size_t{1}, size_t{3}, size_t{7}, body.size()}) {
    bool ok = false;
    auto c = readForm("XyZ", body, step, &ok);
    EXPECT_TRUE(ok) << step;
    ASSERT_EQ(c.parts.size(), 2u) << step;
    EXPECT_EQ(c.ended, 2u);
    EXPECT_EQ(c.parts[0].name, "cid");
    EXPECT_FALSE(c.parts[0].hasFileName);
    EXPECT_EQ(c.data[0], "c1");
    EXPECT_EQ(c.parts[1].name, "file");
    EXPECT_EQ(c.parts[1].fileName, "a \"q\".txt");
    EXPECT_EQ(c.parts[1].contentType, "text/plain");
    EXPECT_EQ(c.data[1], "line\r\n--XyYnot a delimiter\r\n--Xy");
  }
}

TEST(Multipart, MalformedOrUnfinishedForms) {
  const std::string cases[] = {
      "--B\r\nno colon here\r\n\r\nx\r\n--B--",      // a header line without a colon
      "--B\r\nX: " + std::string(9000, 'h') + "\r\n\r\nx\r\n--B--",  // a header block over 8 KiB
      "--Bjunk\r\n",                                   // neither a line end nor "--" after a delimiter
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever closed",
      "no delimiter at all",
  };
  for (const auto& body : cases) {
    bool ok = true;
    readForm("B", body, 5, &ok);
    EXPECT_FALSE(ok) << body.substr(0, 30);
  }
}

TEST(Multipart, WriterStreamsAFileTheReaderReadsBack) {
  std::string file(300000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
  // Puts a CRLF and dashes into the data, so the reader must not mistake look-alike bytes for the
  // real boundary.
  file.replace(1000, 30, "\r\n--" + std::string(26, '-'));  // looks like a delimiter, is not one
  size_t pos = 0, largestRead = 0;
  MultipartWriter w;
  w.addField("cid", "c1");
  // The quote and CRLF in the file name come back as "weirdname.bin". The source hands out at most
  // min(cap, remaining, 8192) bytes, and 0 once pos reaches the end.
  w.addFile("file", "we\"ird\r\nname.bin", "application/octet-stream",
            [&](char* out, size_t cap) -> std::optional<size_t> {
              const size_t n = std::min({cap, file.size() - pos, size_t{8192}});
              std::copy_n(file.data() + pos, n, out);
              pos += n;
              largestRead = std::max(largestRead, n);
              return n;
            },
            file.size());
  std::vector<uint64_t> progress;
  w.onProgress = [&](uint64_t sent) { progress.push_back(sent); };
  // The length is taken before any read and must equal the size of the body actually produced.
  const auto length = w.contentLength();
  std::string body;
  char buf[5000];
  for (;;) {
    auto n = w.read(buf, sizeof buf);
    ASSERT_TRUE(n);
    // A nullopt read means failure and 0 means the end of the body.
    if (*n == 0) break;
    body.append(buf, *n);
  }
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, body.size());
  ASSERT_FALSE(progress.empty());
  // Progress counts file bytes, never decreases, and ends at the full 300000.
  EXPECT_EQ(progress.back(), file.size());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  auto boundary = formBoundary(w.contentType());
  ASSERT_TRUE(boundary);
  bool ok = false;
  auto c = readForm(*boundary, body, 4096, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(c.parts.size(), 2u);
  EXPECT_EQ(c.data[0], "c1");
  EXPECT_EQ(c.parts[1].fileName, "weirdname.bin");
  EXPECT_EQ(c.parts[1].contentType, "application/octet-stream");
  EXPECT_TRUE(c.data[1] == file);
  // Never a whole part at once: pieces are bounded by what was fed.
  EXPECT_LE(c.largestPiece, 4096u);
}

// Each case must make read fail: the source errors, ends early at 0, or gives 5 bytes where 3 were
// announced. The loop is capped at 20 reads, so a writer that never fails ends the test instead of
// hanging.
TEST(Multipart, WriterFailsOnASourceThatBreaksOrDisagreesWithItsSize) {
  struct Case {
    std::optional<uint64_t> size;
    std::vector<std::optional<size_t>> reads;
  };
  const Case cases[] = {
      {10, {5, std::nullopt}},  // the source fails
      {10, {5, 0}},             // shorter than announced
      {3, {5}},                 // longer than announced
  };
  for (const auto& c : cases) {
    size_t i = 0;
    MultipartWriter w("b");
    w.addFile("file", "f", "", [&](char* out, size_t cap) -> std::optional<size_t> {
      // Once its list is used up the source reports end of data.
      auto r = i < c.reads.size() ? c.reads[i++] : std::optional<size_t>(0);
      // Fills at most cap bytes, since a case may claim more than the buffer holds.
      if (r) std::fill_n(out, std::min(*r, cap), 'x');
      return r;
    }, c.size);
    char buf[64];
    bool failed = false;
    for (int k = 0; k < 20 && !failed; ++k) {
      auto n = w.read(buf, sizeof buf);
      failed = !n;
      if (n && *n == 0) break;
    }
    EXPECT_TRUE(failed);
  }
}

}  // namespace
}  // namespace vesk::net
