/*
 * Transforms runs of pixel bytes: inverts them, packs two samples into one, merges three planes
 * and reduces colour to palette indexes. The functions share no mutable state and need no order of
 * calls. Each trusts the caller's count, does nothing for zero, and where it has separate source
 * and destination __restrict requires that they don't overlap.
 */
#include "sdklib/sdkkernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdk {

void InvertBytes(std::uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

void CopyInverted(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
}

// Reads 2 * pairs samples, so an odd last sample is left to the caller. 0xAB and 0xCD give 0xA0 |
// 0x0C = 0xAC.
void PackNibblePairs(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t pairs) noexcept {
  for (std::size_t k = 0; k < pairs; ++k)
    dst[k] = static_cast<std::uint8_t>((src[2 * k] & 0xF0) | (src[2 * k + 1] >> 4));
}

void InterleavePlanes8(const std::uint8_t* __restrict red, const std::uint8_t* __restrict green,
                       const std::uint8_t* __restrict blue, std::uint8_t* __restrict dst,
                       std::size_t samples) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  // 16 pixels at a time: widened to red-green-blue-zero words, two words a
  // 64-bit lane squeezed to 6 bytes, each lane stored with 8 bytes. The 2
  // bytes too many land on the next pixels, which are written after, so the
  // block needs one pixel beyond it.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low24 = _mm_set1_epi64x(0xFFFFFF);
  const __m128i next24 = _mm_set1_epi64x(0xFFFFFF000000);
  // The 17 keeps the overrun inside dst: 17 samples take one block and leave one pixel to the
  // scalar loop, while exactly 16 go wholly through that loop.
  for (; i + 17 <= samples; i += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
    const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
    const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
    const __m128i words[4] = {_mm_unpacklo_epi16(rgLow, bLow), _mm_unpackhi_epi16(rgLow, bLow),
                              _mm_unpacklo_epi16(rgHigh, bHigh), _mm_unpackhi_epi16(rgHigh, bHigh)};
    std::uint8_t* d = dst + 3 * i;
    for (const __m128i& w : words) {
      // A lane holds R G B 0 R G B 0. The first mask keeps bytes 0 to 2; the shift moves bytes 4
      // to 6 down to 3 to 5, closing the gap.
      const __m128i packed = _mm_or_si128(_mm_and_si128(w, low24), _mm_and_si128(_mm_srli_epi64(w, 8), next24));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 6), _mm_unpackhi_epi64(packed, packed));
      d += 12;
    }
  }
#endif
  for (; i < samples; ++i) {
    dst[3 * i] = red[i];
    dst[3 * i + 1] = green[i];
    dst[3 * i + 2] = blue[i];
  }
}

namespace {

// The cube level of an 8-bit component, pre-multiplied by its weight.
struct CubeTablesC {
  std::uint8_t red[256], green[256], blue[256];
  constexpr CubeTablesC() : red(), green(), blue() {
    for (unsigned v = 0; v < 256; ++v) {
      // Levels run from 0 to 5: 42 gives 252 / 256 = 0, 43 gives 258 / 256 = 1, and 255 gives 5.
      const unsigned level = v * 6 / 256;
      red[v] = static_cast<std::uint8_t>(36 * level);
      green[v] = static_cast<std::uint8_t>(6 * level);
      blue[v] = static_cast<std::uint8_t>(level);
    }
  }
};
constexpr CubeTablesC kCube;

}  // namespace

// The largest sum is 180 + 30 + 5 = 215, so the index fits a byte. Pixel 255, 128, 0 gives 180 +
// 18 + 0 = 198.
void CubeIndexes8(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict dst, std::size_t pixels) noexcept {
  for (std::size_t i = 0; i < pixels; ++i)
    dst[i] =
        static_cast<std::uint8_t>(kCube.red[rgb[3 * i]] + kCube.green[rgb[3 * i + 1]] + kCube.blue[rgb[3 * i + 2]]);
}

}  // namespace sdk
