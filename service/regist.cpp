/*
 * Turns a 1-bit registration scan into the bytes of the registration block. FindRegistMarks counts
 * the marked rows at both ends, RegistWords converts the two counts into ten clamped words, and
 * RegistBlock serialises them. The functions share no state; a caller checks found before using
 * the counts.
 */
#include "service/regist.h"

#include <algorithm>

namespace vz::svc {

RegistMarks FindRegistMarks(std::span<const uint8_t> image, uint32_t rowBytes, int64_t rows) {
  RegistMarks m;
  // Also keeps a zero rowBytes out of the division below.
  if (rowBytes <= kRegistMiddleByte) return m;
  const int64_t n = std::clamp<int64_t>(rows, 0, int64_t(image.size() / rowBytes));
  auto marked = [&](int64_t r) { return image[size_t(r) * rowBytes + kRegistMiddleByte] == 0xFF; };
  int64_t i = 0;
  while (i < n && marked(i)) ++i;
  int64_t j = 0;
  while (j < n && marked(n - 1 - j)) ++j;
  m.top = uint32_t(i);
  m.bottom = uint32_t(j);
  // At least two rows must stay uncounted: i = j = 10 passes with n = 22 but not with 21.
  m.found = i < n - j - 1;
  return m;
}

std::array<uint16_t, 10> RegistWords(uint32_t top, uint32_t bottom) {
  // 300 dpi rows in units of the registration block.
  const int64_t e = int64_t(top) * 2540000 / 3681000 + 256;
  const int64_t g = 288 - int64_t(bottom) * 2540000 / 3681000;
  struct Row {
    int64_t factor;
    bool leading;
    int64_t low, high;
  };
  static constexpr Row kRows[10] = {
      {600, true, 540, 600}, {600, false, 420, 600}, {0, true, 250, 310},   {0, false, 200, 300},
      {240, true, 200, 250}, {240, false, 150, 240}, {200, true, 150, 210}, {200, false, 120, 200},
      {150, true, 120, 160}, {150, false, 90, 160},
  };
  std::array<uint16_t, 10> w{};
  for (size_t k = 0; k < w.size(); ++k) {
    const Row& r = kRows[k];
    const int64_t base = r.leading ? e : g;
    // For top 30, e is 276, so factor 600 gives 171600 / 300 - 10 = 562.
    const int64_t v = r.factor == 0 ? base : (r.factor * base + 10 * r.factor) / 300 - 10;
    w[k] = uint16_t(std::clamp(v, r.low, r.high));  // held in range before it is narrowed
  }
  return w;
}

std::array<uint8_t, 20> RegistBlock(const std::array<uint16_t, 10>& words) {
  std::array<uint8_t, 20> b{};
  for (size_t k = 0; k < words.size(); ++k) {
    b[2 * k] = uint8_t(words[k] >> 8);
    b[2 * k + 1] = uint8_t(words[k]);
  }
  return b;
}

}  // namespace vz::svc
