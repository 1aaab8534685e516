#pragma once
// What goes into the index and what a search gives back.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::history {

// One logged line: the log's folder and file names (the network and window as the log names
// them) and the line as written, without its line end.
struct Entry {
  std::string network, window, line;
};

struct Query {
  std::string text;                      // FTS5 syntax: words, "a phrase", prefix*, AND/OR/NOT
  std::string network, window, nick;     // exact, ignoring ASCII case; empty: any
  std::string from, to;                  // "YYYY-MM-DD", both days included; empty: open
  int64_t before = 0;                    // the `next` of the page before; 0: the newest
  int limit = 50;
};

// Marks around the matched words in Hit::text; the log holds no control characters.
inline constexpr char kMarkOn = '\x01';
inline constexpr char kMarkOff = '\x02';

struct Hit {
  int64_t id = 0;
  std::string network, window, time, prefix, nick, text;
};

struct Result {
  std::vector<Hit> hits;
  int64_t next = 0;   // pass as `before` for older hits; 0 when there are none
  std::string error;  // for the user: a query the search cannot read, a missing index
};

// The lines around a hit, read from its log.
struct Context {
  std::string network, window;
  std::vector<std::string> lines;
  int at = -1;  // the hit's line in `lines`
  std::string error;
};

}  // namespace vesk::history
