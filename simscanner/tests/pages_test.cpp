// Image data: page ends, line padding, duplex interleaving per model and
// firmware, and the sides splitting back into their sources.
#include <algorithm>
#include <cmath>

#include "simscanner/image/raster.h"
#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

// Sources of 400 x 300 pixels at 200 dpi (2 x 1.5 inch), centred on the
// transport; a window over exactly the sheet maps pixel i to column i.
constexpr int kW = 400, kH = 300;
constexpr uint32_t kSheetW = 2400, kSheetL = 1800, kLeft = 6048 - 1200;

uint8_t frontGrey(int x, int y) { return uint8_t(x * 7 + y * 3); }
uint8_t backGrey(int x, int y) { return uint8_t(255 - ((x + 2 * y) & 0x7F)); }

struct TwoSides {
  std::string front, back;
};

TwoSides greySources(const std::string& name) {
  auto d = tempDir(name);
  return {writePgm(d / "f.pgm", kW, kH, frontGrey), writePgm(d / "b.pgm", kW, kH, backGrey)};
}

std::string sheetLine(const TwoSides& s, const std::string& size = "50.8x38.1mm") {
  return "sheet front=pnm:" + s.front + "@200 back=pnm:" + s.back + "@200 size=" + size + "\n";
}

TEST(SimPages, SimplexGreyPageEndsWithIliAndTheResidue) {
  TwoSides s = greySources("simplex");
  Sim sim(sheetLine(s));
  ASSERT_EQ(sim.setWindow(window(0, 200, 200, kLeft, 0, kSheetW, 14040, 2, 8)).r.status, status::kGood);
  ASSERT_EQ(sim.scan(false).r.status, status::kGood);
  Reply last;
  Bytes page = sim.readPage(7000, &last);
  // The window is longer than the sheet: the page ends with the sheet.
  ASSERT_EQ(page.size(), size_t(kW * kH));
  EXPECT_TRUE(last.ili());
  EXPECT_EQ(last.key(), 0);
  EXPECT_EQ(last.residue(), 7000u - (kW * kH) % 7000u);
  for (int y = 0; y < kH; y += 37)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(page[size_t(y * kW + x)], frontGrey(x, y)) << x << "," << y;
  // A read after the end transfers nothing and ends the same way.
  Reply after = sim.read(0, 100);
  EXPECT_TRUE(after.ili());
  EXPECT_EQ(after.residue(), 100u);
}

TEST(SimPages, WindowShorterThanSheetAndBesideIt) {
  TwoSides s = greySources("window");
  Sim sim(sheetLine(s));
  // 40 lines, starting 12 pixels left of the sheet: the backing shows there.
  sim.setWindow(window(0, 200, 200, kLeft - 72, 60, kSheetW, 240, 2, 8));
  sim.scan(false);
  Bytes page = sim.readPage(1 << 20);
  ASSERT_EQ(page.size(), size_t(kW * 40));
  EXPECT_LT(page[0], 20);                 // backing, not paper
  EXPECT_EQ(page[12], frontGrey(0, 10));  // 60/1200 inch = 10 lines down
  EXPECT_EQ(page[size_t(39 * kW + 100)], frontGrey(88, 49));
}

TEST(SimPages, LineArtRowsArePaddedUnlessTheFirmwareIsDE) {
  struct Case {
    const char* firmware;
    size_t lineBytes;
  } cases[] = {{"1.05", 52}, {"DE12", 51}};
  for (const Case& c : cases) {
    auto d = tempDir(std::string("pad") + c.firmware);
    // 402 pixels: black left half, white right half.
    std::string f = writePgm(d / "f.pgm", 402, 20, [](int x, int) { return uint8_t(x < 201 ? 0 : 255); });
    Sim sim(std::string("firmware ") + c.firmware + "\nsheet front=pnm:" + f + "@200 size=51.054x2.54mm\n");
    sim.setWindow(window(0, 200, 200, 6048 - 1206, 0, 2412, 120, 0, 1));
    sim.scan(false);
    Bytes page = sim.readPage(1 << 16);
    ASSERT_EQ(page.size(), c.lineBytes * 20) << c.firmware;
    EXPECT_EQ(page[0], 0xFF);   // 1 is black
    EXPECT_EQ(page[25], 0x80);  // pixel 200 black, 201.. white
    EXPECT_EQ(page[50], 0x00);
    if (c.lineBytes == 52) {
      EXPECT_EQ(page[51], 0x00);  // padding
    }
  }
}

