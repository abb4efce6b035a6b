// The TIFF pages and the PNG contact sheet as real readers see them:
// libtiff and libpng read every file back; pixels, size, resolution and
// photometric interpretation must be what was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <png.h>
#include <random>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "isis/tagnumbers.h"
#include "sdklib/sdkscantags.h"
#include "tools/contactsheet.h"
#include "tools/pngwriter.h"
#include "tools/sidepage.h"
#include "tools/tiffwriter.h"

namespace {

namespace fs = std::filesystem;
using vzimg::PixelKind;
using vzimg::TiffWriter;

// This run's folder, removed when the program ends.
struct RunFolder {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("vzimg-test-" + std::to_string(::getpid()));
  RunFolder() { fs::create_directories(dir); }
  ~RunFolder() {
    // With an error code remove_all reports a failure there instead of throwing, which must not
    // happen in a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

fs::path TempFile(const std::string& name) {
  // Being static, the folder is made at the first call and shared by all tests, so file names must
  // differ wherever a test still needs an earlier file.
  static RunFolder folder;
  return folder.dir / name;
}

// A page with flat runs, long runs past 128 bytes, short repeats and noise,
// so that PackBits writes every kind of packet; rows are padded to `stride`.
struct Page {
  vzimg::PageFormat format;
  size_t stride = 0;
  std::vector<uint8_t> data;
};

// The same arguments give the same page on every run, because the generator starts from `seed`.
// Both resolutions get denominator 1, which ExpectPage relies on.
Page MakePage(PixelKind kind, uint32_t width, uint32_t height, uint32_t dpiX, uint32_t dpiY, uint32_t seed) {
  Page p;
  p.format = {width, height, kind, {dpiX, 1}, {dpiY, 1}};
  const size_t rowBytes = vzimg::RowBytes(kind, width);
  // Rounds up to 4 and adds 4 more, so there are at least 4 bytes of padding: 1001 grey bytes give
  // 1004 + 4 = 1008.
  p.stride = (rowBytes + 3) / 4 * 4 + 4;  // padding the writer must skip
  // Padding keeps the value 0xEE, so a writer that took it for pixels would fail the comparison
  // with the rows read back.
  p.data.assign(p.stride * height, 0xEE);
  std::mt19937 random(seed);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = p.data.data() + y * p.stride;
    for (size_t x = 0; x < rowBytes; ++x) {
      // Splits the row into quarters numbered 0 to 3. A row of one byte has only quarter 0.
      const size_t part = x * 4 / rowBytes;
      row[x] = part == 0   ? static_cast<uint8_t>(y)                 // one long run per row
               : part == 1 ? static_cast<uint8_t>(random())          // noise
               : part == 2 ? static_cast<uint8_t>((x / 2) * 37 + y)  // pairs
                           : 0xFF;
    }
  }
  return p;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Checks the current directory of `tif` against the page written.
void ExpectPage(TIFF* tif, const Page& page, uint16_t compression) {
  uint32_t width = 0, height = 0;
  // Photometric starts at 99 because 0 is a real value, PHOTOMETRIC_MINISWHITE, and could not be
  // told from a field that was never filled.
  uint16_t bits = 0, samples = 0, photometric = 99, unit = 0, stored = 0, planar = 0;
  float xres = 0, yres = 0;
  // A failed ASSERT leaves only ExpectPage; the calling test goes on after it.
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COMPRESSION, &stored));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar));
  EXPECT_EQ(width, page.format.width);
  EXPECT_EQ(height, page.format.height);
  const PixelKind kind = page.format.kind;
  EXPECT_EQ(bits, kind == PixelKind::Bilevel ? 1 : 8);
  EXPECT_EQ(samples, kind == PixelKind::Rgb24 ? 3 : 1);
  EXPECT_EQ(photometric, kind == PixelKind::Bilevel ? PHOTOMETRIC_MINISWHITE
                         : kind == PixelKind::Grey8 ? PHOTOMETRIC_MINISBLACK
                                                    : PHOTOMETRIC_RGB);
  // Comparing with the numerator alone works because MakePage sets the denominator to 1.
  EXPECT_FLOAT_EQ(xres, static_cast<float>(page.format.xResolution.numerator));
  EXPECT_FLOAT_EQ(yres, static_cast<float>(page.format.yResolution.numerator));
  EXPECT_EQ(unit, RESUNIT_INCH);
  EXPECT_EQ(stored, compression);
  EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  const size_t rowBytes = vzimg::RowBytes(kind, page.format.width);
  // Checked before reading, since TIFFReadScanline fills a whole scanline and `row` has room for
  // exactly rowBytes.
  ASSERT_EQ(static_cast<size_t>(TIFFScanlineSize(tif)), rowBytes);
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1) << "row " << y;
    // The written page is stepped by its stride and the row read back is packed, so only the pixel
    // bytes are compared.
    ASSERT_EQ(0, std::memcmp(row.data(), page.data.data() + y * page.stride, rowBytes)) << "row " << y;
  }
}

