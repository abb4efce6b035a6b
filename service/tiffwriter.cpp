/*
 * Turns raw scanner rows into a complete TIFF image in memory and then writes it out in one go.
 * SaveImage checks the arguments against the data, works out pixel width and output row length for
 * the source kind, and converts row by row: swapping sample bytes, reducing to 8 bits or
 * interleaving planes. TiffBytes then puts the header in front of the finished rows. The reduction
 * reads big-endian samples, so rows that are to be reduced must not be swapped first.
 */
#include "service/tiffwriter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace vz::svc {
namespace {

// Holds the 12 directory entries (bytes 10 to 153), the resolutions at 160 and 168 and the RGB bit
// depths at 224; the pixels follow directly.
constexpr uint32_t kHeaderBytes = 256;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

struct WrittenKind {
  uint32_t bits, samples, photometric;
};

// SaveImage passes its kinds 4 and 5 on as 0 and 2, so the default case serves the 1-bit kind 6.
WrittenKind Describe(int written) {
  switch (written) {
    case 0: return {8, 1, 1};
    case 1: return {16, 1, 1};
    case 2: return {8, 3, 2};
    case 3: return {16, 3, 2};
    default: return {1, 1, 1};
  }
}

uint64_t RowBytes(int written, uint32_t width) {
  const WrittenKind k = Describe(written);
  // One-bit rows are padded to whole bytes: width 10 gives (10 + 7) / 8 = 2. A 16-bit RGB row of
  // width 100 takes 100 * 3 * 2 = 600 bytes.
  return k.bits == 1 ? (uint64_t(width) + 7) / 8 : uint64_t(width) * k.samples * (k.bits / 8);
}

}  // namespace

void CImageWriter::SwapSampleBytes(std::span<uint8_t> line) {
  for (size_t i = 0; i + 1 < line.size(); i += 2) std::swap(line[i], line[i + 1]);
}

void CImageWriter::ReduceTo8Bit(std::span<const uint8_t> in, std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size() && 2 * i + 1 < in.size(); ++i) {
    // Keeps the top 10 bits of the big-endian sample and scales them to 0..255, rounding down:
    // bytes 80 00 give 512, then 512 * 255 / 1023 = 127; FF C0 gives 1023 and so 255.
    const uint32_t v10 = uint32_t(in[2 * i]) * 4 + in[2 * i + 1] / 64;
    out[i] = uint8_t(v10 * 255 / 1023);
  }
}

// Sample i of plane p lands at index 3 * i + p, so R0 R1 G0 G1 B0 B1 becomes R0 G0 B0 R1 G1 B1.
// The caller must pass spans large enough for `count` samples of each plane.
void CImageWriter::PlanarToChunky(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t count,
                                  uint32_t sampleBytes, uint32_t planeBytes) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t p = 0; p < 3; ++p)
      std::memcpy(&out[(3 * size_t(i) + p) * sampleBytes], &in[p * size_t(planeBytes) + size_t(i) * sampleBytes],
                  sampleBytes);
}

std::vector<uint8_t> CImageWriter::TiffBytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t rows,
                                             uint32_t resolution, int written) {
  const WrittenKind k = Describe(written);
  const uint64_t bytes = RowBytes(written, width) * rows;
  std::vector<uint8_t> f(kHeaderBytes + bytes, 0);
  uint8_t* h = f.data();
  h[0] = 'I';
  h[1] = 'I';
  Put16(h + 2, 42);
  Put32(h + 4, 8);
  Put16(h + 8, 12);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const bool rgb = k.samples == 3;
  // TIFF requires ascending tags. A value longer than four bytes lies elsewhere in the header and
  // its entry holds the offset: 224 for the three RGB bit depths, 160 and 168 for the resolution
  // fractions.
  const Entry entries[12] = {
      {254, 4, 1, 0},
      {256, 4, 1, width},
      {257, 4, 1, rows},
      {258, 3, rgb ? 3u : 1u, rgb ? 224u : k.bits},
      {259, 3, 1, 1},
      {262, 3, 1, k.photometric},
      {273, 4, 1, kHeaderBytes},
      {277, 3, 1, k.samples},
      {279, 4, 1, uint32_t(bytes)},
      {282, 5, 1, 160},
      {283, 5, 1, 168},
      {296, 3, 1, 2},
  };
  for (int e = 0; e < 12; ++e) {
    uint8_t* p = h + 10 + 12 * e;
    Put16(p, entries[e].tag);
    Put16(p + 2, entries[e].type);
    Put32(p + 4, entries[e].count);
    // A SHORT value sits in the first two bytes of the value field.
    if (entries[e].type == 3 && entries[e].count == 1)
      Put16(p + 8, entries[e].value);
    else
      Put32(p + 8, entries[e].value);
  }
  // A next-directory offset of 0 ends the chain, as the file holds one image.
  Put32(h + 154, 0);
  Put32(h + 160, resolution);
  Put32(h + 164, 1);
  Put32(h + 168, resolution);
  Put32(h + 172, 1);
  if (rgb)
    for (int i = 0; i < 3; ++i) Put16(h + 224 + 2 * i, k.bits);
  // Missing pixel data stays zero from the vector's initial fill; surplus data is cut off.
  std::memcpy(f.data() + kHeaderBytes, pixels.data(), std::min<size_t>(pixels.size(), size_t(bytes)));
  return f;
}

