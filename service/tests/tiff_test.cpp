// The TIFF writer: header bytes per image kind, the pixels read back by a
// small reader here, and the file accepted by libtiff's tiffinfo where it is
// installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "service/tiffwriter.h"

namespace vz::svc {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads n bytes, at most 4, lowest byte first: 2C 01 gives 0x012C = 300. The range is not checked,
// so at + n must lie within the file.
uint32_t Le(const std::vector<uint8_t>& f, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | f[at + i];
  return v;
}

// A reader for the files this writer makes: the first directory's entries
// by tag, and the strip.
struct Tiff {
  std::map<uint16_t, uint32_t> tags;  // value (or offset)
  std::vector<uint8_t> strip;
  // Offsets from the file are followed as they stand, so the caller asserts the file's size before
  // building this.
  explicit Tiff(const std::vector<uint8_t>& f) {
    EXPECT_EQ(Le(f, 0, 2), 0x4949u);
    EXPECT_EQ(Le(f, 2, 2), 42u);
    const uint32_t ifd = Le(f, 4, 4);
    const uint32_t n = Le(f, ifd, 2);
    for (uint32_t e = 0; e < n; ++e) {
      // A directory is a 2-byte entry count followed by 12-byte entries of tag, type, count and
      // value. With the directory at 8, the second entry starts at 8 + 2 + 12 = 22.
      const size_t at = ifd + 2 + 12 * e;
      const uint16_t type = uint16_t(Le(f, at + 2, 2));
      const uint32_t count = Le(f, at + 4, 4);
      // Type 3 is a 16-bit value, and a single one fills just the first half of the value field.
      // Three of them do not fit in it, so the field then holds their offset.
      tags[uint16_t(Le(f, at, 2))] = type == 3 && count == 1 ? Le(f, at + 8, 2) : Le(f, at + 8, 4);
    }
    // Tag 273 is the strip's offset and 279 its length in bytes.
    strip.assign(f.begin() + tags[273], f.begin() + tags[273] + tags[279]);
  }
};

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("svc_tiff_" + std::to_string(::getpid()) + "_" + name)).string();
}

