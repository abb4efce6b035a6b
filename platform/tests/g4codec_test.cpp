/*
 * Checks the G4 encoder and decoder and the serialised form of run lines. A page stored both as a
 * bitmap and as G4 data ties the codec to another encoder's output, in both directions. Small
 * drawn shapes then go from raster to runs to G4 and back, which covers edge cases the page may
 * not have. The last tests feed damaged, cut or mismatched input and look for the exact status,
 * along with the lines that were still decoded.
 */
#include "platform/imaging/g4codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vz::imaging {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so the tests check sizes
// before they compare content.
std::vector<std::uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(VZ_PLATFORM_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Pbm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bits;
};

// Reads a binary PBM whose header is exactly two lines, the mark and the size. "P4", a newline,
// "2600 48" and a newline make 11 bytes, and the raster starts at byte 11. If the size cannot be
// read, width and height stay 0.
Pbm ReadPbm(const std::string& name) {
  const auto bytes = ReadFile(name);
  Pbm pbm;
  // At most 32 bytes are taken, enough for such a header. The copy also gives sscanf the
  // terminating zero that the file data lacks.
  std::string header(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
  std::size_t headerLen = 0;
  int newlines = 0;
  while (headerLen < header.size() && newlines < 2)
    if (header[headerLen++] == '\n') ++newlines;
  sscanf(header.c_str(), "P4 %d %d", &pbm.width, &pbm.height);
  pbm.bits.assign(bytes.begin() + std::ptrdiff_t(headerLen), bytes.end());
  return pbm;
}

TEST(G4Codec, DecodesAPageCodedByAnotherEncoderToItsSourceRaster) {
  const Pbm page = ReadPbm("g4page.pbm");
  ASSERT_EQ(page.width, 2600);
  ASSERT_EQ(page.bits.size(), std::size_t(325 * 48));
  const auto g4 = ReadFile("g4page.g4");
  ASSERT_FALSE(g4.empty());

  // The decoder is told only the width; the 48 lines have to come out of the data itself.
  const G4Result decoded = DecodeG4(g4, page.width);
  EXPECT_EQ(decoded.status, G4Status::Ok);
  ASSERT_EQ(decoded.image.lines.size(), 48u);
  EXPECT_EQ(RasterFromRuns(decoded.image), page.bits);
}

TEST(G4Codec, EncoderMakesTheStandardCodingOfThePage) {
  const Pbm page = ReadPbm("g4page.pbm");
  const auto reference = ReadFile("g4page.g4");
  const auto encoded = EncodeG4(RunsFromRaster(page.bits, page.width, page.height, 325));
  // Mode choice in G4 is fixed by the standard, so the codes match bit for
  // bit; the other encoder may pad differently after the end-of-block mark.
  ASSERT_GE(encoded.size(), reference.size() - 1);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end() - 1, encoded.begin()));
}

TEST(G4Codec, RoundTripsEdgeShapes) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::string> rows;  // '#' black
  };
  const std::vector<Case> cases = {
      {"all white", 17, {".................", "................."}},
      {"all black", 9, {"#########", "#########", "#########"}},
      {"black at both edges", 8, {"#......#", "##....##", "#......#"}},
      {"single pixels moving", 12, {"#...........", ".#..........", "....#.......", "...........#"}},
      {"pass over a short black run", 10, {"..##......", "..........", "......###."}},
      {"checkerboard", 6, {"#.#.#.", ".#.#.#", "#.#.#."}},
      {"one pixel wide", 1, {"#", ".", "#", "#"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunImage image;
    image.width = c.width;
    // Rounded up to whole bytes: 17 pixels give (17 + 7) / 8 = 3 bytes. The unused low bits of the
    // last byte stay 0 and must come back as 0, since whole bytes are compared.
    const std::size_t stride = (std::size_t(c.width) + 7) / 8;
    std::vector<std::uint8_t> raster(stride * c.rows.size(), 0);
    for (std::size_t y = 0; y < c.rows.size(); ++y)
      for (int x = 0; x < c.width; ++x)
        if (c.rows[y][std::size_t(x)] == '#') raster[y * stride + std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
    const RunImage runs = RunsFromRaster(raster, c.width, int(c.rows.size()), stride);
    const G4Result back = DecodeG4(EncodeG4(runs), c.width);
    EXPECT_EQ(back.status, G4Status::Ok);
    EXPECT_EQ(RasterFromRuns(back.image), raster);
  }
}

TEST(G4Codec, ReportsDamagedStreams) {
  const Pbm page = ReadPbm("g4page.pbm");
  const auto g4 = ReadFile("g4page.g4");

  // Cut in the middle: the lines before the cut survive.
  const G4Result cut = DecodeG4(std::span(g4).first(150), page.width);
  EXPECT_EQ(cut.status, G4Status::EndOfData);
  EXPECT_GT(cut.image.lines.size(), 0u);
  EXPECT_LT(cut.image.lines.size(), 48u);

  // Seven zero bits start no valid mode code except an EOL.
  const std::vector<std::uint8_t> zeros = {0x80, 0x00, 0xFF};
  // The leading 1 bit is a complete white line in vertical mode, so the 15 zero bits are met at
  // the start of the second line.
  EXPECT_EQ(DecodeG4(zeros, 100).status, G4Status::BadCode);

  // Runs that reach past the line end (a page coded wider than told).
  RunImage wide;
  wide.width = 20;
  // Runs of 15 and 5 fill a line of 20. Decoded as 10 pixels wide, the first run alone already
  // passes the end.
  wide.lines = {{15, 5}};
  EXPECT_EQ(DecodeG4(EncodeG4(wide), 10).status, G4Status::BadLine);

  // The line limit stops early without an error.
  const G4Result limited = DecodeG4(g4, page.width, 10);
  EXPECT_EQ(limited.status, G4Status::Ok);
  EXPECT_EQ(limited.image.lines.size(), 10u);
}

TEST(RunLines, SerialisedLinesParseInPiecesOfAnySize) {
  RunImage image;
  image.width = 10;
  // The runs of each line add up to the width of 10. The leading 0 in the second line is an empty
  // run, which lets the line start with the other colour.
  image.lines = {{10}, {0, 3, 7}, {2, 2, 2, 2, 2}};
  const auto bytes = SerialiseRuns(image);

  std::vector<RunLine> got;
  std::vector<std::uint8_t> pending;
  bool bad = false;
  for (std::uint8_t b : bytes) {  // one byte at a time
    pending.push_back(b);
    // Complete lines are appended to got and the number of bytes they took is returned. The caller
    // drops those bytes and keeps the rest, so a half-received line waits in pending for its next
    // byte.
    const std::size_t used = ParseRunLines(pending, 10, got, bad);
    ASSERT_FALSE(bad);
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
  }
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(got, image.lines);

  // Runs that do not add up to the width are refused.
  const std::vector<std::uint8_t> wrong = {2, 0, 3, 0, 3, 0};
  got.clear();
  // The values are 16-bit with the low byte first: a count of 2, then runs of 3 and 3. Their sum
  // is 6, not 10, so the line is refused and nothing is added to got.
  ParseRunLines(wrong, 10, got, bad);
  EXPECT_TRUE(bad);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace vz::imaging
