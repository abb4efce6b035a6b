// The page stream served by READ (the fast renderer, read in pieces that
// split lines) against the plain renderer that maps every pixel through the
// column map and the tone tables one by one: the same bytes for every kind
// of source, resolution, mode, window and duplex layout.
#include <algorithm>
#include <span>

#include "simscanner/page.h"
#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

// A 60 x 45 mm sheet centred on the 12096-unit transport.
constexpr uint32_t kSmallSheetW = 60 * 12000 / 254, kSmallSheetL = 45 * 12000 / 254;
constexpr uint32_t kSmallSheetLeft = 6048 - kSmallSheetW / 2;

struct Row {
  const char* name;
  const char* scenario;  // model, firmware, offset lines
  const char* front;
  const char* back;
  uint16_t dpi;
  uint8_t composition, bits;
  int32_t dx;  // window left relative to the sheet's left edge, 1/1200 inch
  uint32_t y0, width, length;
  bool duplex;
  uint8_t brightness = 128, contrast = 4;
  bool gamma = false;  // download a front grey table and apply it
};

void sendGreyGamma(Sim& sim) {
  Bytes table(256);
  for (int v = 0; v < 256; ++v) table[size_t(v)] = uint8_t(255 - v / 2);
  sim.out({0x2A, 0, 0x03, 0, 0x80, 0, 0, 1, 0, 0}, table);
}

TEST(SimRenderPaths, FastStreamEqualsPlainRendering) {
  // Widths chosen for odd pixel counts (601 at 300 dpi, 333 at 200 dpi,
  // 237 at 240 dpi); negative dx starts the window on the backing left of
  // the sheet, a width past the sheet shows it on the right.
  const Row rows[] = {
      {"text grey 300 simplex, window inside the sheet", "", "text", "blank", 300, 2, 8, 37, 120, 2404, 1800, false},
      {"photo grey 200 duplex, backing both sides, tone", "offset 1270\n", "photo", "photo", 200, 2, 8, -100, 0,
       kSmallSheetW + 300, kSmallSheetL, true, 100, 6},
      {"text grey 240 duplex, tone, odd width", "offset 635\n", "text", "specks", 240, 2, 8, 50, 60, 1185, 2000, true,
       160, 3},
      {"grey 300 with the downloaded table", "", "photo", "blank", 300, 2, 8, 0, 0, 2404, 1500, false, 128, 4, true},
      {"grey 4-bit 200 simplex", "", "photo", "blank", 200, 2, 4, 13, 30, 1998, 1200, false},
      {"line art 240 duplex", "offset 1270\n", "text", "photo", 240, 0, 1, -40, 0, 1185, kSmallSheetL, true, 140},
      {"halftone 200 simplex", "", "photo", "blank", 200, 1, 1, 0, 100, 1998, 1500, false, 5},
      {"colour 300 simplex from a grey source", "", "text", "blank", 300, 5, 8, 7, 40, 2404, 1600, false},
      {"colour 200 duplex interleaved, neutral", "model VZ-5280CII\nfirmware 1.05\noffset 1270\n", "photo", "photo",
       200, 5, 8, -60, 0, 1998, kSmallSheetL, true},
      {"colour 200 duplex interleaved, tone", "model VZ-5280CII\nfirmware 1.05\noffset 1270\n", "photo", "text", 200, 5,
       8, 30, 90, 1998, 1800, true, 90, 5},
      {"colour 240 duplex, firmware DE (unpadded)", "model VZ-5280CII\nfirmware DE12\noffset 635\n", "photo", "photo",
       240, 5, 8, -25, 0, 1185, 2000, true},
      {"colour 100 duplex, three front planes and one back", "model VZ-5280C\nfirmware 2.10\noffset 2540\n", "photo",
       "text", 100, 5, 8, -200, 0, kSmallSheetW + 500, kSmallSheetL, true},
  };
  int rowNumber = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sim sim(std::string(row.scenario) + "sheet front=" + row.front + " back=" + row.back +
            " size=60x45mm seed=" + std::to_string(++rowNumber) + "\n");
    ASSERT_EQ(sim.definePage32(row.duplex ? 2 : 0).r.status, status::kGood);
    if (row.gamma) sendGreyGamma(sim);
    for (uint8_t id : {0, 1}) {
      const Reply set =
          sim.setWindow(window(id, row.dpi, row.dpi, uint32_t(int32_t(kSmallSheetLeft) + row.dx), row.y0, row.width,
                               row.length, row.composition, row.bits, row.brightness, row.contrast, row.gamma));
      ASSERT_EQ(set.r.status, status::kGood);
    }
    ASSERT_EQ(sim.scan(row.duplex).r.status, status::kGood);
    // An odd piece size: reads start and end inside lines.
    const Bytes streamed = sim.readPage(7777);

    PageRenderer plain(sim.scanner.scenario(), sim.scanner.snapshot(), 0, RenderPath::Plain);
    ASSERT_EQ(plain.layout().duplex, row.duplex);
    ASSERT_EQ(streamed.size(), plain.layout().size());
    ASSERT_GT(streamed.size(), 0u);
    Bytes expected(streamed.size(), 0xEE);
    plain.read(0, expected);
    const auto diff = std::mismatch(streamed.begin(), streamed.end(), expected.begin());
    EXPECT_TRUE(diff.first == streamed.end())
        << "first difference at byte " << (diff.first - streamed.begin()) << " of " << streamed.size() << ", line "
        << (diff.first - streamed.begin()) / plain.layout().lineBytes;
  }
}

}  // namespace
}  // namespace vzsim::test