struct PageCase {
  const char* name;
  PixelKind kind;
  uint32_t width, height;
  TiffWriter::Compression compression;
};

TEST(TiffWriter, EveryKindReadsBackPixelExact) {
  // Widths that leave a partial byte or an odd row; heights over several strips.
  const PageCase cases[] = {
      {"bilevel", PixelKind::Bilevel, 3001, 400, TiffWriter::Compression::None},
      {"bilevel packbits", PixelKind::Bilevel, 3001, 400, TiffWriter::Compression::PackBits},
      {"grey", PixelKind::Grey8, 1001, 150, TiffWriter::Compression::None},
      {"grey packbits", PixelKind::Grey8, 1001, 150, TiffWriter::Compression::PackBits},
      {"rgb", PixelKind::Rgb24, 333, 120, TiffWriter::Compression::None},
      {"rgb packbits", PixelKind::Rgb24, 333, 120, TiffWriter::Compression::PackBits},
      {"one pixel", PixelKind::Grey8, 1, 1, TiffWriter::Compression::PackBits},
  };
  // Each case gets its own seed, and with it its own noise and its own file name.
  uint32_t seed = 1;
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The two resolutions differ, so that swapped X and Y values would show.
    const Page page = MakePage(c.kind, c.width, c.height, 300, 200, seed++);
    // The seed has already moved on here, so the first page, made with seed 1, goes to page-2.tif.
    const fs::path path = TempFile(std::string("page-") + std::to_string(seed) + ".tif");
    TiffWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), c.compression));
    ASSERT_TRUE(writer.AddPage(page.format, page.data, page.stride)) << writer.Error();
    // The writer must be closed before libtiff opens the file, or the last bytes may still sit in
    // the stream's buffer.
    ASSERT_TRUE(writer.Close()) << writer.Error();
    TiffPtr tif(TIFFOpen(path.string().c_str(), "r"));
    ASSERT_TRUE(tif);
    ExpectPage(tif.get(), page,
               c.compression == TiffWriter::Compression::PackBits ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
    EXPECT_EQ(TIFFNumberOfDirectories(tif.get()), 1);
  }
}

TEST(TiffWriter, MultiPageFileKeepsEveryPageInOrder) {
  // The pages differ in kind, size and resolution, so a directory that was lost, repeated or out
  // of order can't pass for its neighbour.
  const std::vector<Page> pages = {MakePage(PixelKind::Grey8, 640, 90, 300, 300, 7),
                                   MakePage(PixelKind::Bilevel, 641, 91, 200, 100, 8),
                                   MakePage(PixelKind::Rgb24, 97, 300, 240, 240, 9)};
  const fs::path path = TempFile("multi.tif");
  TiffWriter writer;
  ASSERT_TRUE(writer.Open(path.string(), TiffWriter::Compression::PackBits));
  for (const Page& p : pages) ASSERT_TRUE(writer.AddPage(p.format, p.data, p.stride)) << writer.Error();
  ASSERT_TRUE(writer.Close());
  TiffPtr tif(TIFFOpen(path.string().c_str(), "r"));
  ASSERT_TRUE(tif);
  // Counting follows the chain of directory links from the header, so a broken link already shows
  // here.
  ASSERT_EQ(TIFFNumberOfDirectories(tif.get()), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    // Makes directory i the current one, which is the one ExpectPage reads its fields and rows
    // from.
    ASSERT_TRUE(TIFFSetDirectory(tif.get(), static_cast<uint16_t>(i)));
    ExpectPage(tif.get(), pages[i], COMPRESSION_PACKBITS);
  }
}

