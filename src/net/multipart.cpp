/*
 * Parses and builds multipart/form-data bodies in a streaming way. MultipartReader is a state
 * machine that feed() drives through step(): it drops the preamble, reads each part's header block
 * with parseHeaders(), and passes body bytes to onData while keeping back only enough tail to spot
 * a delimiter split across feeds. MultipartWriter queues pieces of fixed text and file sources,
 * and read() drains them in order. The first read() appends the closing delimiter, so no field or
 * file added after it becomes part of the body.
 */
#include "net/multipart.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

namespace vesk::net {

namespace {

// std::tolower is given each char as unsigned char, because a negative char value is undefined for
// it.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Header parameters after the value's first token: `; key=value` or `; key="quoted \" value"`.
// Calls fn(key, value) for each; stops quietly at anything malformed.
template <typename Fn>
void forEachParam(std::string_view s, Fn fn) {
  // Parameters start at the first ';', so the leading token (such as the media type) is skipped.
  size_t i = s.find(';');
  while (i != std::string_view::npos && i < s.size()) {
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // A parameter with no '=' ends the scan, and so do all the parameters after it.
    size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) return;
    std::string_view key = trim(s.substr(i, eq - i));
    i = eq + 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      // A backslash takes the next character literally, so `"a\"b"` yields the value a"b.
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i];
      }
      if (i >= s.size()) return;  // unterminated
      // After a quoted value, anything up to the next ';' is skipped.
      i = s.find(';', i);
    } else {
      size_t end = s.find(';', i);
      // Example: in `x; a = 1 ; b=2` the first value is the trimmed "1", and i moves to the second
      // ';'.
      value = std::string(trim(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
      i = end;
    }
    fn(key, value);
  }
}

std::string withoutQuotesAndBreaks(std::string s) {
  std::erase_if(s, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
  return s;
}

}  // namespace