TEST(SimPages, DuplexGreyLinesInterleaveWithTheBackLagging) {
  TwoSides s = greySources("duplexgrey");
  Sim sim("offset 6350\n" + sheetLine(s));
  sim.definePage32(2);
  sim.setWindow(window(0, 200, 200, kLeft, 0, kSheetW, kSheetL, 2, 8));
  sim.setWindow(window(1, 200, 200, kLeft, 0, kSheetW, kSheetL, 2, 8));
  ASSERT_EQ(sim.scan(true).r.status, status::kGood);
  Bytes page = sim.readPage(65503);
  const size_t offset = 200 * 6350 / 25400;  // 50 lines
  ASSERT_EQ(page.size(), size_t(2 * kW) * (kH + offset));
  for (size_t j = 0; j < kH + offset; ++j) {
    const uint8_t* line = page.data() + j * 2 * kW;
    for (int x = 0; x < kW; x += 13) {
      if (j < kH) {
        ASSERT_EQ(line[x], frontGrey(x, int(j))) << j;
      }
      if (j >= offset) {
        ASSERT_EQ(line[kW + x], backGrey(x, int(j - offset))) << j;
      } else {
        ASSERT_LT(line[kW + x], 20) << "no back line yet at " << j;
      }
    }
  }
}

std::array<uint8_t, 3> frontRgb(int x, int y) { return {uint8_t(x), uint8_t(y), uint8_t(x + y)}; }
std::array<uint8_t, 3> backRgb(int x, int y) { return {uint8_t(200 - x / 4), uint8_t(y / 2), uint8_t(77)}; }
uint8_t luma(std::array<uint8_t, 3> p) { return uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8); }

TEST(SimPages, DuplexColourLayoutsPerModelAndFirmware) {
  auto d = tempDir("duplexcolour");
  const std::string f = writePpm(d / "f.ppm", kW, kH, frontRgb), b = writePpm(d / "b.ppm", kW, kH, backRgb);
  struct Case {
    const char* scenario;
    size_t blocks;  // planes per transfer line
  } cases[] = {{"model VZ-5280CII\nfirmware 1.05\n", 6},
               {"model VZ-5280CII\nfirmware DE12\n", 6},
               {"model VZ-5280C\nfirmware 2.10\n", 4}};
  for (const Case& c : cases) {
    Sim sim(std::string(c.scenario) + "offset 1270\nsheet front=pnm:" + f + "@200 back=pnm:" + b +
            "@200 size=50.8x38.1mm\n");
    sim.definePage32(2);
    sim.setWindow(window(0, 200, 200, kLeft, 0, kSheetW, kSheetL, 5, 8));
    sim.setWindow(window(1, 200, 200, kLeft, 0, kSheetW, kSheetL, 5, 8));
    sim.scan(true);
    Bytes page = sim.readPage(60000);
    const size_t offset = 10, p = kW, step = c.blocks * p;
    ASSERT_EQ(page.size(), step * (kH + offset)) << c.scenario;
    // Split the stream back into the two sides, as the driver does.
    for (int y = 0; y < kH; y += 29) {
      const uint8_t* fl = page.data() + size_t(y) * step;
      const uint8_t* bl = page.data() + size_t(y + offset) * step;
      for (int x = 0; x < kW; x += 17) {
        const auto fp = frontRgb(x, y), bp = backRgb(x, y);
        if (c.blocks == 6) {
          ASSERT_EQ(fl[x], fp[0]);
          ASSERT_EQ(fl[2 * p + x], fp[1]);
          ASSERT_EQ(fl[4 * p + x], fp[2]);
          if (std::string(c.scenario).find("DE12") != std::string::npos) {
            ASSERT_EQ(bl[3 * p + x], luma(bp));  // one back plane, in block 3
          } else {
            ASSERT_EQ(bl[p + x], bp[0]);
            ASSERT_EQ(bl[3 * p + x], bp[1]);
            ASSERT_EQ(bl[5 * p + x], bp[2]);
          }
        } else {
          ASSERT_EQ(fl[x], fp[0]);
          ASSERT_EQ(fl[p + x], fp[1]);
          ASSERT_EQ(fl[2 * p + x], fp[2]);
          ASSERT_EQ(bl[3 * p + x], luma(bp));  // three quarters front, one quarter back
        }
      }
    }
  }
}

