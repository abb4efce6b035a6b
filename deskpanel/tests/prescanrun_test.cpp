// The prescan's run of one sheet against the virtual scanner: set-up, wait,
// scan and reads step by step as the dialog's timer drives them, and what
// each failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deskpanel/tests/simrunhost.h"
#include "simscanner/tests/sim_fixture.h"

namespace vz::panel {
namespace {

// Checks a single-sheet prescan run end to end, and the command bytes that prepare it. A
// SimRunHost built from a scenario text supplies the scanner and collects the errors, a grey
// settings block gives the page size, and DriveRun steps the run until it ends and hands back the
// last step. The hand-feed test steps the run itself, since no sheet comes to end it. The last
// test needs no host: it builds the set-up commands and looks at their bytes.
TEST(PrescanRunTest, DuplexSheetIsReadIntoFrontAndBack) {
  const auto dir = vzsim::test::tempDir("prescanrun");
  // The grey value x + y, cut to a byte, changes between neighbouring pixels, so a slipped line or
  // column shows: (399, 299) holds 698 − 512 = 186.
  const std::string f = vzsim::test::writePgm(dir / "f.pgm", 400, 300, [](int x, int y) { return uint8_t(x + y); });
  // 400 × 300 pixels at 200 dpi are 2 × 1.5 inches, or 50.8 × 38.1 mm, so the picture covers the
  // sheet exactly.
  SimRunHost host("offset 0\nsheet front=pnm:" + f + "@200 back=white size=50.8x38.1mm\n");
  DRVSETTING s = GreyPrescanBlock(400, 300, 1);
  PrescanScanner scanner;
  // Has to agree with the scenario's offset 0, as the end of a duplex page is worked out from this
  // offset.
  scanner.backOffset = 0;
  PrescanRun run(host, s, scanner, false);
  const DriveOutcome o = DriveRun(run, host);
  // Fatal on failure, because the checks below index buffers that a run without a sheet need not
  // have filled.
  ASSERT_EQ(o.last, PrescanStep::SheetRead) << (host.errors.empty() ? 0 : host.errors[0]);
  EXPECT_TRUE(run.PageComplete());
  EXPECT_EQ(run.DisplayState(), kPrescanReady);
  EXPECT_EQ(run.State(), PrescanState::Setup);
  ASSERT_EQ(run.Front().size(), size_t(400 * 300));
  ASSERT_EQ(run.Back().size(), run.Front().size());
  for (int y : {0, 150, 299})
    for (int x : {0, 200, 399}) EXPECT_EQ(run.Front()[size_t(y * 400 + x)], uint8_t(x + y)) << x << "," << y;
  EXPECT_GT(run.Back()[size_t(150 * 400 + 200)], 200);  // white paper
  // The scanner was set up for both sides before the scan.
  const vzsim::ScannerState st = host.scanner.snapshot();
  EXPECT_EQ(st.scanPage32[6], 2);
  EXPECT_TRUE(host.errors.empty());
}

TEST(PrescanRunTest, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* name;
    const char* scenario;
    int32_t manualFeed;
    PrescanStep last;
    uint32_t display;
    bool errorShown;
  };
  // Both rows end Idle without a page, and the error report tells them apart. The jam at byte
  // 100000 comes early in a window of 1600 × 2000 = 3200000 grey bytes.
  const Case cases[] = {
      // An empty automatic feeder: the dialog stays without an image.
      {"empty feeder", "sheet front=white size=a5 count=0\n", 0, PrescanStep::Idle, kPrescanReady, false},
      // A jam while reading: reported, no image.
      {"jam", "sheet front=text size=a5 count=1\nfault jam sheet=1 at-byte=100000\n", 0, PrescanStep::Idle,
       kPrescanReady, true},
  };
  for (const Case& c : cases) {
    // A new host per row keeps reported errors and used-up sheets out of the next one.
    SimRunHost host(c.scenario);
    DRVSETTING s = GreyPrescanBlock(1600, 2000, 0);
    s.ManualFeed = c.manualFeed;
    PrescanRun run(host, s, PrescanScanner{}, false);
    const DriveOutcome o = DriveRun(run, host);
    EXPECT_EQ(o.last, c.last) << c.name;
    EXPECT_EQ(run.DisplayState(), c.display) << c.name;
    EXPECT_FALSE(run.PageComplete()) << c.name;
    EXPECT_EQ(run.State(), PrescanState::Setup) << c.name;
    EXPECT_EQ(!host.errors.empty(), c.errorShown) << c.name;
  }
}

TEST(PrescanRunTest, HandFedRunWaitsForItsSheetAndStartRequest) {
  SimRunHost host("sheet front=text size=a5 count=0\n");
  DRVSETTING s = GreyPrescanBlock(1600, 2000, 0);
  // With the automatic feeder an empty tray ends the run as Idle. Hand feeding turns it into a
  // wait, so the test has to bound the steps itself.
  s.ManualFeed = 1;
  PrescanRun run(host, s, PrescanScanner{}, false);
  // No sheet yet: the run keeps looking, it does not end the dialog.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(run.Step(), PrescanStep::Next);
  EXPECT_EQ(run.State(), PrescanState::WaitPaper);
  EXPECT_FALSE(run.Running());  // hand feeding: the operator may still act
}

TEST(PrescanRunTest, SimulationGivesAUniformGreyPageOfTheExpectedSize) {
  SimRunHost host("sheet front=text size=a5 count=1\n");
  DRVSETTING s = GreyPrescanBlock(1600, 2000, 0);
  s.ImageWidth = 100;
  s.ImageLength = 1000;
  PrescanScanner scanner;
  // Smaller than the page: 100000 bytes at 4096 a transfer need at least 25 of them.
  scanner.maxTransfer = 4096;
  PrescanRun run(host, s, scanner, true);
  const DriveOutcome o = DriveRun(run, host);
  ASSERT_EQ(o.last, PrescanStep::SheetRead);
  EXPECT_EQ(run.PageLength(), 100 * 1000);
  ASSERT_EQ(run.Front().size(), size_t(100 * 1000));
  // The scenario's text sheet would not read as one even grey, so a full count of 128 shows that
  // the data was made up and left no gap.
  EXPECT_EQ(std::count(run.Front().begin(), run.Front().end(), 128), 100 * 1000);
}

TEST(PrescanRunTest, SetupCommandsFollowTheBlock) {
  struct Case {
    const char* name;
    int32_t samples, bits, userGamma, dither;
    bool newModel, colourCapable;
    uint8_t composition, bitsPerPixel, edge;
  };
  // One-bit data is requested just for line art with user gamma and for halftone on the old model.
  // The other bilevel rows read 8-bit grey, to be reduced later.
  const Case cases[] = {
      {"grey", 1, 8, 0, 0, true, true, 2, 8, 3},
      {"colour", 3, 8, 0, 0, true, true, 5, 8, 3},
      {"colour without capability", 3, 8, 0, 0, true, false, 5, 8, 2},
      {"line art by gamma", 1, 1, 1, 1, true, true, 0, 1, 3},
      {"halftone on the old model", 1, 1, 1, 2, false, true, 1, 1, 3},
      {"halftone on the new model reads grey", 1, 1, 1, 2, true, true, 2, 8, 3},
      {"black and white reads grey", 1, 1, 0, 1, true, true, 2, 8, 3},
  };
  for (const Case& c : cases) {
    DRVSETTING s = GreyPrescanBlock(1600, 2000, 0);
    s.SamplesPerPixel = c.samples;
    s.BitsPerSample = c.bits;
    s.UserGamma = c.userGamma;
    s.Dither = c.dither;
    // Asked for in all rows; the scanner without colour capability gets 2 instead.
    s.EdgeEmphasis = 3;
    PrescanScanner scanner;
    scanner.newModel = c.newModel;
    scanner.colourCapable = c.colourCapable;
    const PrescanSetupCommands cmd = BuildPrescanSetup(s, scanner);
    // The window descriptor follows an 8-byte header, so its byte 25 is at index 33.
    EXPECT_EQ(cmd.window0[8 + 25], c.composition) << c.name;
    EXPECT_EQ(cmd.window0[8 + 26], c.bitsPerPixel) << c.name;
    EXPECT_EQ(cmd.image[7], c.edge) << c.name;
    EXPECT_EQ((cmd.window0[50] & 0x08) != 0, c.userGamma != 0) << c.name;
  }
  // High speed at 300 dpi: lines at half the resolution, the length even.
  DRVSETTING s = GreyPrescanBlock(1600, 2000, 1);
  s.Resolution = 300;
  s.ScanningSpeed = 1;
  s.ImageLength = 2001;
  s.DetectPageSize = 1;
  const PrescanSetupCommands cmd = BuildPrescanSetup(s, PrescanScanner{});
  // The line resolution is a big-endian pair: 300 / 2 = 150.
  EXPECT_EQ((cmd.window0[8 + 4] << 8) | cmd.window0[8 + 5], 150);
  EXPECT_EQ(cmd.feed[6], 2);
  EXPECT_EQ(cmd.feed[10], 0x20);
}

}  // namespace
}  // namespace vz::panel
