#pragma once
// Streaming multipart/form-data: a reader that hands out each part's bytes as they arrive (never a
// whole part in memory) and a writer that produces a form piece by piece from its sources.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::net {

// The boundary parameter of a "multipart/form-data" Content-Type, none when it is not one.
std::optional<std::string> formBoundary(std::string_view contentType);

struct PartInfo {
  std::string name;         // the form field's name ("name" of Content-Disposition)
  std::string fileName;     // "filename", empty when absent
  std::string contentType;  // the part's own Content-Type, empty when absent
  bool hasFileName = false;
};

class MultipartReader {
 public:
  static constexpr size_t kMaxPartHeader = 8192;  // one part's header block
  static constexpr size_t kMaxBoundary = 70;      // RFC 2046

  explicit MultipartReader(std::string boundary);

  // Called in order: onPart at each part's start, onData zero or more times with its bytes,
  // onPartEnd when its closing delimiter is seen.
  std::function<void(const PartInfo&)> onPart;
  std::function<void(std::string_view)> onData;
  std::function<void()> onPartEnd;

  // Feeds the next bytes of the body; false once the body is malformed (and from then on).
  bool feed(std::string_view bytes);
  // The closing delimiter was seen; bytes after it (the epilogue) are ignored.
  bool done() const { return state_ == State::Epilogue; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue, Failed };
  bool step();
  bool parseHeaders(std::string_view block);
  void fail() { state_ = State::Failed; }

  std::string delimiter_;  // "\r\n--" + boundary
  std::string buf_;        // bytes not yet handed out: at most one feed plus a delimiter or a header block
  State state_ = State::Preamble;
};

// The opening of a file part: delimiter, Content-Disposition with the name and file name (double
// quotes, CR and LF removed), the Content-Type when given (CR and LF removed), the blank line.
std::string filePartHead(const std::string& boundary, std::string name, std::string fileName,
                         std::string contentType);
// What follows the last part's bytes: its line break and the closing delimiter.
std::string formClose(const std::string& boundary);

// Reads up to `cap` bytes into `out`: the count, 0 at the end, none on an error.
using ByteSource = std::function<std::optional<size_t>(char* out, size_t cap)>;

class MultipartWriter {
 public:
  explicit MultipartWriter(std::string boundary = randomBoundary());
  static std::string randomBoundary();

  void addField(std::string name, std::string value);
  // `size` is what the source will give, when known: it makes the body's length known.
  // Double quotes, CR and LF are removed from the file name.
  void addFile(std::string name, std::string fileName, std::string contentType, ByteSource source,
               std::optional<uint64_t> size = std::nullopt);
  // Called after each read that carried file bytes: bytes of files sent so far.
  std::function<void(uint64_t sent)> onProgress;

  std::string contentType() const;
  // The whole body's length, when every file's size is known.
  std::optional<uint64_t> contentLength() const;
  // The next bytes of the body: the count, 0 at the end, none when a source failed or gave
  // another size than announced. A ByteSource itself, for a streamed request body.
  std::optional<size_t> read(char* out, size_t cap);

 private:
  struct Piece {
    std::string text;     // fixed bytes (headers, field values, delimiters)
    ByteSource source;    // or a file's bytes
    std::optional<uint64_t> size;
  };
  std::string boundary_;
  std::vector<Piece> pieces_;
  bool finished_ = false;  // the closing delimiter was added
  size_t index_ = 0;
  size_t offset_ = 0;      // into the current text piece
  uint64_t fileBytes_ = 0; // of the current file piece
  uint64_t sent_ = 0;

  void finish();
};

}  // namespace vesk::net
