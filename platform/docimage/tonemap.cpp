/*
 * Rewrites 8-bit samples through a table or by a clamped offset for each plane. MapRecord and
 * OffsetRecord both go through ForEachPlaneRow, which checks the pair of records and then hands
 * over one row at a time. Rows with adjacent samples go to the bulk routines, and interleaved rows
 * are handled sample by sample with the same result.
 */
#include "platform/docimage/tonemap.h"

#include <algorithm>
#include <cstring>

#include "platform/docimage/cpudispatch.h"
#if DOCIMAGE_X86
#include <immintrin.h>
#endif

namespace docimage {

namespace {

DOCIMAGE_INLINE void AddUpBody(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint8_t add) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned v = unsigned(src[i]) + add;
    dst[i] = std::uint8_t(v > 255 ? 255 : v);
  }
}
DOCIMAGE_INLINE void SubDownBody(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint8_t sub) {
  // The comparison comes first because a negative difference would wrap when stored: 10 - 20 would
  // become 246.
  for (std::size_t i = 0; i < n; ++i) dst[i] = std::uint8_t(src[i] > sub ? src[i] - sub : 0);
}
DOCIMAGE_DISPATCH(AddUp, (const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint8_t v), (src, dst, n, v))
DOCIMAGE_DISPATCH(SubDown, (const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint8_t v),
                  (src, dst, n, v))

#if DOCIMAGE_X86
// 64 lookups per step: two 128-entry halves of the table in registers, the
// top bit of each sample choosing the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t MapVbmi(const std::uint8_t* src, std::uint8_t* dst,
                                                                           std::size_t n, const std::uint8_t* table) {
  const __m512i lo0 = _mm512_loadu_si512(table), lo1 = _mm512_loadu_si512(table + 64);
  const __m512i hi0 = _mm512_loadu_si512(table + 128), hi1 = _mm512_loadu_si512(table + 192);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(src + i);
    // The permute looks at the low 7 bits of each index only, so both halves are looked up for
    // every sample. Sample 200 gives index 72, which is byte 8 of hi1, or table[200]; its set top
    // bit then picks b over a.
    const __m512i a = _mm512_permutex2var_epi8(lo0, v, lo1);
    const __m512i b = _mm512_permutex2var_epi8(hi0, v, hi1);
    const __mmask64 top = _mm512_movepi8_mask(v);
    _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(top, a, b));
  }
  // The count is a multiple of 64; the caller finishes the remaining samples.
  return i;
}
#endif

}  // namespace

void MapThroughTable(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const std::uint8_t* table) {
  std::size_t i = 0;
#if DOCIMAGE_X86
  if (HasAvx512Vbmi()) i = MapVbmi(src, dst, n, table);
#endif
  // Eight lookups per 64-bit load and store keep the loads of the table
  // the only limit.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t in;
    std::memcpy(&in, src + i, 8);
    std::uint64_t out = 0;
    // Reading and writing with the same shift keeps each sample in its place whatever the byte
    // order of the machine.
    for (int b = 0; b < 8; ++b) out |= std::uint64_t(table[(in >> (8 * b)) & 0xFF]) << (8 * b);
    std::memcpy(dst + i, &out, 8);
  }
  for (; i < n; ++i) dst[i] = table[src[i]];
}

void AddClamped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, int offset) {
  // The limit applies before the narrowing to a byte, since 256 would otherwise turn into 0 and
  // leave the row unchanged.
  if (offset >= 0)
    AddUp(src, dst, n, std::uint8_t(std::min(offset, 255)));
  else
    SubDown(src, dst, n, std::uint8_t(std::min(-offset, 255)));
}

namespace {

template <class RowOp>
bool ForEachPlaneRow(const ImageRecord& src, const ImageRecord& dst, RowOp op) {
  const auto s = PlanesOf(src);
  const auto d = PlanesOf(dst);
  // This test precedes the first row, so a refusal leaves the destination untouched.
  if (!s || !d || s->bpp != 8 || !SameShape(*s, *d)) return false;
  for (int p = 0; p < s->count; ++p) {
    const PlaneView& sp = s->plane[p];
    const PlaneView& dp = d->plane[p];
    for (int y = 0; y < sp.height; ++y) op(p, sp.Row(y), dp.Row(y), sp.width, sp.step);
  }
  return true;
}

}  // namespace

bool MapRecord(const ImageRecord& src, const ImageRecord& dst, const std::uint8_t* const* tables) {
  if (!tables) return false;
  // Only the first table is needed unless the record has three samples per pixel.
  const int planes = src.spp == 3 ? 3 : 1;
  for (int p = 0; p < planes; ++p)
    if (!tables[p]) return false;
  return ForEachPlaneRow(src, dst, [&](int p, const std::uint8_t* in, std::uint8_t* out, int w, int step) {
    if (step == 1) {
      MapThroughTable(in, out, std::size_t(w), tables[p]);
    } else {
      for (int x = 0; x < w; ++x) out[x * step] = tables[p][in[x * step]];
    }
  });
}

bool OffsetRecord(const ImageRecord& src, const ImageRecord& dst, const std::int32_t* offsets) {
  if (!offsets) return false;
  return ForEachPlaneRow(src, dst, [&](int p, const std::uint8_t* in, std::uint8_t* out, int w, int step) {
    if (step == 1) {
      AddClamped(in, out, std::size_t(w), offsets[p]);
    } else {
      // An offset of 255 already drives every sample to the limit, so clamping changes no result
      // and keeps the sum below within int.
      const int off = std::clamp(offsets[p], -255, 255);
      for (int x = 0; x < w; ++x) out[x * step] = std::uint8_t(std::clamp(int(in[x * step]) + off, 0, 255));
    }
  });
}

}  // namespace docimage
