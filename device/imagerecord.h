// How a page image is handed between the reading code, the filters and the
// detectors: a view of rows of `sync` bytes per plane, plus an owning form for
// the pages the driver composes itself (the folio page).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace vzdev {

// Bytes of one plane line: whole bytes, then rounded up to a multiple of 4.
constexpr uint32_t PlaneLineSize(uint32_t width, uint32_t bpp) {
  return uint32_t(((uint64_t(width) * bpp + 7) / 8 + 3) / 4 * 4);
}

// A page line holds `spp` plane lines.
constexpr uint32_t PageLineSize(uint32_t width, uint32_t bpp, uint32_t spp) { return PlaneLineSize(width, bpp) * spp; }

// Non-owning. In 1-bit images a set bit is dark, most significant bit leftmost.
// `layout` 1: each line holds its `spp` planes one after the other.
struct ImageRecord {
  uint8_t* image = nullptr;
  int32_t x_pos = 0;
  int32_t y_pos = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t sync = 0;
  int32_t bpp = 0;
  int32_t spp = 0;
  int32_t layout = 0;

  uint64_t GetLineSize() const { return uint64_t(uint32_t(sync)) * uint32_t(spp); }
  uint64_t GetImageSize() const { return GetLineSize() * uint32_t(height); }
};

// The nine fields as stored in files: 32 bits each, the address written as 0.
inline constexpr size_t kImageRecordFileSize = 36;

// An image record that owns its pixels.
class OwnedImageRecord {
 public:
  OwnedImageRecord() = default;
  OwnedImageRecord(const OwnedImageRecord&) = delete;
  OwnedImageRecord& operator=(const OwnedImageRecord&) = delete;

  void Swap(OwnedImageRecord& o) noexcept {
    std::swap(rec_, o.rec_);
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
  }

  ImageRecord& record() { return rec_; }
  const ImageRecord& record() const { return rec_; }
  size_t capacity() const { return capacity_; }

  void Clear() {
    rec_ = ImageRecord{};
    capacity_ = 0;
  }
  // Releases the pixels; a record without pixels keeps its other fields.
  void Free() {
    if (!rec_.image) return;
    data_.reset();
    Clear();
  }
  // Empties the record but keeps its block for Reuse.
  void Hide() { rec_ = ImageRecord{}; }
  // A block of at least n bytes whose contents the caller overwrites: the
  // one kept when it is large enough (no fresh page-sized memory per page),
  // else a fresh one. False (and `image` null) when memory is short.
  bool Reuse(size_t n) {
    if (!data_ || capacity_ < n) return Allocate(n);
    rec_.image = data_.get();
    return true;
  }
  // Fresh, zeroed block of n bytes; the fields other than `image` are left to
  // the producer. False (and `image` null) when memory is short.
  bool Allocate(size_t n) {
    Free();
    data_.reset(new (std::nothrow) uint8_t[n == 0 ? 1 : n]());
    rec_.image = data_.get();
    capacity_ = data_ ? n : 0;
    return data_ != nullptr;
  }

 private:
  ImageRecord rec_;
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

}  // namespace vzdev