TEST(TiffWriter, RefusesWhatItCannotWriteSoundly) {
  // Ten grey bytes per row give a stride of (10 + 3) / 4 * 4 + 4 = 16, so the four rows hold 64
  // bytes.
  const Page good = MakePage(PixelKind::Grey8, 10, 4, 300, 300, 3);
  const vzimg::PageFormat zeroWidth{0, 4, PixelKind::Grey8, {300, 1}, {300, 1}};
  const vzimg::PageFormat zeroDenominator{10, 4, PixelKind::Grey8, {300, 0}, {300, 1}};
  // A row takes 0x10000 * 3 = 0x30000 bytes, and 0x10000 such rows make about 12.9 GB. The stride
  // in its case is exactly one row, so the stride check passes and the size check has to refuse
  // it, ahead of the check for too little data.
  const vzimg::PageFormat huge{0x10000, 0x10000, PixelKind::Rgb24, {300, 1}, {300, 1}};
  // Each case breaks one rule of AddPage. "A row short" offers 3 * 16 + 9 = 57 bytes where 58 are
  // needed, so it misses the limit by a single byte.
  struct Bad {
    const char* name;
    vzimg::PageFormat format;
    size_t stride, bytes;
  } cases[] = {
      {"no width", zeroWidth, good.stride, good.data.size()},
      {"stride below a row", good.format, 9, good.data.size()},
      {"a row short", good.format, good.stride, 3 * good.stride + 9},
      {"resolution over 0", zeroDenominator, good.stride, good.data.size()},
      {"over 4 GB", huge, 0x30000, good.data.size()},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure sticks to a writer until the next Open, so every case starts with a new one.
    TiffWriter writer;
    ASSERT_TRUE(writer.Open(TempFile("bad.tif").string()));
    EXPECT_FALSE(writer.AddPage(c.format, std::span(good.data).first(c.bytes), c.stride));
    EXPECT_FALSE(writer.Error().empty());
    // Close reports the earlier failure again, so a caller that looks only at its result still
    // learns of the refused page.
    EXPECT_FALSE(writer.Close());
  }
  // The last row needs only its own bytes, not a whole stride.
  TiffWriter exact;
  ASSERT_TRUE(exact.Open(TempFile("exact.tif").string()));
  // 3 * 16 + 10 = 58 bytes is the smallest amount AddPage takes for this page, one more than in
  // the refused case above.
  EXPECT_TRUE(exact.AddPage(good.format, std::span(good.data).first(3 * good.stride + 10), good.stride));
  EXPECT_TRUE(exact.Close());

  TiffWriter nowhere;
  // Nothing creates "x", so the folder below it does not exist and the file can't be made.
  EXPECT_FALSE(nowhere.Open((TempFile("x") / "no-such-folder" / "a.tif").string()));
  // AddPage after a failed Open must return false rather than use a file that isn't there.
  EXPECT_FALSE(nowhere.AddPage(good.format, good.data, good.stride));
  TiffWriter empty;
  ASSERT_TRUE(empty.Open(TempFile("empty.tif").string()));
  EXPECT_FALSE(empty.Close()) << "a file without pages is not a TIFF file";
}