// An empty result means that tiffinfo is not installed, and the caller then skips these checks.
std::string TiffInfo(const std::string& path) {
  if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) return "";
  std::string out;
  FILE* p = popen(("tiffinfo " + path + " 2>&1").c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// The first three fields go into SaveImage, the rest is what the file must hold. The width is
// twice `pixels` for kinds 0 to 5 and equal to it for kind 6; rowBytes is width * samples * bits /
// 8, rounded up, so 20 one-bit pixels take 3 bytes.
struct KindCase {
  int kind;
  uint32_t rowLength, pixels;
  uint32_t width, bits, samples, photometric, rowBytes;
};

TEST(TiffWriter, EveryKindWritesItsHeaderAndPixels) {
  const KindCase cases[] = {
      {0, 12, 6, 12, 8, 1, 1, 12}, {1, 12, 3, 6, 16, 1, 1, 12}, {2, 12, 2, 4, 8, 3, 2, 12}, {3, 24, 2, 4, 16, 3, 2, 24},
      {4, 12, 3, 6, 8, 1, 1, 6},   {5, 24, 2, 4, 8, 3, 2, 12},  {6, 4, 20, 20, 1, 1, 1, 3},
  };
  const uint32_t rows = 3;
  for (const KindCase& c : cases) {
    std::vector<uint8_t> data(rows * c.rowLength);
    // The longest data here is 72 bytes and the step is odd, so no value occurs twice and a
    // misplaced byte shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
    const std::string path = TempPath("kind" + std::to_string(c.kind) + ".tif");
    ASSERT_EQ(CImageWriter::SaveImage(path, data, rows, c.pixels, c.rowLength, 300, c.kind), 0) << c.kind;
    const auto file = ReadFile(path);
    ASSERT_EQ(file.size(), 256u + rows * c.rowBytes) << c.kind;
    Tiff t(file);
    EXPECT_EQ(Le(file, 8, 2), 12u);
    EXPECT_EQ(t.tags[256], c.width) << c.kind;
    EXPECT_EQ(t.tags[257], rows);
    EXPECT_EQ(t.tags[259], 1u);
    EXPECT_EQ(t.tags[262], c.photometric) << c.kind;
    EXPECT_EQ(t.tags[277], c.samples) << c.kind;
    EXPECT_EQ(t.tags[279], rows * c.rowBytes) << c.kind;
    EXPECT_EQ(t.tags[296], 2u);
    // A TIFF rational is a numerator and a denominator: 300 / 1, in the unit of tag 296, where 2
    // means inch.
    EXPECT_EQ(Le(file, 160, 4), 300u);
    EXPECT_EQ(Le(file, 164, 4), 1u);
    if (c.samples == 3) {
      // Three 2-byte depths need 6 bytes, more than the entry's 4, so the tag points to a list at
      // 224.
      EXPECT_EQ(t.tags[258], 224u);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Le(file, 224 + 2 * i, 2), c.bits) << c.kind;
    } else {
      EXPECT_EQ(t.tags[258], c.bits) << c.kind;
    }
    // The first pixel of the second row, by kind.
    const uint8_t* src = data.data() + c.rowLength;
    // The second row reveals a wrong row stride in source or file, which the first row at offset 0
    // would hide.
    const uint8_t* px = t.strip.data() + c.rowBytes;
    switch (c.kind) {
      case 0: EXPECT_EQ(px[0], src[0]); break;
      // Source samples have the high byte first and the file the low byte first, so the writer has
      // to swap them.
      case 1: EXPECT_EQ(Le(t.strip, c.rowBytes, 2), uint32_t(src[0] << 8 | src[1])); break;
      // The 12 source bytes are six 2-byte planes, front and back in turn for each colour, so the
      // front's red, green and blue start at 0, 4 and 8.
      case 2:
        EXPECT_EQ(px[0], src[0]);
        EXPECT_EQ(px[1], src[4]);
        EXPECT_EQ(px[2], src[8]);
        break;
      case 3:
        EXPECT_EQ(Le(t.strip, c.rowBytes + 2, 2), uint32_t(src[8] << 8 | src[9]));  // green of pixel 0
        break;
      // Ten bits are kept and scaled to eight: 0x80 0x40 gives 128 * 4 + 1 = 513, and 513 * 255 /
      // 1023 = 127.
      case 4: EXPECT_EQ(px[1], uint8_t((src[2] * 4 + src[3] / 64) * 255 / 1023)); break;
      // Planes are 4 bytes long here, so front blue, the fifth plane, starts at 16.
      case 5: EXPECT_EQ(px[2], uint8_t((src[16] * 4 + src[17] / 64) * 255 / 1023)); break;
      case 6: EXPECT_EQ(px[2], src[2]); break;
    }
    const std::string info = TiffInfo(path);
    if (!info.empty()) {
      EXPECT_NE(info.find("Image Width: " + std::to_string(c.width) + " Image Length: 3"), std::string::npos) << info;
      EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits)), std::string::npos) << info;
      EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    }
    std::filesystem::remove(path);
  }
}

TEST(TiffWriter, RegistScanRowsAndBadArguments) {
  // 3024-pixel bi-level rows: 378 bytes each from rows 380 bytes apart.
  std::vector<uint8_t> data(2 * 380, 0xA5);
  const std::string path = TempPath("bilevel.tif");
  ASSERT_EQ(CImageWriter::SaveImage(path, data, 2, 3024, 380, 300, 6), 0);
  EXPECT_EQ(ReadFile(path).size(), 256u + 2 * 378);
  EXPECT_EQ(CImageWriter::SaveImage(path, data, 3, 3024, 380, 300, 6), -1);  // more rows than data
  // 4000 bi-level pixels need 500 bytes, but a row has 380.
  EXPECT_EQ(CImageWriter::SaveImage(path, data, 2, 4000, 380, 300, 6), -1);  // pixels beyond the row
  EXPECT_EQ(CImageWriter::SaveImage(path, data, 2, 3024, 380, 300, 7), -1);
  std::filesystem::remove(path);
  // A file that cannot be created is a failure.
  EXPECT_EQ(CImageWriter::SaveImage("/nonexistent-folder/x.tif", data, 2, 3024, 380, 300, 6), -1);
}

}  // namespace
}  // namespace vz::svc
