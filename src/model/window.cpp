/*
 * Keeps a window's history bounded: long texts are cut on a character boundary, and push and
 * prepend hold lines under the line cap and byte budget, dropping through dropFront so lineBytes
 * and msgIDs track lines.
 */
#include "model/window.h"

#include <atomic>
#include <chrono>

namespace vesk {

std::string boundedText(std::string text) {
  if (text.size() <= kMaxLineText) return text;
  // Reached only past kMaxLineText, so text[cut] exists; the first non-continuation byte found
  // starts a character and is left out.
  size_t cut = kMaxLineText;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A new string of the cut size: resize() would keep the whole allocation (up to 1 MiB per
  // line) alive for as long as the line is held.
  std::string out;
  out.reserve(cut + std::string_view(kCutMark).size());
  out.append(text, 0, cut);
  out += kCutMark;
  return out;
}

void Window::dropFront(size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // n must not exceed lines.size().
    lineBytes -= lines[i].Text.size();
    if (!lines[i].MsgID.empty()) msgIDs.erase(lines[i].MsgID);
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
}

size_t Window::prepend(std::vector<Line>& older) {
  size_t n = 0, bytes = lineBytes;
  // Counts from the newest end of older: with 5 given and room for 2, n is 2 and only the last two
  // are kept.
  while (n < older.size() && lines.size() + n < kMaxLines) {
    const size_t size = older[older.size() - 1 - n].Text.size();
    if (bytes + size > kWindowBudget) break;
    bytes += size;
    ++n;
  }
  older.erase(older.begin(), older.end() - static_cast<std::ptrdiff_t>(n));
  for (auto it = older.rbegin(); it != older.rend(); ++it) {
    if (!it->MsgID.empty()) msgIDs.insert(it->MsgID);
    lines.push_front(*it);
  }
  lineBytes = bytes;
  return n;
}

void Window::push(Line l) {
  lineBytes += l.Text.size();
  if (!l.MsgID.empty()) msgIDs.insert(l.MsgID);
  lines.push_back(std::move(l));
  if (lines.size() > kMaxLines) dropFront(kTrimLines);
  size_t drop = 0;
  // drop + 1 < lines.size() keeps the newest line even when it alone exceeds the budget.
  for (size_t bytes = lineBytes; bytes > kWindowBudget && drop + 1 < lines.size(); ++drop)
    bytes -= lines[drop].Text.size();
  if (drop > 0) dropFront(drop);
}

int64_t nextLineID() {
  static std::atomic<int64_t> counter{0};
  return ++counter;
}

int64_t olderLineIDs(size_t n) {
  static std::atomic<int64_t> floor{0};
  // fetch_sub returns the old value: n 3 first gives -3 (ids -3..-1), then n 2 gives -5.
  return floor.fetch_sub(static_cast<int64_t>(n)) - static_cast<int64_t>(n);
}

uint64_t nextWindowSerial() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vesk