// Unpacks with zlib itself, which also verifies the Adler-32 sum at the end of the stream.
// `expected` only sizes the buffer.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
  // The 16 spare bytes let a stream that yields slightly too much come back longer than the input,
  // and keep the buffer from being empty when nothing is expected.
  std::vector<uint8_t> out(expected + 16);
  // Goes in as the room available and comes back as the number of bytes unpacked.
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(PngWriter, RunLengthStreamInflatesToTheInput) {
  // The small inputs cover an empty block, a lone literal, a repeat too short for a match, and the
  // shortest match: four equal bytes are a literal and a match of 3.
  std::vector<std::vector<uint8_t>> inputs = {{}, {7}, {7, 7}, {7, 7, 7, 7}};
  // Runs around the longest match and every length-code boundary.
  for (size_t run : {3u, 10u, 11u, 18u, 130u, 131u, 257u, 258u, 259u, 600u}) {
    // The first byte of a run is a literal, so the match is one shorter: run 259 gives exactly one
    // match of 258, and run 600 gives 258, 258 and 83.
    std::vector<uint8_t> v{1, 2};
    v.insert(v.end(), run, 0xAB);
    v.push_back(200);  // a literal from the 9-bit half of the code
    inputs.push_back(v);
  }
  std::mt19937 random(5);
  std::vector<uint8_t> noise(5000);
  // With three possible values, equal neighbours are common, so literals and short matches
  // alternate at changing bit positions.
  for (auto& b : noise) b = static_cast<uint8_t>(random() % 3);  // short runs everywhere
  inputs.push_back(noise);
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    EXPECT_EQ(Inflate(vzimg::ZlibRunLength(in), in.size()), in);
  }
  // A plain page shrinks to a small fraction.
  const std::vector<uint8_t> white(100000, 0xFF);
  // The first byte is a literal and the other 99999 need 387 matches of 258 and one of 153. At 13
  // bits for a full match that makes about 640 bytes, well below the limit.
  EXPECT_LT(vzimg::ZlibRunLength(white).size(), 2000u);
}

// Reads a PNG as 8-bit RGB.
std::vector<uint8_t> ReadPngRgb(const fs::path& path, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and width and height keep the caller's values, which are 0 in
  // these tests.
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
  // Asking for RGB makes libpng expand grey to three equal samples, so one comparison serves both
  // kinds of file.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, which the index arithmetic of the callers
  // expects.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(PngWriter, GreyAndColourReadBackWithLibpng) {
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const uint32_t w = 37, h = 19;
    // Three bytes of padding per row make sure that WritePng steps by the stride and not by the
    // row length.
    const size_t stride = w * channels + 3;
    std::vector<uint8_t> px(stride * h);
    // Stretches of 100 equal bytes alternate with changing ones, so both matches and literals
    // occur. The period of 251 is no multiple of a row, which shifts the pattern from row to row.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 251 < 100 ? 0x80 : i * 7);
    const fs::path path = TempFile("p" + std::to_string(channels) + ".png");
    ASSERT_TRUE(vzimg::WritePng(path.string(), w, h, channels, px, stride));
    uint32_t rw = 0, rh = 0;
    const auto rgb = ReadPngRgb(path, rw, rh);
    // The size is asserted first because a failed read leaves 0 here and an empty `rgb`, which the
    // loops below would index.
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int s = 0; s < 3; ++s)
          ASSERT_EQ(rgb[(y * w + x) * 3 + s], px[y * stride + x * channels + (channels == 3 ? s : 0)]) << x << "," << y;
  }
  // A 4 by 4 grey picture needs 3 * 4 + 4 = 16 bytes, so 10 are too few.
  const std::vector<uint8_t> few(10);
  EXPECT_FALSE(vzimg::WritePng(TempFile("bad.png").string(), 4, 4, 1, few, 4));
  // Here 8 bytes would be enough for the single row, which leaves the two channels as the reason
  // for the refusal.
  EXPECT_FALSE(vzimg::WritePng(TempFile("bad.png").string(), 4, 1, 2, few, 8));
}

