#include "sdklib/gammadither.h"

#include <algorithm>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace vz::sdk {
namespace {

// Splits a text into lines; a line ends at LF, CR or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The run of decimal digits at pos (no sign, no blanks). Advances pos past
// the digits. The value saturates at cap + 1, so an overlong count is
// refused and never overflows; low16 keeps the exact low 16 bits.
struct Number {
  std::uint64_t value = 0;
  std::uint16_t low16 = 0;
  std::size_t digits = 0;
};

Number ReadNumber(std::string_view line, std::size_t& pos, std::uint64_t cap) {
  Number n;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    const unsigned d = unsigned(line[pos] - '0');
    n.value = std::min<std::uint64_t>(n.value * 10 + d, cap + 1);
    n.low16 = std::uint16_t(n.low16 * 10u + d);
    ++n.digits;
    ++pos;
  }
  return n;
}

std::string_view LineAt(const std::vector<std::string_view>& lines, std::size_t i) {
  return i < lines.size() ? lines[i] : std::string_view{};
}

}  // namespace

GammaTable ParseGammaFile(std::string_view text) {
  const auto lines = SplitLines(text);
  std::size_t pos = 0;
  const Number count = ReadNumber(LineAt(lines, 1), pos, kMaxGammaEntries);
  if (count.value > kMaxGammaEntries) SDKThrow(PIX_ERR_PARAM);
  GammaTable table;
  table.values.reserve(std::size_t(count.value));
  for (std::size_t i = 0; i < count.value; ++i) {
    pos = 0;
    const Number v = ReadNumber(LineAt(lines, 2 + i), pos, 0xFFFF);
    if (v.digits == 0) SDKThrow(PIX_ERR_PARAM);
    table.values.push_back(v.low16);
  }
  return table;
}

DitherPattern ParseDitherFile(std::string_view text) {
  const auto lines = SplitLines(text);
  const std::string_view sizes = LineAt(lines, 1);
  std::size_t pos = 0;
  const Number w = ReadNumber(sizes, pos, kMaxDitherEntries);
  ++pos;  // exactly one separator character
  const Number h = ReadNumber(sizes, pos, kMaxDitherEntries);
  // An empty pattern is no pattern: it would leave the table without entries.
  if (w.value == 0 || h.value == 0 || w.value * h.value > kMaxDitherEntries) SDKThrow(PIX_ERR_PARAM);

  DitherPattern pattern;
  pattern.width = std::uint32_t(w.value);
  pattern.height = std::uint32_t(h.value);
  pattern.values.reserve(std::size_t(w.value * h.value));
  for (std::uint32_t row = 0; row < pattern.height; ++row) {
    const std::string_view line = LineAt(lines, 2 + row);
    pos = 0;
    for (std::uint32_t col = 0; col < pattern.width; ++col) {
      // A value missing at the end of a row reads as 0.
      pattern.values.push_back(ReadNumber(line, pos, 0xFFFF).low16);
      ++pos;  // the separator after each value
    }
  }
  return pattern;
}

int LoadGammaFile(const FileAccess& files, LoadTag& table, LoadTag* length) {
  const std::optional<std::string> path = files.choose(false);
  if (!path) return PIX_ERR_CANCEL;
  const GammaTable gamma = ParseGammaFile(files.read(*path));
  const long n = long(gamma.values.size());
  if (length) {
    length->CheckChoice(n);
    length->SetLong(0, n);
  }
  table.SetLong(0, 0);
  table.SetLength(n);
  for (long i = 0; i < n; ++i) table.SetLong(int(i), gamma.values[std::size_t(i)]);
  return 0;
}

int LoadDitherFile(const FileAccess& files, LoadTag& table, LoadTag* height, LoadTag* width) {
  const std::optional<std::string> path = files.choose(true);
  if (!path) SDKThrow(PIX_ERR_CANCEL);
  const DitherPattern dither = ParseDitherFile(files.read(*path));
  const long w = long(dither.width), h = long(dither.height);

  if (width && height) {
    // The height's choices may depend on the width and the other way
    // round: try width first, then height first.
    try {
      width->CheckChoice(w);
      width->SetLong(0, w);
      height->CheckChoice(h);
    } catch (const SDKErrorC&) {
      height->CheckChoice(h);
      height->SetLong(0, h);
      width->CheckChoice(w);
    }
  } else {
    if (w != h) SDKThrow(PIX_ERR_PARAM);
    if (width) width->CheckChoice(w);
    if (height) height->CheckChoice(h);
  }

  if (width) width->SetLong(0, w);
  if (height) height->SetLong(0, h);
  table.SetLong(0, 0);
  table.SetLength(w * h);
  for (long i = 0; i < w * h; ++i) table.SetLong(int(i), dither.values[std::size_t(i)]);
  return 0;
}

}  // namespace vz::sdk
