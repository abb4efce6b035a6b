#include "platform/docimage/tonemap.h"

#include <algorithm>
#include <cstring>

namespace docimage {

void MapThroughTable(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                     const std::uint8_t* table) {
    std::size_t i = 0;
    // Eight lookups per 64-bit load and store keep the loads of the table
    // the only limit.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t in;
        std::memcpy(&in, src + i, 8);
        std::uint64_t out = 0;
        for (int b = 0; b < 8; ++b) out |= std::uint64_t(table[(in >> (8 * b)) & 0xFF]) << (8 * b);
        std::memcpy(dst + i, &out, 8);
    }
    for (; i < n; ++i) dst[i] = table[src[i]];
}

void AddClamped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, int offset) {
    if (offset >= 0) {
        const unsigned add = unsigned(std::min(offset, 255));
        const unsigned limit = 255 - add;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned v = src[i];
            dst[i] = std::uint8_t(v > limit ? 255 : v + add);
        }
    } else {
        const unsigned sub = unsigned(std::min(-offset, 255));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned v = src[i];
            dst[i] = std::uint8_t(v < sub ? 0 : v - sub);
        }
    }
}

namespace {

template <class RowOp>
bool ForEachPlaneRow(const ImageRecord& src, const ImageRecord& dst, RowOp op) {
    const auto s = PlanesOf(src);
    const auto d = PlanesOf(dst);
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
    const int planes = src.spp == 3 ? 3 : 1;
    for (int p = 0; p < planes; ++p)
        if (!tables[p]) return false;
    return ForEachPlaneRow(src, dst, [&](int p, const std::uint8_t* in, std::uint8_t* out, int w,
                                         int step) {
        if (step == 1) {
            MapThroughTable(in, out, std::size_t(w), tables[p]);
        } else {
            for (int x = 0; x < w; ++x) out[x * step] = tables[p][in[x * step]];
        }
    });
}

bool OffsetRecord(const ImageRecord& src, const ImageRecord& dst, const std::int32_t* offsets) {
    if (!offsets) return false;
    return ForEachPlaneRow(src, dst, [&](int p, const std::uint8_t* in, std::uint8_t* out, int w,
                                         int step) {
        if (step == 1) {
            AddClamped(in, out, std::size_t(w), offsets[p]);
        } else {
            const int off = std::clamp(offsets[p], -255, 255);
            for (int x = 0; x < w; ++x)
                out[x * step] = std::uint8_t(std::clamp(int(in[x * step]) + off, 0, 255));
        }
    });
}

}  // namespace docimage