TEST(ContactSheet, ShowsEverySideInOrderWithItsTones) {
  // A black grey side, a white bilevel side (bits clear) and a red side.
  const uint32_t w = 400, h = 600;
  std::vector<uint8_t> black(w * h, 0);
  // One bit per pixel: 400 pixels take 50 bytes, with no unused bits at the end of a row.
  std::vector<uint8_t> white((w / 8) * h, 0x00);
  std::vector<uint8_t> red(w * 3 * h, 0);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  vzimg::ContactSheet sheet(100, 2);
  ASSERT_TRUE(sheet.Add({w, h, PixelKind::Grey8, black, w}));
  ASSERT_TRUE(sheet.Add({w, h, PixelKind::Bilevel, white, w / 8}));
  // Only the first 300 rows of `red` are used. At 100 pixels wide this side becomes 75 high,
  // against 150 for the other two, so the rows of the sheet differ in height.
  ASSERT_TRUE(sheet.Add({w, h / 2, PixelKind::Rgb24, red, w * 3}));
  // Ten bytes can't hold 400 by 600 pixels. The count after it shows that a refused side leaves no
  // empty place on the sheet.
  EXPECT_FALSE(sheet.Add({w, h, PixelKind::Grey8, std::span(black).first(10), w}));
  ASSERT_EQ(sheet.Count(), 3u);
  const fs::path path = TempFile("sheet.png");
  ASSERT_TRUE(sheet.WritePng(path.string()));
  uint32_t sw = 0, sh = 0;
  const auto rgb = ReadPngRgb(path, sw, sh);
  // Two columns of 100-pixel thumbnails, rows as high as their tallest side.
  EXPECT_EQ(sw, 8u + 2 * (100 + 8));
  // Gap 8, first row 150, gap 8, second row 75, gap 8: 249 pixels in all. The width is 8 + 2 * 108
  // = 224.
  EXPECT_EQ(sh, 8u + 150 + 8 + 75 + 8);
  ASSERT_FALSE(rgb.empty());
  auto at = [&](uint32_t x, uint32_t y, int s) { return rgb[(static_cast<size_t>(y) * sw + x) * 3 + s]; };
  // Samples are taken well inside each thumbnail, here its middle, so that blending at the edges
  // does not matter.
  EXPECT_EQ(at(8 + 50, 8 + 75, 1), 0);          // first: black
  EXPECT_EQ(at(8 + 108 + 50, 8 + 75, 1), 255);  // second: white
  // The second row starts at 8 + 150 + 8 = 166, and 30 pixels further down is still inside a side
  // 75 high.
  EXPECT_EQ(at(8 + 50, 8 + 158 + 30, 0), 255);  // third, next row: red
  EXPECT_EQ(at(8 + 50, 8 + 158 + 30, 1), 0);
  EXPECT_NE(at(2, 2, 1), 0);  // the gap is background, not page
  EXPECT_NE(at(2, 2, 1), 255);
}

// A side as the driver hands it over: tags and padded lines.
struct DeliveryCase {
  const char* name;
  int32_t samples, bits, photometric, planar;  // planar 0: tag not sent
  int32_t alignment;
  std::vector<uint8_t> data;
  PixelKind kind;
  std::vector<uint8_t> rows;  // what the writers get
};

