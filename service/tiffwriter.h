// The tool's image writer: raw scanner lines (8- or 16-bit samples,
// big-endian, colour as planes, front and back side in one line) turned into
// an uncompressed little-endian TIFF file with a fixed 256-byte header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz::svc {

// Source kinds: 0 8-bit grey, 1 16-bit grey, 2 8-bit RGB planes, 3 16-bit
// RGB planes, 4 16-bit grey reduced to 8 bits, 5 16-bit RGB planes reduced
// to 8 bits, 6 1-bit rows.
enum class ImageKind : int { Grey8 = 0, Grey16 = 1, Rgb8 = 2, Rgb16 = 3, Grey16To8 = 4, Rgb16To8 = 5, BiLevel = 6 };

class CImageWriter {
 public:
  // Converts `rows` source rows of `rowLength` bytes and writes the file.
  // 0, or -1 when the arguments do not describe the data, memory runs out
  // or the file cannot be written.
  static int SaveImage(const std::string& path, std::span<const uint8_t> data, uint32_t rows, uint32_t pixels,
                       uint32_t rowLength, uint32_t resolution, int kind);
  // The TIFF bytes of converted pixel rows; `written` is 0, 1, 2, 3 or 6.
  static std::vector<uint8_t> TiffBytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t rows,
                                        uint32_t resolution, int written);
  static void SwapSampleBytes(std::span<uint8_t> line);
  static void ReduceTo8Bit(std::span<const uint8_t> in, std::span<uint8_t> out);
  // Interleaves three planes of `count` samples of `sampleBytes` each.
  static void PlanarToChunky(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t count, uint32_t sampleBytes,
                             uint32_t planeBytes);
};

// Writes into the folder `folder` (ending in a separator) as `name`.
int DumpTiffToTemp(const std::string& folder, std::span<const uint8_t> data, uint32_t rows, uint32_t pixels,
                   uint32_t rowLength, uint32_t resolution, int kind, const std::string& name);

}  // namespace vz::svc