TEST(SimPages, FastModeAndSmoothingAreJustTheWindowsResolutions) {
  TwoSides s = greySources("fast");
  Sim sim(sheetLine(s));
  // X at 200 dpi, Y at 100 dpi: every second source line.
  sim.setWindow(window(0, 200, 100, kLeft, 0, kSheetW, kSheetL, 2, 8));
  sim.scan(false);
  Bytes page = sim.readPage(1 << 20);
  ASSERT_EQ(page.size(), size_t(kW * kH / 2));
  EXPECT_EQ(page[size_t(10 * kW + 5)], frontGrey(5, 20));
}

TEST(SimPages, GammaAndBrightnessShapeTheGreyLevels) {
  auto d = tempDir("tone");
  std::string f = writePgm(d / "f.pgm", 256, 4, [](int x, int) { return uint8_t(x); });
  Sim sim("sheet front=pnm:" + f + "@200 size=32.512x0.508mm count=2\n");
  Bytes inverse(256);
  for (int i = 0; i < 256; ++i) inverse[size_t(i)] = uint8_t(255 - i);
  ASSERT_EQ(sim.out({0x2A, 0, 0x03, 0, 0x80, 0, 0, 1, 0, 0}, inverse).r.status, status::kGood);
  sim.setWindow(window(0, 200, 200, 6048 - 768, 0, 1536, 24, 2, 8, 128, 4, true));
  sim.scan(false);
  Bytes page = sim.readPage(1 << 16);
  ASSERT_EQ(page.size(), 256u * 4);
  EXPECT_EQ(page[10], 245);  // gamma table applied
  sim.unload();
  sim.setWindow(window(0, 200, 200, 6048 - 768, 0, 1536, 24, 2, 8, 148, 4, false));
  sim.scan(false);
  page = sim.readPage(1 << 16);
  ASSERT_EQ(page.size(), 256u * 4);
  EXPECT_EQ(page[10], 30);    // brightness +20, no gamma
  EXPECT_EQ(page[250], 255);  // clipped
}

// A side whose image file went bad after the scenario was loaded fails its
// sheet as a device error (hardware error sense); the scanner goes on
// answering.
TEST(SimPages, ASideThatCannotBeReadFailsAsADeviceError) {
  auto d = tempDir("unreadable");
  const std::string truncated = (d / "truncated.pgm").string();
  std::ofstream(truncated, std::ios::binary) << "P5\n256 4\n255\n" << std::string(100, 'x');
  for (const std::string& source : {truncated, (d / "missing.pgm").string(), d.string()}) {
    SCOPED_TRACE(source);
    Sim sim("sheet front=pnm:" + source + "@200 size=32.512x0.508mm count=2\n");
    sim.setWindow(window(0, 200, 200, 6048 - 768, 0, 1536, 24, 2, 8, 128, 4, false));
    Reply failed = sim.scan(false);
    if (failed.r.status == status::kGood) sim.readPage(1 << 16, &failed);
    EXPECT_EQ(failed.r.status, status::kCheckCondition);
    EXPECT_EQ(failed.key(), sensekey::kHardware);
    EXPECT_EQ(failed.ascq(), asc::kHardwareFault);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kGood);
  }
}

TEST(SimPages, ImageSizeReportsTheSheetInTheWindow) {
  TwoSides s = greySources("size");
  Sim sim("features 0x80\n" + sheetLine(s));
  sim.setWindow(window(0, 300, 300, 0, 0, 12096, 2400, 2, 8));
  sim.load();
  Reply r = sim.read(0x80, 16);
  ASSERT_EQ(r.data.size(), 16u);
  EXPECT_EQ(be32(r.data, 0), kLeft);
  EXPECT_EQ(be32(r.data, 8), kSheetW);
  EXPECT_EQ(be32(r.data, 12), kSheetL);
  Sim without("features 0x00\n" + sheetLine(s));
  without.load();
  EXPECT_EQ(without.read(0x80, 16).ascq(), 0x2400);
}