TEST(SidePage, LinesBecomeRowsInTheWritersForm) {
  // Two lines each: width 5 for grey and colour, 12 for line art; a line
  // alignment of 4 where the case pads.
  const DeliveryCase cases[] = {
      {"grey, black is zero",
       1,
       8,
       1,
       0,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       PixelKind::Grey8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"grey, padded lines",
       1,
       8,
       1,
       0,
       4,
       {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0},
       PixelKind::Grey8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"grey, white is zero, is turned",
       1,
       8,
       0,
       0,
       1,
       {0, 255, 3, 4, 5, 6, 7, 8, 9, 10},
       PixelKind::Grey8,
       {255, 0, 252, 251, 250, 249, 248, 247, 246, 245}},
      {"line art, set bits black",
       1,
       1,
       0,
       0,
       1,
       {0xF0, 0x10, 0x0F, 0xE0},
       PixelKind::Bilevel,
       {0xF0, 0x10, 0x0F, 0xE0}},
      {"line art, black is zero, is turned",
       1,
       1,
       1,
       0,
       1,
       {0xF0, 0x10, 0x0F, 0xE0},
       PixelKind::Bilevel,
       {0x0F, 0xEF, 0xF0, 0x1F}},
      {"colour chunky",
       3,
       8,
       2,
       1,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
       PixelKind::Rgb24,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    vzimg::SideTags tags;
    // Twelve bilevel pixels need 2 bytes with 4 bits unused; five grey pixels need 5 bytes and
    // five colour pixels 15.
    tags.longs = {{TAG_IMAGEWIDTH, c.bits == 1 ? 12 : 5},
                  {TAG_IMAGELENGTH, 2},
                  {TAG_SAMPLESPERPIXEL, c.samples},
                  {TAG_BITSPERSAMPLE, c.bits},
                  {TAG_PHOTOMETRICINTERPRETATION, c.photometric}};
    // Leaving the tag out tests the default as well: AssembleSide then takes the samples to be
    // chunky.
    if (c.planar != 0) tags.longs[TAG_PLANARCONFIGURATION] = c.planar;
    // Likewise, alignment 1 is not sent, as it is what AssembleSide assumes by itself.
    if (c.alignment != 1) tags.longs[sdk::tag::kLineAlignment] = c.alignment;
    tags.rationals[TAG_XRESOLUTION] = {300, 1};
    // 600/2 equals 300/1 but must come through as it is; the numerator checked below would be 300
    // if the fraction were reduced.
    tags.rationals[TAG_YRESOLUTION] = {600, 2};
    const auto side = vzimg::AssembleSide(tags, c.data);
    EXPECT_EQ(side.problem, "");
    EXPECT_EQ(side.format.kind, c.kind);
    EXPECT_EQ(side.format.height, 2u);
    EXPECT_EQ(side.format.yResolution.numerator, 600u);
    EXPECT_EQ(side.rows, c.rows);
  }
}

TEST(SidePage, ADeliveryThatDisagreesWithItsTagsIsNamed) {
  vzimg::SideTags tags;
  tags.longs = {{TAG_IMAGEWIDTH, 5},
                {TAG_IMAGELENGTH, 3},
                {TAG_SAMPLESPERPIXEL, 1},
                {TAG_BITSPERSAMPLE, 8},
                {TAG_PHOTOMETRICINTERPRETATION, 1}};
  // At 5 bytes a line, 10 bytes are two whole lines and 13 are two lines with 3 bytes over.
  const std::vector<uint8_t> twoLines(10, 7), twoAndABit(13, 7);
  // Fewer lines than the length: the lines there are are kept, the fault named.
  auto side = vzimg::AssembleSide(tags, twoLines);
  EXPECT_EQ(side.problem, "2 lines delivered for an image length of 3");
  EXPECT_EQ(side.format.height, 2u);
  EXPECT_EQ(side.rows.size(), 10u);
  tags.longs[TAG_SAMPLESPERPIXEL] = 3;
  tags.longs[TAG_PLANARCONFIGURATION] = 2;
  // 45 bytes are exactly three lines of 15, so the amount of data fits and only the planar tag can
  // be the cause.
  EXPECT_EQ(vzimg::AssembleSide(tags, std::vector<uint8_t>(45)).problem, "colour planes apart");
  // The planar tag stays at 2 from here on, which does no harm: it is looked at only for three
  // samples.
  tags.longs[TAG_SAMPLESPERPIXEL] = 1;
  side = vzimg::AssembleSide(tags, twoAndABit);
  EXPECT_FALSE(side.problem.empty());
  // Descriptions nothing can be made of.
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{{TAG_IMAGEWIDTH, 0},
                                                                     {TAG_IMAGEWIDTH, -5},
                                                                     {TAG_IMAGELENGTH, -1},
                                                                     {TAG_BITSPERSAMPLE, 4},
                                                                     {TAG_SAMPLESPERPIXEL, 2},
                                                                     {TAG_COMPRESSION, 4}}) {
    SCOPED_TRACE(tag);
    // Each fault goes into a fresh copy of the tags, so the faults don't add up.
    vzimg::SideTags bad = tags;
    bad.longs[tag] = value;
    side = vzimg::AssembleSide(bad, twoLines);
    EXPECT_FALSE(side.problem.empty());
    // These are refused before any line is copied, unlike the short delivery above, which keeps
    // its rows.
    EXPECT_TRUE(side.rows.empty());
  }
}

}  // namespace
