// The image record through which the driver hands a page, or a region of
// it, to the outside image libraries, and the checked plane views that the
// libraries work on. A record crosses a DLL boundary: every field is checked
// before a pixel is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace docimage {

struct ImageRecord {
  void* image;          // first byte of the image (row 0, pixel 0)
  std::int32_t x_pos;   // left edge of the region of interest, pixels
  std::int32_t y_pos;   // top edge of the region of interest, lines
  std::int32_t width;   // region width in pixels
  std::int32_t height;  // region height in lines
  std::int32_t sync;    // bytes from one row of one plane to the next
  std::int32_t bpp;     // bits per sample: 1 or 8
  std::int32_t spp;     // samples per pixel: 1 or 3
  std::int32_t layout;  // kLayout* bits
};
static_assert(offsetof(ImageRecord, x_pos) == sizeof(void*));
static_assert(sizeof(ImageRecord) == sizeof(void*) + 8 * sizeof(std::int32_t));

// A colour line is three consecutive single-colour rows of `sync` bytes.
inline constexpr std::int32_t kLayoutPlanarRows = 1;
// The three planes hold the same grey data (a grey back written to all three
// planes): a filter may work on the first plane and copy it to the others.
inline constexpr std::int32_t kLayoutPlanesAlike = 2;

// One sample plane of a record's region. For 8-bit data `data` points at
// the region's first pixel and pixel x of row y is data[y * stride + x * step].
// For 1-bit data `data` points at byte 0 of the region's first row and the
// region starts at bit `x0` (most significant bit first; a set bit is dark).
struct PlaneView {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  int step = 1;
  int x0 = 0;

  std::uint8_t* Row(int y) const { return data + std::ptrdiff_t(y) * stride; }
};

struct RecordPlanes {
  int count = 0;       // 1 or 3
  int bpp = 8;         // 1 or 8
  bool alike = false;  // kLayoutPlanesAlike was set on a 3-plane record
  PlaneView plane[3];
};

// The planes of a record, or nothing when the record is not one that the
// libraries can work on safely: no image, an empty or negative region, a
// depth other than 1 or 8 bits grey or 8-bit colour, or a row too short to
// hold the region.
std::optional<RecordPlanes> PlanesOf(const ImageRecord& record);

// True when two records describe regions of the same size and format.
bool SameShape(const RecordPlanes& a, const RecordPlanes& b);

}  // namespace docimage