// A margin of backing read around the sheet on every side: the page starts
// and ends with backing lines, the sheet lies inside; the image-size reply
// still gives the sheet's outline, without the margin.
TEST(SimPages, MarginShowsTheBackingAroundTheSheet) {
  TwoSides s = greySources("margin");
  Sim sim("features 0x80\n" + sheetLine(s).substr(0, sheetLine(s).size() - 1) + " margin=5.08 backing=flat:60\n");
  // 5.08 mm at 200 dpi: 40 lines and columns.
  constexpr int kMargin = 40, kWide = kW + 2 * kMargin;
  sim.setWindow(window(0, 200, 200, kLeft - kMargin * 6, 0, kSheetW + 2 * kMargin * 6, 14040, 2, 8));
  sim.load();
  Reply r = sim.read(0x80, 16);
  ASSERT_EQ(r.data.size(), 16u);
  EXPECT_EQ(be32(r.data, 0), uint32_t(kMargin * 6));
  EXPECT_EQ(be32(r.data, 8), kSheetW);
  EXPECT_EQ(be32(r.data, 12), kSheetL);
  ASSERT_EQ(sim.scan(false).r.status, status::kGood);
  const Bytes page = sim.readPage(1 << 20);
  ASSERT_EQ(page.size(), size_t(kWide) * size_t(kH + 2 * kMargin));
  for (int y = 0; y < kH + 2 * kMargin; y += 7)
    for (int x = 0; x < kWide; x += 3) {
      const bool sheet = x >= kMargin && x < kMargin + kW && y >= kMargin && y < kMargin + kH;
      ASSERT_EQ(page[size_t(y) * kWide + size_t(x)], sheet ? frontGrey(x - kMargin, y - kMargin) : 60) << x << "," << y;
    }
}

TEST(SimPages, GeneratedSidesAreDocumentLikeAndRepeatable) {
  Sim sim("sheet front=text back=blank size=a4 skew=3\n");
  sim.definePage32(2);
  sim.setWindow(window(0, 100, 100, 0, 0, 12096, 14400, 2, 8));
  sim.setWindow(window(1, 100, 100, 0, 0, 12096, 14400, 2, 8));
  sim.scan(true);
  Bytes page = sim.readPage(1 << 20);
  const size_t w = 1008, lines = page.size() / (2 * w);
  ASSERT_GT(lines, 1100u);
  size_t dark = 0, light = 0, backDark = 0;
  for (size_t j = 400; j < 800; ++j)
    for (size_t x = 300; x < 700; ++x) {
      const uint8_t v = page[j * 2 * w + x];
      dark += v < 100;
      light += v > 200;
      backDark += page[j * 2 * w + w + x] < 100;
    }
  EXPECT_GT(dark, 1000u);                // text on the front
  EXPECT_GT(light, dark);                // on paper
  EXPECT_EQ(backDark, 0u);               // the back is blank paper
  EXPECT_LT(page[20 * 2 * w + 5], 100);  // the backing beside the turned sheet
  sim.unload();
  Sim again("sheet front=text back=blank size=a4 skew=3\n");
  again.definePage32(2);
  again.setWindow(window(0, 100, 100, 0, 0, 12096, 14400, 2, 8));
  again.setWindow(window(1, 100, 100, 0, 0, 12096, 14400, 2, 8));
  again.scan(true);
  EXPECT_EQ(again.readPage(1 << 20), page);
}

