/*
 * Turns a page image in memory into an uncompressed bitmap file. The image's sizes and depth are
 * checked first, then the header and any palette are built in memory, and only then is the file
 * opened, so a refused image leaves no file behind. Rows follow one at a time through a single
 * padded buffer, which is where colour order and plane layout are converted. A write that fails
 * midway returns false but leaves the partial file on disk.
 */
#include "device/bmpwriter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vz {
namespace {

// Shifting puts the low byte first, as the format requires, whatever the host's byte order.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WriteBitmapFile(const std::filesystem::path& file, const vzdev::ImageRecord& r) {
  if (!r.image || r.width <= 0 || r.height <= 0 || r.sync <= 0 || r.bpp <= 0 || r.spp <= 0) return false;
  // With layout set, each line holds spp separate colour runs of sync bytes; otherwise sync covers
  // the whole line.
  const int64_t imageBytes = int64_t{r.sync} * r.height * (r.layout ? r.spp : 1);
  if (imageBytes == 0) return false;
  const int bits = r.bpp * r.spp;
  if (bits != 1 && bits != 8 && bits != 24) return false;
  // Each source line must hold the pixels it claims.
  const int64_t neededPerLine = r.layout ? (int64_t{r.width} * r.bpp + 7) / 8 : (int64_t{r.width} * bits + 7) / 8;
  if (r.sync < neededPerLine) return false;

  const uint32_t paletteEntries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  // Bitmap rows are padded to 4 bytes: 101 pixels at 24 bits need 303 bytes and take 304.
  const uint32_t rowBytes = static_cast<uint32_t>(((int64_t{r.width} * bits + 31) / 32) * 4);
  // The 14-byte file header and 40-byte info header make 54; the palette moves the pixels to 62
  // for 1-bit and 1078 for 8-bit pages.
  const uint32_t pixelOffset = 54 + 4 * paletteEntries;
  const uint64_t pixelBytes = uint64_t{rowBytes} * static_cast<uint32_t>(r.height);
  // The format stores the file size in 32 bits, so a larger page is refused instead of wrapping.
  if (pixelOffset + pixelBytes > 0xFFFFFFFFull) return false;

  std::vector<uint8_t> header;
  header.reserve(pixelOffset);
  header.push_back('B');
  header.push_back('M');
  Put32(header, static_cast<uint32_t>(pixelOffset + pixelBytes));
  Put32(header, 0);
  Put32(header, pixelOffset);
  Put32(header, 40);
  Put32(header, static_cast<uint32_t>(r.width));
  // A positive height means rows are stored bottom-up, which is why the loop below starts at the
  // last line.
  Put32(header, static_cast<uint32_t>(r.height));
  Put16(header, 1);
  Put16(header, static_cast<uint32_t>(bits));
  Put32(header, 0);
  Put32(header, static_cast<uint32_t>(pixelBytes));
  Put32(header, 0);
  Put32(header, 0);
  Put32(header, paletteEntries);
  Put32(header, 0);
  if (bits == 1) {
    // Index 0 white, 1 black: a set bit is dark.
    for (uint8_t c : {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}) header.push_back(c);
  } else if (bits == 8) {
    // Equal blue, green and red for entry i let grey bytes be copied unchanged.
    for (uint32_t i = 0; i < 256; ++i) {
      header.push_back(static_cast<uint8_t>(i));
      header.push_back(static_cast<uint8_t>(i));
      header.push_back(static_cast<uint8_t>(i));
      header.push_back(0);
    }
  }

  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.string().c_str(), "wb"));
  if (!f) return false;
  if (std::fwrite(header.data(), 1, header.size(), f.get()) != header.size()) return false;

  std::vector<uint8_t> row(rowBytes, 0);
  const int64_t lineStride = int64_t{r.sync} * (r.layout ? r.spp : 1);
  for (int32_t y = r.height - 1; y >= 0; --y) {
    const uint8_t* line = r.image + lineStride * y;
    std::fill(row.begin(), row.end(), 0);
    if (bits != 24) {
      std::memcpy(row.data(), line, static_cast<size_t>((int64_t{r.width} * bits + 7) / 8));
    } else if (r.layout) {
      const uint8_t* red = line;
      const uint8_t* green = line + r.sync;
      const uint8_t* blue = line + 2 * int64_t{r.sync};
      for (int32_t x = 0; x < r.width; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
      }
    } else {
      // Source pixels are red first and bitmap pixels blue first, so the outer bytes swap.
      for (int32_t x = 0; x < r.width; ++x) {
        row[3 * x] = line[3 * x + 2];
        row[3 * x + 1] = line[3 * x + 1];
        row[3 * x + 2] = line[3 * x];
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), f.get()) != row.size()) return false;
  }
  // Buffered data may fail only when flushed, and the closer ignores the result of fclose, so the
  // error is caught here.
  return std::fflush(f.get()) == 0;
}

}  // namespace vz
