// Blank-side and sheet-width detection on generated sides with known truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "platform/docimage/blank.h"
#include "platform/docimage/width.h"
#include "synthpage.h"

namespace docimage {
namespace {

// Generated pages and sheet scans with known contents are wrapped in an ImageRecord and handed to
// JudgeBlank or FindSheetWidth, and the answer is compared with what was drawn. The blank tests
// take their sides from one table of drawing functions; the width tests start from a synthetic
// scan and may spoil its backing or sheet before measuring. Each record only points at pixels held
// by the test, so that buffer has to outlive the call. Random parts use fixed seeds, which keeps a
// failure repeatable. Both tests also pass unusable records and expect the answer "not blank" or
// "not found".
struct Side {
  const char* name;
  bool blank;
  int paper;
  double noise;
  std::function<void(synth::Canvas&, std::mt19937&)> draw;
};

// 200 dpi sides of 1400 x 1900 pixels (about 178 x 241 mm).
const std::vector<Side>& Sides() {
  // Built on the first call and kept for the whole run. Each row needs its drawing to agree with
  // its flag: specks and bleed-through put something on the paper and still count as blank, while
  // a single short line does not.
  static const std::vector<Side> sides = {
      {"clean paper", true, 240, 2, [](auto&, auto&) {}},
      {"paper noise", true, 232, 8, [](auto&, auto&) {}},
      {"dust specks", true, 238, 4, [](synth::Canvas& c, std::mt19937& r) { synth::DrawSpecks(c, r, 40, 2.5, 180); }},
      {"faint bleed-through", true, 236, 4,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 100, 100, 30, 40, 20, 18, false); }},
      {"tinted paper", true, 170, 5, [](auto&, auto&) {}},
      {"one short line", false, 238, 4,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 500, 900, 1, 6, 20, 180); }},
      {"a signature", false, 238, 4,
       [](synth::Canvas& c, std::mt19937&) { synth::DrawSignature(c, 700, 1300, 260, 2.5, 150); }},
      {"full text page", false, 238, 4,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 150, 150, 40, 50, 20, 200); }},
      {"a photo", false, 238, 4, [](synth::Canvas& c, std::mt19937& r) { synth::DrawPhoto(c, r, 300, 400, 500, 400); }},
      {"faint pencil line of text", false, 240, 3,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 300, 600, 1, 12, 20, 120); }},
  };
  return sides;
}

TEST(BlankSide, SidesAreJudgedByWhatIsOnThem) {
  const int w = 1400, h = 1900;
  for (const Side& s : Sides()) {
    synth::Canvas c(w, h);
    // Seeded afresh for each side, so adding or reordering rows in the table leaves the drawings
    // of the others unchanged.
    std::mt19937 rng(21);
    s.draw(c, rng);
    auto grey = c.Render(s.paper, 10, s.noise, 4);
    // The test region as the driver chooses it: the middle 80 %.
    ImageRecord r{grey.data(), w / 10, h / 10, 8 * w / 10 / 8 * 8, 8 * h / 10 / 8 * 8, w, 8, 1, 0};
    // The limit is a share: 20 of 1000, or 2 % of the region. For this canvas the region starts at
    // (140, 190) and measures 1120 x 1520, so a drawing that is meant to count must reach into it.
    const BlankVerdict v = JudgeBlank(r, 20, 128, 1000);
    EXPECT_EQ(v.blank, s.blank) << s.name << ": dark " << v.darkPixels << " mark " << v.markFound;
  }
}

TEST(BlankSide, DarkPixelsBeyondTheAllowedShareMakeASideNotBlank) {
  // A fine dark dither of 1 % covers the side with no mark of text size.
  const int w = 400, h = 400;
  std::vector<std::uint8_t> grey(std::size_t(w) * h, 240);
  // One pixel in every 10 x 10 cell gives 1600 dark pixels of 160000. The isolated dots form no
  // mark, so the verdicts below depend on the share alone: 5 of 1000 allows 800 and fails, 20 of
  // 1000 allows 3200 and passes.
  for (int y = 0; y < h; y += 10)
    for (int x = 0; x < w; x += 10) grey[std::size_t(y * w + x)] = 20;
  ImageRecord r{grey.data(), 0, 0, w, h, w, 8, 1, 0};
  EXPECT_FALSE(JudgeBlank(r, 5, 128, 1000).blank);  // 0.5 % allowed
  EXPECT_TRUE(JudgeBlank(r, 20, 128, 1000).blank);  // 2 % allowed
  EXPECT_TRUE(JudgeBlank(r, 2, 128, 100).blank);    // the same in percent
  EXPECT_FALSE(JudgeBlank(r, 0, 128, 1000).blank);  // nothing dark allowed
}

