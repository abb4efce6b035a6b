// A small baseline TIFF writer for scanned sides: bilevel, 8-bit grey and
// 24-bit RGB, uncompressed or PackBits, one file with one or many pages.
// Pages are written as they come, so a multi-page file never holds more
// than one page in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vzimg {

enum class PixelKind {
  Bilevel,  // 1 bit, most significant bit leftmost, a set bit is black
  Grey8,    // 8 bits, 0 is black
  Rgb24,    // 3 × 8 bits per pixel, red first (chunky)
};

// Bytes of one unpadded row of `width` pixels.
size_t RowBytes(PixelKind kind, uint32_t width);

struct Rational {
  uint32_t numerator = 0, denominator = 1;
};

struct PageFormat {
  uint32_t width = 0, height = 0;
  PixelKind kind = PixelKind::Grey8;
  Rational xResolution{200, 1}, yResolution{200, 1};  // dots per inch
};

class TiffWriter {
 public:
  enum class Compression { None, PackBits };

  TiffWriter();
  ~TiffWriter();
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;

  // Creates (replaces) the file; false when it cannot be created.
  bool Open(const std::string& path, Compression compression = Compression::None);
  // Appends a page. Row y starts at data[y * stride]; stride may include
  // padding beyond RowBytes. False (and the file is left unfinished) on a
  // bad format, too little data, or a write error.
  bool AddPage(const PageFormat& format, std::span<const uint8_t> data, size_t stride);
  // Finishes the file; false when anything failed on the way.
  bool Close();
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const std::string& why);
  bool Write(const void* bytes, size_t size);
  bool WriteAt(uint64_t offset, const void* bytes, size_t size);

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> m_file;
  Compression m_compression = Compression::None;
  uint64_t m_size = 0;        // bytes written so far
  uint64_t m_nextLinkAt = 0;  // where the offset of the next IFD goes
  uint32_t m_pages = 0;
  bool m_failed = false;
  std::string m_error;
};

// PackBits of one row, appended to `out`.
void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>& out);

}  // namespace vzimg
