/*
 * Turns a raw image record into per-plane pointers and strides, or nothing when its fields do not
 * fit together. PlanesOf validates before it derives any pointer; SameShape compares two such
 * results. The planes point into the record's image and own nothing.
 */
#include "platform/docimage/imagerecord.h"

namespace docimage {

namespace {
// Larger regions than this are taken for garbage, not for a page.
constexpr std::int64_t kMaxSide = 1 << 20;
}  // namespace

std::optional<RecordPlanes> PlanesOf(const ImageRecord& r) {
  if (!r.image || r.width <= 0 || r.height <= 0 || r.x_pos < 0 || r.y_pos < 0 || r.sync <= 0) return std::nullopt;
  if (r.width > kMaxSide || r.height > kMaxSide || r.x_pos > kMaxSide || r.y_pos > kMaxSide) return std::nullopt;
  const bool grey = r.spp == 1 && (r.bpp == 8 || r.bpp == 1);
  const bool colour = r.spp == 3 && r.bpp == 8;
  if (!grey && !colour) return std::nullopt;

  const bool planar = colour && (r.layout & kLayoutPlanarRows);
  const std::int64_t right = std::int64_t(r.x_pos) + r.width;
  std::int64_t rowBytes = 0;
  if (r.bpp == 1)
    rowBytes = (right + 7) / 8;
  else if (colour && !planar)
    rowBytes = right * 3;
  else
    rowBytes = right;
  // An interleaved region at x_pos 10, 100 pixels wide, needs 330 bytes per row. Only the row
  // length can be checked; the record does not say how many lines the image has.
  if (rowBytes > r.sync) return std::nullopt;

  const std::ptrdiff_t lineStride = planar ? std::ptrdiff_t(r.sync) * 3 : r.sync;
  auto* base = static_cast<std::uint8_t*>(r.image) + std::ptrdiff_t(r.y_pos) * lineStride;

  RecordPlanes out;
  out.bpp = r.bpp;
  out.count = r.spp;
  out.alike = colour && (r.layout & kLayoutPlanesAlike);
  for (int p = 0; p < out.count; ++p) {
    PlaneView& v = out.plane[p];
    v.width = r.width;
    v.height = r.height;
    v.stride = lineStride;
    if (r.bpp == 1) {
      v.data = base;
      // x_pos need not fall on a byte boundary, so it is kept as a bit offset instead of moving
      // data.
      v.x0 = r.x_pos;
    } else if (planar) {
      v.data = base + std::ptrdiff_t(p) * r.sync + r.x_pos;
    } else if (colour) {
      v.data = base + std::ptrdiff_t(r.x_pos) * 3 + p;
      v.step = 3;
    } else {
      v.data = base + r.x_pos;
    }
  }
  return out;
}

bool SameShape(const RecordPlanes& a, const RecordPlanes& b) {
  // Plane 0 stands for all, since PlanesOf gives every plane the same size and step.
  return a.count == b.count && a.bpp == b.bpp && a.plane[0].width == b.plane[0].width &&
         a.plane[0].height == b.plane[0].height && a.plane[0].step == b.plane[0].step;
}

}  // namespace docimage