TEST(BlankSide, OneBitAndColourSidesAndHostileRecords) {
  const int w = 256, h = 256;
  // 1-bit: a few isolated dots are blank, a bar is not.
  std::vector<std::uint8_t> bits(std::size_t(w / 8) * h, 0);
  // Dot i lies in row 12 * i, byte i, at bit 0x10, which is x = 8 * i + 3. The dots therefore
  // never touch. A set bit is dark here, as the cleared buffer stands for white paper.
  for (int i = 0; i < 20; ++i) bits[std::size_t((i * 12) * (w / 8) + i)] = 0x10;
  ImageRecord r1{bits.data(), 0, 0, w, h, w / 8, 1, 1, 0};
  EXPECT_TRUE(JudgeBlank(r1, 20, 128, 1000).blank);
  // The bar covers x 32 to 95 in ten rows, 640 pixels. With the dots that is about 1 % of the
  // region, under the 2 % allowed, so it has to be recognised as a mark and not by its share.
  for (int y = 100; y < 110; ++y)
    for (int b = 4; b < 12; ++b) bits[std::size_t(y * (w / 8) + b)] = 0xFF;
  EXPECT_FALSE(JudgeBlank(r1, 20, 128, 1000).blank);

  // Planar colour: red text is dark in its green and blue planes only.
  std::vector<std::uint8_t> rgb(std::size_t(w) * 3 * h, 240);
  for (int y = 100; y < 110; ++y)
    for (int x = 40; x < 200; ++x) {
      // A line holds its red, green and blue rows one after another, each w bytes long, so green
      // starts at w and blue at 2 * w. The record's line length is that of one plane row, not of
      // all three.
      rgb[std::size_t(y * w * 3 + w + x)] = 30;
      rgb[std::size_t(y * w * 3 + 2 * w + x)] = 30;
    }
  ImageRecord rc{rgb.data(), 0, 0, w, h, w, 8, 3, kLayoutPlanarRows};
  EXPECT_FALSE(JudgeBlank(rc, 20, 128, 1000).blank);

  std::vector<std::uint8_t> white(64, 255);
  // In turn: no pixels, 16 pixels on an 8-byte line, and 16-bit samples on a line with room for
  // only eight bytes.
  const ImageRecord bad[] = {{nullptr, 0, 0, 8, 8, 8, 8, 1, 0},
                             {white.data(), 0, 0, 16, 4, 8, 8, 1, 0},
                             {white.data(), 0, 0, 8, 8, 8, 16, 1, 0}};
  for (const ImageRecord& b : bad) EXPECT_FALSE(JudgeBlank(b, 20, 128, 1000).blank);
  // The same white pixels with a usable record: this shows that the two refusals come from the
  // scale of 0 and the share of -1, since the last call finds the side blank.
  ImageRecord ok{white.data(), 0, 0, 8, 8, 8, 8, 1, 0};
  EXPECT_FALSE(JudgeBlank(ok, 20, 128, 0).blank);  // no scale
  EXPECT_FALSE(JudgeBlank(ok, -1, 128, 1000).blank);
  EXPECT_TRUE(JudgeBlank(ok, 20, 128, 1000).blank);
}