// The backing beside a sheet: an even dark plate, a real transport's noisy
// grey (the default under a skewed sheet), or a white plate on which the
// sheet's edge casts a thin shadow. Both sides show it.
TEST(SimPages, BackingIsFlatNoisyOrWhite) {
  struct Case {
    const char* options;
    double mean, deviation;
  };
  const Case cases[] = {
      {"skew=3", kNoisyBackingLevel, kNoisyBackingDeviation},
      {"skew=3 backing=flat", kBackingLevel, 0},
      {"", kBackingLevel, 0},
      {"backing=noisy", kNoisyBackingLevel, kNoisyBackingDeviation},
      {"backing=white", kWhiteBackingLevel, kWhiteBackingDeviation},
      {"skew=3 backing=white", kWhiteBackingLevel, kWhiteBackingDeviation},
      // A worn or grey transport: the plate's level moves, its noise stays.
      {"skew=3 backing=noisy:55", 55, kNoisyBackingDeviation},
      {"backing=noisy:90", 90, kNoisyBackingDeviation},
      {"skew=-4 backing=flat:85", 85, 0},
      // A plate narrower than the transport: its dark frame shows beyond it
      // (the columns looked at lie 10 mm from the transport's edge).
      {"skew=2 backing=noisy:85 plate=200", kBackingLevel, 0},
      {"skew=2 backing=noisy:85 plate=300", 85, kNoisyBackingDeviation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Sim sim(std::string("sheet front=text back=blank size=a4 ") + c.options + "\n");
    sim.definePage32(2);
    sim.setWindow(window(0, 100, 100, 0, 0, 12096, 14400, 2, 8));
    sim.setWindow(window(1, 100, 100, 0, 0, 12096, 14400, 2, 8));
    sim.scan(true);
    Bytes page = sim.readPage(1 << 20);
    const size_t w = 1008;
    for (size_t side = 0; side < 2; ++side) {
      double sum = 0, squares = 0, n = 0;
      for (size_t j = 200; j < 600; ++j)
        for (size_t x = 0; x < 40; ++x) {
          const double v = page[j * 2 * w + side * w + x];
          sum += v, squares += v * v, n += 1;
        }
      const double mean = sum / n, deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
      EXPECT_NEAR(mean, c.mean, 1.5) << "side " << side;
      EXPECT_NEAR(deviation, c.deviation, 1.5) << "side " << side;
      // Going right from the backing, the edge's shadow comes before the paper.
      if (c.mean == kWhiteBackingLevel) {
        const size_t j = 400;
        size_t x = 0;
        while (x < w && page[j * 2 * w + side * w + x] > 200) ++x;
        ASSERT_LT(x, w / 4) << "side " << side;
        EXPECT_LT(page[j * 2 * w + side * w + x], (kEdgeShadowLevel + 235) / 2) << "side " << side;
        while (x < w && page[j * 2 * w + side * w + x] <= 200) ++x;
        EXPECT_GT(page[j * 2 * w + side * w + x + 2], 200) << "side " << side;
      }
    }
    sim.unload();
  }
}

// Generated sides keep their exact bytes (pages rendered earlier stay
// valid) whether built in fresh memory or in the dirty memory of an earlier
// side. Sizes of 1181 x 590 pixels leave a tail after any whole block.
TEST(SimPages, GeneratedSidesKeepTheirBytesInReusedMemory) {
  auto fnv = [](const std::vector<uint8_t>& b) {
    uint64_t h = 1469598103934665603ULL;
    for (uint8_t v : b) h = (h ^ v) * 1099511628211ULL;
    return h;
  };
  struct Case {
    const char* kind;
    uint32_t seed;
    int channels;
    uint64_t hash;
  };
  const Case cases[] = {
      {"blank", 1, 1, 0x8c51df65a7c599bbULL},
      {"blank", 77, 1, 0x9d552c325fe47527ULL},
      {"text", 77, 1, 0xc3828cdab464e9e6ULL},
      {"photo", 77, 3, 0x79d5eb9c59e62914ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " seed " + std::to_string(c.seed));
    const Raster fresh = generateSide(c.kind, 100001, 50003, c.seed);
    ASSERT_EQ(fresh.width, 1181);
    ASSERT_EQ(fresh.height, 590);
    ASSERT_EQ(fresh.channels, c.channels);
    EXPECT_EQ(fnv(fresh.pixels), c.hash);
    const Raster reused = generateSide(c.kind, 100001, 50003, c.seed, std::vector<uint8_t>(3 << 20, 0x55));
    EXPECT_EQ(reused.pixels, fresh.pixels);
  }
}

TEST(SimPages, PatchSheetsCarryTheirBarPattern) {
  // Bars of 0.08 inch (narrow) and 0.2 inch (wide), four per code.
  const char* widths[6] = {"NNWW", "WNNW", "WNWN", "NWWN", "NWNW", "WWNN"};
  for (int type = 1; type <= 6; ++type) {
    Sim sim("sheet front=patch" + std::to_string(type) + " size=a4\n");
    // One line at 200 dpi, one inch down, across the whole transport.
    sim.setWindow(window(0, 200, 200, 0, 1200, 12096, 6, 2, 8));
    sim.scan(false);
    Bytes line = sim.readPage(1 << 16);
    ASSERT_EQ(line.size(), 2016u);
    std::string bars;
    for (size_t x = 0; x < line.size();) {
      if (line[x] >= 128 || x < 200) {  // paper, or the backing left of the sheet
        ++x;
        continue;
      }
      size_t end = x;
      while (end < line.size() && line[end] < 128) ++end;
      const size_t run = end - x;
      if (run > 100) break;  // the backing right of the sheet
      bars += run >= 35 && run <= 50 ? 'W' : run >= 10 && run <= 22 ? 'N' : '?';
      x = end;
    }
    EXPECT_EQ(bars, widths[type - 1]) << "patch" << type;
  }
}

}  // namespace
}  // namespace vzsim::test