int CImageWriter::SaveImage(const std::string& path, std::span<const uint8_t> data, uint32_t rows, uint32_t pixels,
                            uint32_t rowLength, uint32_t resolution, int kind) {
  if (kind < 0 || kind > 6 || rows == 0 || rowLength == 0) return -1;
  // The product is formed in 64 bits, because a wrapped 32-bit product could pass this test with
  // too little data.
  if (uint64_t(rows) * rowLength > data.size()) return -1;
  uint32_t width = 0, outRow = 0;
  int written = kind;
  switch (ImageKind(kind)) {
    case ImageKind::Grey8: width = rowLength, outRow = rowLength; break;
    case ImageKind::Grey16: width = rowLength / 2, outRow = 2 * width; break;
    case ImageKind::Rgb8: width = rowLength / 3, outRow = 3 * width; break;
    case ImageKind::Rgb16: width = rowLength / 6, outRow = 6 * width; break;
    case ImageKind::Grey16To8: width = rowLength / 2, outRow = width, written = 0; break;
    case ImageKind::Rgb16To8: width = rowLength / 6, outRow = 3 * width, written = 2; break;
    case ImageKind::BiLevel:
      width = pixels, outRow = (pixels + 7) / 8;
      if (outRow > rowLength) return -1;
      break;
  }
  // A row shorter than one pixel ends here, for example 5 bytes of 16-bit RGB: 5 / 6 = 0.
  if (width == 0) return -1;
  std::vector<uint8_t> out, line, reduced;
  try {
    out.resize(size_t(outRow) * rows);
    line.resize(rowLength);
    reduced.resize(rowLength / 2);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    // The row is copied because the byte swap works in place and the source is read-only.
    std::memcpy(line.data(), data.data() + size_t(r) * rowLength, rowLength);
    uint8_t* to = out.data() + size_t(r) * outRow;
    switch (ImageKind(kind)) {
      case ImageKind::Grey8:
      case ImageKind::BiLevel: std::memcpy(to, line.data(), outRow); break;
      case ImageKind::Grey16:
        SwapSampleBytes(line);
        std::memcpy(to, line.data(), outRow);
        break;
      case ImageKind::Rgb8: PlanarToChunky(line, {to, outRow}, width, 1, rowLength / 3); break;
      case ImageKind::Rgb16:
        SwapSampleBytes(line);
        PlanarToChunky(line, {to, outRow}, width, 2, rowLength / 3);
        break;
      case ImageKind::Grey16To8: ReduceTo8Bit(line, {to, outRow}); break;
      case ImageKind::Rgb16To8:
        // Reducing halves each plane: a 600-byte row becomes 300 bytes with planes of 100, hence
        // rowLength / 6 below.
        ReduceTo8Bit(line, reduced);
        PlanarToChunky(reduced, {to, outRow}, width, 1, rowLength / 6);
        break;
    }
  }
  std::vector<uint8_t> file;
  try {
    file = TiffBytes(out, width, rows, resolution, written);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return -1;
  if (std::fwrite(file.data(), 1, file.size(), f.get()) != file.size()) return -1;
  // Closing flushes buffered data and can still fail, so its result counts; release() keeps the
  // deleter from closing the file twice.
  return std::fclose(f.release()) == 0 ? 0 : -1;
}

int DumpTiffToTemp(const std::string& folder, std::span<const uint8_t> data, uint32_t rows, uint32_t pixels,
                   uint32_t rowLength, uint32_t resolution, int kind, const std::string& name) {
  return CImageWriter::SaveImage(folder + name, data, rows, pixels, rowLength, resolution, kind);
}

}  // namespace vz::svc