TEST(SheetWidth, FindsTheSheetOnTheBackingWithinAPixel) {
  struct Case {
    // The left edge and width are fractions of a pixel where a row wants an edge inside a column.
    // An empty spoil leaves the scan as generated.
    const char* name;
    double left, width;
    std::function<void(synth::SheetScan&)> spoil;
  };
  // A transport's noisy backing brighter than the default threshold (32)
  // was chosen for: the columns beside the sheet are backing, at any level.
  auto noisyBacking = [](int level, double left, double width) {
    return [=](synth::SheetScan& s) {
      std::mt19937 rng{unsigned(level)};
      std::normal_distribution<double> noise(level, 14);
      // Columns that hold part of the sheet keep their generated values. With left 290.4 and width
      // 1165.3, columns up to 289 and from 1456 on are overwritten, while 290 and 1455 stay. The
      // clamp matters at level 28 with deviation 14: a draw of -3 would otherwise wrap to a bright
      // 253.
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          if (x + 1 < left || x > left + width)
            s.pixels[std::size_t(y * s.width + x)] = std::uint8_t(std::clamp(std::lround(noise(rng)), 0L, 255L));
    };
  };
  const Case cases[] = {
      {"centred A5 at 200 dpi", 290.4, 1165.3, {}},
      {"noisy backing", 290.4, 1165.3, noisyBacking(28, 290.4, 1165.3)},
      {"noisy grey backing", 400.6, 900, noisyBacking(90, 400.6, 900)},
      {"card", 600.7, 668.2, {}},
      {"against the left end", 0, 1500.5, {}},
      {"bright streak on the backing", 200.2, 1200,
       [](synth::SheetScan& s) {
         // Bright over the full height but a single column wide, well apart from the sheet, which
         // starts at 200.2.
         for (int y = 0; y < s.height; ++y) s.pixels[std::size_t(y * s.width + 40)] = 235;
       }},
      {"dark rule down the sheet", 300, 1000,
       [](synth::SheetScan& s) {
         // Twelve columns darker than the threshold inside the sheet, which must not be taken for
         // its edge.
         for (int y = 0; y < s.height; ++y)
           for (int x = 700; x < 712; ++x) s.pixels[std::size_t(y * s.width + x)] = 5;
       }},
      {"dust on the backing", 300, 1000,
       [](synth::SheetScan& s) {
         // The 200 specks fall in distinct rows and in 40 columns below 280, all left of the
         // sheet. No column gets more than five, so none is bright for any length.
         for (int i = 0; i < 200; ++i) s.pixels[std::size_t((i * 37 % s.height) * s.width + i * 7 % 280)] = 250;
       }},
  };
  const int scanWidth = 1744, height = 600;
  for (const Case& k : cases) {
    auto scan = synth::MakeSheetScan(scanWidth, height, k.left, k.width, 7);
    if (k.spoil) k.spoil(scan);
    // The region leaves out 20 rows at the top and at the bottom but keeps the full width.
    ImageRecord r{scan.pixels.data(), 0, 20, scanWidth, height - 40, scanWidth, 8, 1, 0};
    const WidthResult res = FindSheetWidth(r, 32);
    ASSERT_TRUE(res.found) << k.name;
    const double right = k.left + k.width;
    EXPECT_NEAR(res.left, k.left, 1.0) << k.name;
    // Checking the right edge instead of the width holds each edge to one pixel on its own; a
    // width could be out by the sum of both errors.
    EXPECT_NEAR(res.left + res.width, right, 1.0) << k.name;
  }
}

TEST(SheetWidth, NoSheetOneBitRegionsAndHostileRecords) {
  auto empty = synth::MakeSheetScan(800, 200, 0, 0, 1);
  ImageRecord r{empty.pixels.data(), 0, 0, 800, 200, 800, 8, 1, 0};
  EXPECT_FALSE(FindSheetWidth(r, 32).found);

  // A region that starts at x 100: the answer is in image coordinates.
  auto scan = synth::MakeSheetScan(800, 200, 250, 300, 2);
  ImageRecord part{scan.pixels.data(), 100, 0, 600, 200, 800, 8, 1, 0};
  const WidthResult res = FindSheetWidth(part, 32);
  ASSERT_TRUE(res.found);
  // The region begins 100 columns in, so an answer relative to it would be 150.
  EXPECT_EQ(res.left, 250);
  EXPECT_EQ(res.width, 300);

  // 1-bit: the sheet is white (clear bits), the backing black.
  std::vector<std::uint8_t> bits(std::size_t(100) * 50, 0xFF);
  // The leftmost pixel is the highest bit of its byte: x = 163 clears 0x10 in byte 20 of the row.
  // Clearing x 160 to 639 leaves a sheet 480 pixels wide.
  for (int y = 0; y < 50; ++y)
    for (int x = 160; x < 640; ++x) bits[std::size_t(y * 100 + x / 8)] &= std::uint8_t(~(0x80 >> (x % 8)));
  ImageRecord rb{bits.data(), 0, 0, 800, 50, 100, 1, 1, 0};
  const WidthResult rbres = FindSheetWidth(rb, 32);
  ASSERT_TRUE(rbres.found);
  EXPECT_EQ(rbres.left, 160);
  EXPECT_EQ(rbres.width, 480);

  // One pixel more than the 800-byte line holds, so the last pixel of a row would belong to the
  // next.
  ImageRecord tooWide{scan.pixels.data(), 0, 0, 801, 200, 800, 8, 1, 0};
  EXPECT_FALSE(FindSheetWidth(tooWide, 32).found);
  ImageRecord none{nullptr, 0, 0, 800, 200, 800, 8, 1, 0};
  EXPECT_FALSE(FindSheetWidth(none, 32).found);
}

}  // namespace
}  // namespace docimage
