// The small functions every line passes through: parsing, case folding, mask matching, text
// splitting, formatting-code stripping and serialising one line event.
#include <benchmark/benchmark.h>

#include <iterator>

#include "commands/split_text.h"
#include "events/event_text.h"
#include "events/events.h"
#include "events/hub.h"
#include "irc/message.h"
#include "base/case_map.h"
#include "base/text.h"

namespace {

// One line with two tags, a full prefix and a trailing parameter, so a single parse exercises
// every part of the message grammar.
const char* kLine =
    "@time=2024-01-01T00:00:00.000Z;account=alice :alice!a@host.example PRIVMSG #chan :hello there, how is "
    "everyone today? this is a fairly ordinary line of chat";

void BM_Parse(benchmark::State& state) {
  // DoNotOptimize keeps the parsed result alive, so the compiler cannot drop the parse as unused
  // work.
  for (auto _ : state) benchmark::DoNotOptimize(vesk::irc::parseMsg(kLine));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse);

void BM_Lower(benchmark::State& state) {
  // Mixed case with brackets, backslash, tilde and caret; i++ % 5 cycles through all five, so each
  // iteration folds a different nick.
  const std::string nicks[] = {"Alice[away]", "BOB\\work", "carol", "Dave~^", "\xc3\x89milie"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vesk::lower(nicks[i++ % std::size(nicks)]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lower);

void BM_WildMatch(benchmark::State& state) {
  const char* text = "Spammer123!~spam@dyn-12-34-56.isp.example";
  const char* masks[] = {"*!*@*.isp.example", "spammer*!*@*", "*!~spam@dyn-?\?-?\?-?\?.*", "nobody!*@*"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vesk::wildMatch(masks[i++ % std::size(masks)], text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WildMatch);

void BM_SplitText(benchmark::State& state) {
  std::string text;
  while (text.size() < 1200) text += "a long message typed into the input box, w\xc3\xa4rds and spaces ";
  for (auto _ : state) benchmark::DoNotOptimize(vesk::commands::splitText(text, 390));
  state.SetItemsProcessed(state.iterations());
  // Bytes counted are the whole input per call: iterations times 1239.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitText);

void BM_StripCodes(benchmark::State& state) {
  // The literal is broken after each code byte so that the digits that follow are not read as part
  // of the hex escape; "\x034" would be one escape.
  const std::string text =
      "\x02" "bold\x02 \x03" "4,12red on blue\x03 \x1ditalic\x1d plain text \x03" "07orange \x0f reset and "
      "\x04" "ff0000hex\x04 more words to make it a line";
  for (auto _ : state) benchmark::DoNotOptimize(vesk::stripCodes(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StripCodes);

void BM_SerializeLineEvent(benchmark::State& state) {
  // The same Line values as BM_LineText below, so the two figures compare the JSON path against
  // direct text for one event.
  vesk::Line l{123456, 1765800000000, vesk::LineKind::Msg, "alice", "@",
                    "hello there, how is everyone today? this is a fairly ordinary line of chat", false, false};
  for (auto _ : state) benchmark::DoNotOptimize(vesk::events::Hub::serialize(vesk::events::line("c1", "#chan", l)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializeLineEvent);

// The same event as the process writes it: straight to text, no JSON tree.
void BM_LineText(benchmark::State& state) {
  vesk::Line l{123456, 1765800000000, vesk::LineKind::Msg, "alice", "@",
                    "hello there, how is everyone today? this is a fairly ordinary line of chat", false, false};
  for (auto _ : state) benchmark::DoNotOptimize(vesk::events::lineText("c1", "#chan", l));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineText);

}  // namespace
