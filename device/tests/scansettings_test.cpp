// The settings blocks built from the tags: golden bytes for one job, then the
// fields that each setting moves.
#include "device/scansettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/tests/hexbytes.h"
#include "device/tests/scanjob.h"

namespace vz {
namespace {

using testing::ImageType;
using testing::ScanJob;

using testing::Hex;

// Runs BuildScanSettings on its own and looks at the blocks it fills, without sending them. Build
// turns a ScanJob into inputs, lets the case adjust them, and collects the blocks together with
// the log lines. One test pins whole blocks as hex text, so that a moved byte shows up; the tables
// after it compare single fields for the settings that influence them. The last test covers the
// cases where the blocks must not be sent, and the separate stage page.
struct Built {
  ScanSettingsBlocks blocks;
  std::vector<std::string> log;
};

// The tweak runs after job.Settings(), so it can override what the job chose, but the geometry is
// computed from the job alone and does not see it. An empty tweak is skipped because calling an
// empty std::function throws. Log lines are appended, so each case needs its own Built.
void Build(const ScanJob& job, const std::function<void(ScanSettingsInputs&)>& tweak, Built& out) {
  ScanSettingsInputs in = job.Settings();
  if (tweak) tweak(in);
  BuildScanSettings(in, ScanGeometry(job.Geometry()), out.blocks,
                    [&](const std::string& line) { out.log.push_back(line); });
}

TEST(ScanSettings, LetterAt200DpiGoldenBytes) {
  Built b;
  Build(ScanJob{}, {}, b);
  ASSERT_TRUE(b.blocks.send);
  EXPECT_EQ(Hex(b.blocks.modeSelect.Bytes()), "15 10 00 00 0C 00");
  // 04 B0 is 1200, the units per inch in which the window's corner and size are given.
  EXPECT_EQ(Hex(b.blocks.units.Bytes()), "00 00 00 00 03 06 00 00 04 B0 00 00");
  EXPECT_EQ(Hex(b.blocks.page32Cdb.Bytes()), "D6 10 00 00 14 00");
  EXPECT_EQ(Hex(b.blocks.page32.Bytes()), "00 00 00 00 32 0E 00 00 00 00 00 00 00 01 00 00 00 00 00 00");
  EXPECT_EQ(Hex(b.blocks.page36.Bytes()), "00 00 00 00 36 0E 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // 34 is 52, the length of the window block below. The 2C inside that block is 44, the bytes that
  // follow its first eight.
  EXPECT_EQ(Hex(b.blocks.windowCdb.Bytes()), "24 00 00 00 00 00 00 00 34 00");
  // 200 dpi both ways; X 6048 - 5100 = 948, width 10200, length 13200.
  EXPECT_EQ(Hex(b.blocks.front.Bytes()),
            "00 00 00 00 00 00 00 2C 00 00 00 C8 00 C8 00 00 03 B4 00 00 00 00 00 00 27 D8 00 00 33 90 "
            "80 80 80 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_FALSE(b.blocks.sendBack);
  // Log lines are picked by position, so a line logged earlier in the build shifts these indices.
  EXPECT_EQ(b.log[2],
            "DefineScanMode; PageCode = 0x32, ScanSide = 0, MF = 0, BATCH = 0, "
            "MaximumNumberOfDocumentsInBatchMode = 1, AUTO_SIZE = 0");
  EXPECT_EQ(b.log[5], "           XAxisResolution = 200, YAxisResolution = 200");
}

TEST(ScanSettings, FeedingAndBatchPage) {
  struct Row {
    const char* what;
    bool duplex;
    std::function<void(ScanSettingsInputs&)> tweak;
    // Side 2 stands for both sides and also appears for one-sided jobs, because blank skip and
    // folio read the back as well. A manualFeed of 1 sets mf and keeps batch at 0 despite
    // scan-ahead, while 2 leaves mf at 0.
    uint8_t side, mf, batch;
    // In duplex and with blank skip, a scan-ahead of 5 pages becomes 3 documents. Folio reads both
    // sides too but keeps 5.
    uint16_t docs;
    bool back;
  } rows[] = {
      {"duplex, scan-ahead 5", true, [](auto& s) { s.scanAhead = 1, s.scanAheadMaxPages = 5; }, 2, 0, 1, 3, true},
      {"blank skip on one side", false,
       [](auto& s) { s.blankSkipSheet = true, s.scanAhead = 1, s.scanAheadMaxPages = 5; }, 2, 0, 1, 3, true},
      {"folio on one side", false, [](auto& s) { s.spreadSheet = true, s.scanAhead = 1, s.scanAheadMaxPages = 5; }, 2,
       0, 1, 5, true},
      {"manual feed with scan-ahead", false,
       [](auto& s) { s.manualFeed = 1, s.scanAhead = 1, s.scanAheadMaxPages = 5; }, 0, 1, 0, 5, false},
      {"panel feed", false, [](auto& s) { s.manualFeed = 2; }, 0, 0, 0, 1, false},
      {"duplex without scan-ahead", true, {}, 2, 0, 0, 1, true},
  };
  for (const Row& r : rows) {
    Built b;
    ScanJob job;
    job.duplex = r.duplex;
    Build(job, r.tweak, b);
    const DefineScanModeData& p = b.blocks.page32;
    EXPECT_EQ(p.ScanSide.Get(), r.side) << r.what;
    EXPECT_EQ(p.MF.Get(), r.mf) << r.what;
    EXPECT_EQ(p.BATCH.Get(), r.batch) << r.what;
    EXPECT_EQ(p.MaximumNumberOfDocumentsInBatchMode.Get(), r.docs) << r.what;
    // Or-ing the three fields lets one comparison show that none of them was set by a feeding
    // option.
    EXPECT_EQ(p.Deskew.Get() | p.Margin.Get() | p.AUTO_SIZE.Get(), 0) << r.what;
    // Stops here on a mismatch, since the back block is worth comparing only if it is to be sent.
    ASSERT_EQ(b.blocks.sendBack, r.back) << r.what;
    if (r.back) {
      // The back window differs from the front only in its identifier.
      auto front = b.blocks.front.Bytes(), back = b.blocks.back.Bytes();
      // At byte 8 the front must hold 0; elsewhere it must equal the back byte.
      for (size_t i = 0; i < front.size(); ++i) EXPECT_EQ(front[i], i == 8 ? 0 : back[i]) << r.what << " byte " << i;
      EXPECT_EQ(back[8], 1) << r.what;
    }
    // Follows the duplex tag and not the side sent: blank skip on one side sends side 2 but leaves
    // this false.
    EXPECT_EQ(b.blocks.duplexWhenDefineScanMode, r.duplex);
  }
}

// The corner is signed because a margin can move it before the origin. There is no threshold here,
// as it is expected to equal the brightness.
struct WindowWant {
  uint16_t xres, yres;
  int32_t x, y;
  uint32_t width, length;
  uint8_t composition, bits, brightness, contrast, grc;
};

void ExpectWindow(const SetWindowData& w, const WindowWant& want, const char* what) {
  EXPECT_EQ(w.XAxisResolution.Get(), want.xres) << what;
  EXPECT_EQ(w.YAxisResolution.Get(), want.yres) << what;
  // The cast lets a corner before the origin compare as a negative number such as -234.
  EXPECT_EQ(int32_t(w.XAxisUpperLeft.Get()), want.x) << what;
  EXPECT_EQ(int32_t(w.YAxisUpperLeft.Get()), want.y) << what;
  EXPECT_EQ(w.WindowWidth.Get(), want.width) << what;
  EXPECT_EQ(w.WindowLength.Get(), want.length) << what;
  EXPECT_EQ(w.ImageComposition.Get(), want.composition) << what;
  EXPECT_EQ(w.BitsPerPixel.Get(), want.bits) << what;
  EXPECT_EQ(w.Brightness.Get(), want.brightness) << what;
  EXPECT_EQ(w.Threshold.Get(), want.brightness) << what;
  EXPECT_EQ(w.Contrast.Get(), want.contrast) << what;
  EXPECT_EQ(w.GRC.Get(), want.grc) << what;
}

TEST(ScanSettings, WindowFromTheTags) {
  // Starts from a default job each time, so a row states just what it changes.
  auto job = [](auto&& f) {
    ScanJob j;
    f(j);
    return j;
  };
  struct Row {
    const char* what;
    ScanJob job;
    std::function<void(ScanSettingsInputs&)> tweak;
    // At 200 dpi a pixel is 6 units, so a 5 mm margin of 39 whole pixels is 234, and the width
    // grows from 1700 to 1778 pixels. Fast mode at 300 dpi has 4 units per pixel across, giving 59
    // * 4 = 236, but 8 per line at 150 dpi, giving 29 * 8 = 232.
    WindowWant want;
    // Can exceed the depth of the final image: with capabilities 0xF0 instead of 0xF4 the driver
    // does the diffusion, so the scanner is asked for 8-bit grey.
    int32_t scannerBits;
  } rows[] = {
      {"margin 5 mm",
       job([](ScanJob& j) { j.margin = 5; }),
       {},
       {200, 200, 6048 - 5100 - 234, -234, 1778 * 6, 2278 * 6, 0, 1, 128, 128, 0},
       1},
      {"detect page size",
       job([](ScanJob& j) { j.detectPageSize = true, j.margin = 5; }),
       {},
       {200, 200, 0, -234, 12096, 768, 0, 1, 128, 128, 0},
       1},
      {"diffusion by the scanner",
       job([](ScanJob& j) { j.type = ImageType::Diffusion; }),
       {},
       {200, 200, 948, 0, 10200, 13200, 1, 1, 4, 128, 0},
       1},
      {"diffusion by the driver",
       job([](ScanJob& j) { j.type = ImageType::Diffusion, j.capabilities = 0xF0; }),
       {},
       {200, 200, 948, 0, 10200, 13200, 2, 8, 0, 0, 0},
       8},
      {"gamma",
       job([](ScanJob& j) { j.type = ImageType::Grey; }),
       [](auto& s) { s.gamma = 1; },
       {200, 200, 948, 0, 10200, 13200, 2, 8, 0, 0, 1},
       8},
      {"raw data",
       job([](ScanJob& j) { j.type = ImageType::Grey; }),
       [](auto& s) { s.scanRawData = true; },
       {200, 200, 948, 0, 10200, 13200, 2, 8, 0, 0, 0},
       8},
      {"automatic brightness",
       job([](ScanJob& j) { j.type = ImageType::Grey; }),
       [](auto& s) { s.brightnessAuto = 1, s.contrast = 90; },
       {200, 200, 948, 0, 10200, 13200, 2, 8, 0, 90, 0},
       8},
      {"out-of-range brightness is clamped",
       job([](ScanJob& j) { j.type = ImageType::Grey; }),
       [](auto& s) { s.brightness = 300; },
       {200, 200, 948, 0, 10200, 13200, 2, 8, 255, 128, 0},
       8},
      {"colour smoothing at 100 dpi triples X",
       job([](ScanJob& j) { j.type = ImageType::Colour, j.resolution = 100; }),
       [](auto& s) { s.colorSmoothing = 1; },
       {300, 100, 948, 0, 10200, 13200, 5, 8, 128, 128, 0},
       8},
      {"colour at 100 dpi without smoothing",
       job([](ScanJob& j) { j.type = ImageType::Colour, j.resolution = 100; }),
       {},
       {100, 100, 948, 0, 10200, 13200, 5, 8, 128, 128, 0},
       8},
      {"fast mode halves Y",
       job([](ScanJob& j) { j.resolution = 300, j.scanningSpeed = 1, j.margin = 5; }),
       {},
       {300, 150, 6048 - 5100 - 236, -232, 2668 * 4, 1709 * 8, 0, 1, 128, 128, 0},
       1},
  };
  // Smoothing triples the X resolution but moves neither corner nor size, as those are in fixed
  // units. Detection starts at X 0 and applies the margin to Y alone.
  for (const Row& r : rows) {
    Built b;
    Build(r.job, r.tweak, b);
    ExpectWindow(b.blocks.front, r.want, r.what);
    EXPECT_EQ(b.blocks.bitsPerSampleOfScanner, r.scannerBits) << r.what;
    EXPECT_EQ(b.blocks.page32.AUTO_SIZE.Get(), r.job.detectPageSize ? 1 : 0) << r.what;
  }
}

TEST(ScanSettings, EnhancementPageAndCompression) {
  struct Row {
    const char* what;
    ImageType type;
    uint8_t caps;
    std::function<void(ScanSettingsInputs&)> tweak;
    // Dropout wins over emphasis in grey, and colour sends neither. For colour, edge is 1 with
    // capabilities 0xF4 and 2 with 0xB4, which lacks bit 0x40.
    uint8_t edge, dropOut, emphasis, compression;
  } rows[] = {
      {"grey dropout", ImageType::Grey, 0xF4, [](auto& s) { s.dropOut = 2, s.colorEmphasis = 3; }, 0, 2, 0, 0},
      {"grey emphasis", ImageType::Grey, 0xF4, [](auto& s) { s.colorEmphasis = 3, s.edgeEmphasisIntensity = 1; }, 1, 0,
       3, 0},
      {"colour, scanner emphasises", ImageType::Colour, 0xF4,
       [](auto& s) { s.dropOut = 2, s.colorEmphasis = 3, s.edgeEmphasisIntensity = 1; }, 1, 0, 0, 0},
      {"colour, driver emphasises", ImageType::Colour, 0xB4, [](auto& s) { s.edgeEmphasisIntensity = 1; }, 2, 0, 0, 0},
      {"G3", ImageType::BlackWhite, 0xF4, [](auto& s) { s.compression = 3; }, 0, 0, 0, 1},
      {"G4", ImageType::BlackWhite, 0xF4, [](auto& s) { s.compression = 4; }, 0, 0, 0, 3},
      {"unknown compression", ImageType::BlackWhite, 0xF4, [](auto& s) { s.compression = 7; }, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    Built b;
    ScanJob job;
    job.type = r.type;
    job.capabilities = r.caps;
    Build(job, r.tweak, b);
    EXPECT_EQ(b.blocks.page36.EdgeEmphasis.Get(), r.edge) << r.what;
    EXPECT_EQ(b.blocks.page36.DropOutColor.Get(), r.dropOut) << r.what;
    EXPECT_EQ(b.blocks.page36.EmphasisColor.Get(), r.emphasis) << r.what;
    EXPECT_EQ(b.blocks.front.CompressionType.Get(), r.compression) << r.what;
  }
}

TEST(ScanSettings, NothingIsSentWhileAPrescanOrTheBufferOwnsTheScanner) {
  // Each gate must clear send by itself. The last one needs both of its fields, as the buffered
  // case below shows: FromBuffer alone still sends.
  const std::function<void(ScanSettingsInputs&)> gates[] = {
      [](auto& s) { s.driverLoaded = false; },
      [](auto& s) { s.prescanStatus = 1; },
      [](auto& s) { s.blankSkipReadMode = BlankSkipReadMode::FromBuffer, s.blankSkipDontSetScan = true; },
  };
  for (const auto& gate : gates) {
    Built b;
    Build(ScanJob{}, gate, b);
    EXPECT_FALSE(b.blocks.send);
  }
  Built buffered;
  Build(
      ScanJob{}, [](auto& s) { s.blankSkipReadMode = BlankSkipReadMode::FromBuffer; }, buffered);
  EXPECT_TRUE(buffered.blocks.send);

  DefineScanModeData stage;
  BuildStagePage(true, stage);
  EXPECT_EQ(Hex(stage.Bytes()), "00 00 00 00 32 0E 00 00 00 00 80 00 00 00 00 00 00 00 00 00");
  // The same block is used again, so this call has to clear byte 10 instead of relying on a fresh
  // page.
  BuildStagePage(false, stage);
  EXPECT_EQ(stage.Bytes()[10], 0);
}

}  // namespace
}  // namespace vz