// Example: "Multipart/Form-Data; boundary=xyz" gives "xyz", while "text/plain; boundary=xyz" gives
// none.
std::optional<std::string> formBoundary(std::string_view contentType) {
  const std::string_view type = trim(contentType.substr(0, contentType.find(';')));
  if (!iequals(type, "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary;
  forEachParam(contentType, [&](std::string_view key, const std::string& value) {
    // If the boundary parameter appears more than once, the last one is kept.
    if (iequals(key, "boundary")) boundary = value;
  });
  if (!boundary || boundary->empty() || boundary->size() > MultipartReader::kMaxBoundary) return std::nullopt;
  return boundary;
}

// The stored delimiter includes the leading CRLF, so the CRLF that ends a part's bytes is never
// handed to onData.
MultipartReader::MultipartReader(std::string boundary) : delimiter_("\r\n--" + boundary) {
  // The first delimiter may open the body without a line break before it.
  buf_ = "\r\n";
  // A bad boundary makes the reader fail at once, so every feed() then returns false.
  if (boundary.empty() || boundary.size() > kMaxBoundary) fail();
}

bool MultipartReader::feed(std::string_view bytes) {
  if (state_ == State::Failed) return false;
  // Bytes after the closing delimiter are accepted and dropped.
  if (state_ == State::Epilogue) return true;
  buf_.append(bytes);
  // step() is repeated until it needs more bytes, so a single feed can finish several parts.
  while (step()) {
  }
  return state_ != State::Failed;
}

// One move of the state machine; false when it needs more bytes (or failed).
bool MultipartReader::step() {
  switch (state_) {
    case State::Preamble:
    case State::Body: {
      const size_t at = buf_.find(delimiter_);
      if (at == std::string::npos) {
        // Keep what could be the start of a delimiter; hand out (or drop) the rest.
        const size_t keep = delimiter_.size() - 1;
        if (buf_.size() > keep) {
          if (state_ == State::Body && onData) onData(std::string_view(buf_).substr(0, buf_.size() - keep));
          buf_.erase(0, buf_.size() - keep);
        }
        return false;
      }
      if (state_ == State::Body) {
        // The part's last bytes go to onData before onPartEnd, which keeps the order the callbacks
        // promise.
        if (at > 0 && onData) onData(std::string_view(buf_).substr(0, at));
        if (onPartEnd) onPartEnd();
      }
      buf_.erase(0, at + delimiter_.size());
      state_ = State::AfterDelimiter;
      return true;
    }
    case State::AfterDelimiter: {
      // Transport padding (spaces and tabs) may follow a delimiter.
      const size_t start = buf_.find_first_not_of(" \t");
      if (start == std::string::npos || buf_.size() - start < 2) {
        // Too much padding, or too many bytes with no CRLF or "--", ends the body as malformed
        // rather than buffering it.
        if (buf_.size() > 256) fail();
        return false;
      }
      const std::string_view next = std::string_view(buf_).substr(start, 2);
      // "--" right after a delimiter closes the form, and the buffer is released.
      if (next == "--") {
        state_ = State::Epilogue;
        buf_.clear();
        buf_.shrink_to_fit();
        return false;
      }
      if (next != "\r\n") {
        fail();
        return false;
      }
      buf_.erase(0, start + 2);
      state_ = State::Headers;
      return true;
    }
    case State::Headers: {
      size_t end = 0, skip = 0;
      // A CRLF straight after the delimiter line means the part has no header lines, so end stays
      // 0 and parseHeaders sees an empty block.
      if (buf_.compare(0, 2, "\r\n") == 0) {
        skip = 2;  // a part without header lines
      } else if ((end = buf_.find("\r\n\r\n")) != std::string::npos) {
        skip = end + 4;
      } else {
        // The header block is capped while it is still being collected, so a part whose header
        // never ends cannot grow the buffer without limit.
        if (buf_.size() > kMaxPartHeader) fail();
        return false;
      }
      if (end > kMaxPartHeader || !parseHeaders(std::string_view(buf_).substr(0, end))) {
        fail();
        return false;
      }
      buf_.erase(0, skip);
      state_ = State::Body;
      return true;
    }
    case State::Epilogue:
    case State::Failed:
      return false;
  }
  return false;
}

// Headers are parsed in full before onPart fires, so onPart always comes before that part's data.
// Headers other than Content-Disposition and Content-Type are ignored, and a repeated header
// overwrites the earlier one.
bool MultipartReader::parseHeaders(std::string_view block) {
  PartInfo info;
  while (!block.empty()) {
    const size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    const size_t colon = line.find(':');
    // A header line without a colon makes the whole body fail.
    if (colon == std::string_view::npos) return false;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-disposition")) {
      forEachParam(value, [&](std::string_view key, const std::string& v) {
        if (iequals(key, "name")) info.name = v;
        if (iequals(key, "filename")) {
          info.fileName = v;
          info.hasFileName = true;
        }
      });
    } else if (iequals(name, "content-type")) {
      info.contentType = std::string(value);
    }
  }
  if (onPart) onPart(info);
  return true;
}

MultipartWriter::MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

// The result is the 16-character prefix plus 32 hex digits, 48 characters in all, which stays
// under kMaxBoundary.
std::string MultipartWriter::randomBoundary() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "VeskFormBoundary";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void MultipartWriter::addField(std::string name, std::string value) {
  // Only the name is cleaned. The value is written as it is, and a value that contains the
  // delimiter would end the part early.
  pieces_.push_back({"--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                         withoutQuotesAndBreaks(std::move(name)) + "\"\r\n\r\n" + value + "\r\n",
                     nullptr, std::nullopt});
}

std::string filePartHead(const std::string& boundary, std::string name, std::string fileName,
                         std::string contentType) {
  std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                     withoutQuotesAndBreaks(std::move(name)) + "\"; filename=\"" +
                     withoutQuotesAndBreaks(std::move(fileName)) + "\"\r\n";
  // CR and LF are removed so the content type stays on its own header line.
  std::erase_if(contentType, [](char c) { return c == '\r' || c == '\n'; });
  if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
  head += "\r\n";
  return head;
}

// The leading CRLF ends the last part's bytes. MultipartWriter gets the same effect from the
// "\r\n" piece that addFile appends.
std::string formClose(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

void MultipartWriter::addFile(std::string name, std::string fileName, std::string contentType, ByteSource source,
                              std::optional<uint64_t> size) {
  pieces_.push_back({filePartHead(boundary_, std::move(name), std::move(fileName), std::move(contentType)),
                     nullptr, std::nullopt});
  pieces_.push_back({{}, std::move(source), size});
  pieces_.push_back({"\r\n", nullptr, std::nullopt});
}

std::string MultipartWriter::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::optional<uint64_t> MultipartWriter::contentLength() const {
  // Until finish() has run, the closing delimiter is counted here. Example: a 48-character
  // boundary adds 54 bytes.
  uint64_t total = finished_ ? 0 : boundary_.size() + 6;  // "--" boundary "--\r\n"
  for (const auto& p : pieces_) {
    // A single file of unknown size makes the whole length unknown, which leads to a chunked body.
    if (p.source && !p.size) return std::nullopt;
    total += p.source ? *p.size : p.text.size();
  }
  return total;
}

void MultipartWriter::finish() {
  if (finished_) return;
  finished_ = true;
  pieces_.push_back({"--" + boundary_ + "--\r\n", nullptr, std::nullopt});
}

std::optional<size_t> MultipartWriter::read(char* out, size_t cap) {
  // finish() runs at most once, so calling read() again does not add a second closing delimiter.
  finish();
  size_t filled = 0;
  while (filled < cap && index_ < pieces_.size()) {
    Piece& p = pieces_[index_];
    if (!p.source) {
      const size_t n = std::min(cap - filled, p.text.size() - offset_);
      std::copy_n(p.text.data() + offset_, n, out + filled);
      filled += n;
      offset_ += n;
      if (offset_ == p.text.size()) {
        ++index_;
        offset_ = 0;
      }
      continue;
    }
    auto n = p.source(out + filled, cap - filled);
    // A source that claims more bytes than it was given room for counts as an error.
    if (!n || *n > cap - filled) return std::nullopt;
    if (*n == 0) {
      // The end of a file is checked against its announced size, so a short source fails instead
      // of leaving the Content-Length wrong.
      if (p.size && fileBytes_ != *p.size) return std::nullopt;  // shorter than announced
      ++index_;
      fileBytes_ = 0;
      continue;
    }
    fileBytes_ += *n;
    sent_ += *n;
    if (p.size && fileBytes_ > *p.size) return std::nullopt;
    filled += *n;
    if (onProgress) onProgress(sent_);
    break;  // one source read per call: progress follows the file
  }
  return filled;
}

}  // namespace vesk::net
