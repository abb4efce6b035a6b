/*
 * Turns the endorser and page counters into comma-separated text and back. Position alone tells
 * the numbers apart, so both directions use the same order and skip counters whose tags are
 * missing. Reading in mode 1 uses the values last delivered; other modes wait for the scan side
 * and read the current ones. Setting requires an idle scan side.
 */
#include "sdklib/counters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace vz::sdk {
namespace {

constexpr int kBusyPolls = 10;
constexpr unsigned kBusyPollMs = 500;

// Waits while the scan side is busy, at most 10 x 500 ms; true when it
// became idle.
bool WaitScanSideIdle(CounterTags& tags) {
  for (int i = 0; i < kBusyPolls && tags.ScanSideBusy(); ++i) tags.SleepMs(kBusyPollMs);
  // Asked again after the last sleep, so a scan side that finishes during it still counts as idle.
  return !tags.ScanSideBusy();
}

void Append(std::string& text, std::int64_t v) {
  text += std::to_string(v);
  text += ',';
}

// The usual decimal conversion: leading blanks and a sign, stops at the
// first other character; clamps to the 32-bit range.
std::int32_t ReadLong(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The cap of 2^32 at each digit keeps any length of input from overflowing 64 bits, yet lies
  // outside the 32-bit range, so the final clamp still works for both signs.
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t(1) << 32);
  if (negative) v = -v;
  return std::int32_t(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Takes the number at the start of rest and moves past the next comma.
std::int32_t TakeNumber(std::string_view& rest) {
  // An empty field reads as 0: "12,,7" gives 12, 0, 7. A trailing comma leaves nothing behind it
  // and sets no further counter.
  const std::int32_t v = ReadLong(rest);
  const std::size_t comma = rest.find(',');
  rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  return v;
}

}  // namespace

std::string BuildCounterText(CounterTags& tags) {
  if (!tags.HasModeTag()) SDKThrow(PIX_ERR_PARAM);
  std::string text;
  if (tags.Mode() == 1) {
    // Widened before adding 1, so the largest 32-bit value does not overflow.
    if (tags.HasEndorser()) Append(text, std::int64_t(tags.LastDelivered(Counter::Endorser)) + 1);
    if (tags.HasIa1()) {
      Append(text, std::int64_t(tags.LastDelivered(Counter::Ia1)) + 1);
      Append(text, tags.LastDelivered(Counter::Ia2));
      Append(text, tags.LastDelivered(Counter::Ia3));
    }
  } else {
    // A timeout is no error here; the current values are read anyway.
    WaitScanSideIdle(tags);
    if (tags.HasEndorser()) Append(text, tags.Current(Counter::Endorser));
    if (tags.HasIa1()) {
      Append(text, tags.Current(Counter::Ia1));
      Append(text, tags.Current(Counter::Ia2));
      Append(text, tags.Current(Counter::Ia3));
    }
  }
  if (!text.empty()) text.pop_back();  // no trailing comma
  return text;
}

void ApplyCounterText(CounterTags& tags, std::string_view text) {
  if (!tags.HasModeTag()) SDKThrow(PIX_ERR_PARAM);
  // Checked before the mode, so a busy scan side throws even in mode 0, where the text is ignored.
  if (!WaitScanSideIdle(tags)) SDKThrow(PIX_ERR_PARAM);
  if (tags.Mode() == 0) return;
  std::string_view rest = text;
  if (tags.HasEndorser() && !rest.empty()) tags.Set(Counter::Endorser, TakeNumber(rest));
  if (tags.HasIa1()) {
    for (Counter c : {Counter::Ia1, Counter::Ia2, Counter::Ia3}) {
      // A short text leaves the remaining counters as they were.
      if (rest.empty()) break;
      tags.Set(c, TakeNumber(rest));
    }
  }
}

void CopyCounterText(std::string_view text, char* buffer, std::uint16_t size) {
  if (size == 0 || buffer == nullptr) return;
  // One byte is kept for the zero: "1234" into size 3 gives "12".
  const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace vz::sdk
