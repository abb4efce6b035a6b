/*
 * Sharpens 8-bit image planes line by line, each output line needing the source lines above and
 * below it. EdgeStream copies those three lines per plane into its own buffers, so output may
 * overwrite the source, and carries the last line from Start through any Continue calls to Finish.
 * Start must succeed first; Finish ends the page. EmphasiseEdges takes the same path for a whole
 * page.
 */
#include "platform/docimage/edge.h"

#include <algorithm>
#include <cstring>

#include "platform/docimage/cpudispatch.h"

namespace docimage {

int EdgeAmountQuarters(int level) {
  // Level 3 gives 4 quarters, an amount of 1.0. An entry above 8 would break the int16 bound noted
  // below: 8 * 4080 = 32640.
  static constexpr int kQuarters[5] = {1, 2, 4, 6, 8};
  return kQuarters[std::clamp(level, 1, 5) - 1];
}

namespace {

DOCIMAGE_INLINE void EmphasiseLineAnyBody(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                                          std::uint8_t* out, int width, int quarters, std::int16_t* col) {
  // Vertical [1 2 1] into col, then horizontal [1 2 1] with the edge pixels
  // repeated: g = 16 * blur. 16 * v - g stays within +-4080, times at most
  // 8 quarters within int16.
  for (int x = 0; x < width; ++x) col[x + 1] = std::int16_t(up[x] + 2 * mid[x] + down[x]);
  col[0] = col[1];
  col[width + 1] = col[width];
  for (int x = 0; x < width; ++x) {
    const int g = col[x] + 2 * col[x + 1] + col[x + 2];
    const int d = 16 * mid[x] - g;
    // d carries a factor of 16 and quarters a factor of 4, hence the shift by 6, with 32 added to
    // round. A lone 140 among 100s at 4 quarters: g = 1760, d = 480, and 140 + 30 = 170.
    const int v = mid[x] + ((quarters * d + 32) >> 6);
    out[x] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}
DOCIMAGE_DISPATCH(EmphasiseLineAny,
                  (const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                   int width, int quarters, std::int16_t* col),
                  (up, mid, down, out, width, quarters, col))

}  // namespace

void EmphasiseLine(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                   int width, int quarters, std::vector<std::int16_t>& scratch) {
  if (scratch.size() < std::size_t(width) + 2) scratch.resize(std::size_t(width) + 2);
  EmphasiseLineAny(up, mid, down, out, width, quarters, scratch.data());
}

void EdgeStream::Reset() {
  active_ = false;
  for (auto& s : state_) {
    s.up.clear();
    s.mid.clear();
    s.down.clear();
  }
}

bool EdgeStream::Accepts(const RecordPlanes& s, const RecordPlanes& d) const { return s.bpp == 8 && SameShape(s, d); }

void EdgeStream::EmitLine(int p, std::uint8_t* out, const PlaneView& dst) {
  PlaneState& s = state_[p];
  if (dst.step == 1) {
    EmphasiseLine(s.up.data(), s.mid.data(), s.down.data(), out, width_, quarters_, col_);
    return;
  }
  // Interleaved samples go through line_, because EmphasiseLine writes adjacent bytes and would
  // overwrite the other colours.
  line_.resize(std::size_t(width_));
  EmphasiseLine(s.up.data(), s.mid.data(), s.down.data(), line_.data(), width_, quarters_, col_);
  for (int x = 0; x < width_; ++x) out[x * dst.step] = line_[std::size_t(x)];
}

namespace {
void CopyIn(std::vector<std::uint8_t>& to, const std::uint8_t* row, int width, int step) {
  to.resize(std::size_t(width));
  if (step == 1) {
    std::memcpy(to.data(), row, std::size_t(width));
  } else {
    for (int x = 0; x < width; ++x) to[std::size_t(x)] = row[x * step];
  }
}
}  // namespace

void EdgeStream::CopyAlike(const RecordPlanes& d, int y) {
  // Unequal counts mean only plane 0 was computed; its row y must already be emitted when this
  // runs.
  if (outPlanes_ == planes_) return;
  const PlaneView& first = d.plane[0];
  for (int p = 1; p < outPlanes_; ++p) {
    const PlaneView& to = d.plane[p];
    if (first.step == 1) {
      std::memcpy(to.Row(y), first.Row(y), std::size_t(width_));
    } else {
      for (int x = 0; x < width_; ++x) to.Row(y)[x * to.step] = first.Row(y)[x * first.step];
    }
  }
}

bool EdgeStream::Start(const ImageRecord& src, const ImageRecord& dst, int level) {
  Reset();
  const auto s = PlanesOf(src);
  const auto d = PlanesOf(dst);
  if (!s || !d || !Accepts(*s, *d)) return false;
  quarters_ = EdgeAmountQuarters(level);
  width_ = s->plane[0].width;
  step_ = s->plane[0].step;
  outPlanes_ = s->count;
  planes_ = (s->alike && d->alike) ? 1 : s->count;
  const int n = s->plane[0].height;
  for (int p = 0; p < planes_; ++p) {
    PlaneState& st = state_[p];
    const PlaneView& sp = s->plane[p];
    CopyIn(st.mid, sp.Row(0), width_, sp.step);
    st.up = st.mid;  // the top line is repeated above the page
    for (int y = 1; y < n; ++y) {
      // Copy the line below before its memory may be overwritten.
      CopyIn(st.down, sp.Row(y), width_, sp.step);
      EmitLine(p, d->plane[p].Row(y - 1), d->plane[p]);
      // Rotates the buffers without copying pixels: the line just emitted becomes up, the one
      // below it becomes the held mid, and the old up buffer is refilled as down on the next turn.
      std::swap(st.up, st.mid);
      std::swap(st.mid, st.down);
    }
  }
  // Row n - 1 stays unwritten until its lower neighbour is known; a one-line piece writes nothing
  // here.
  for (int y = 0; y + 1 < n; ++y) CopyAlike(*d, y);
  active_ = true;
  return true;
}

bool EdgeStream::Continue(const ImageRecord& src, const ImageRecord& dst) {
  if (!active_) return false;
  const auto s = PlanesOf(src);
  const auto d = PlanesOf(dst);
  // A mismatch leaves the held lines intact and the stream active. planes_ is not chosen again: a
  // page begun as alike has only its first plane read from then on.
  if (!s || !d || !Accepts(*s, *d) || s->plane[0].width != width_ || s->count != outPlanes_ ||
      s->plane[0].step != step_) {
    return false;
  }
  const int m = s->plane[0].height;
  for (int p = 0; p < planes_; ++p) {
    PlaneState& st = state_[p];
    const PlaneView& sp = s->plane[p];
    for (int y = 0; y < m; ++y) {
      CopyIn(st.down, sp.Row(y), width_, sp.step);
      // Row 0 takes the line held from the previous piece, so destination rows lag the source by
      // one page line.
      EmitLine(p, d->plane[p].Row(y), d->plane[p]);
      std::swap(st.up, st.mid);
      std::swap(st.mid, st.down);
    }
  }
  for (int y = 0; y < m; ++y) CopyAlike(*d, y);
  return true;
}

bool EdgeStream::Finish(const ImageRecord* dst) {
  if (!active_) return false;
  bool wrote = false;
  if (dst && dst->image) {
    const auto d = PlanesOf(*dst);
    if (d && d->bpp == 8 && d->count == outPlanes_ && d->plane[0].width == width_) {
      for (int p = 0; p < planes_; ++p) {
        PlaneState& st = state_[p];
        st.down = st.mid;  // the bottom line is repeated below the page
        EmitLine(p, d->plane[p].Row(0), d->plane[p]);
      }
      CopyAlike(*d, 0);
      wrote = true;
    }
  }
  Reset();
  // A null dst counts as success; a given record that cannot be used returns false, though the
  // page is forgotten all the same.
  return wrote || !dst;
}

bool EmphasiseEdges(const ImageRecord& src, const ImageRecord& dst, int level) {
  EdgeStream stream;
  if (!stream.Start(src, dst, level)) return false;
  ImageRecord last = dst;
  last.y_pos = dst.y_pos + dst.height - 1;
  last.height = 1;
  return stream.Finish(&last);
}

}  // namespace docimage
