// The settings blocks and the scan commands through the driver's command
// layer to the virtual scanner: what the scanner records must be what the
// tags asked, and the paper must move as the commands say.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device/scancmds.h"
#include "device/scansettings.h"
#include "device/tests/scanjob.h"
#include "isis/sdkisis.h"
#include "scsi/cmdport.h"
#include "scsi/sdkcmdlayer.h"
#include "scsi/tests/simdevice.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"

namespace vz {
namespace {

using testing::ImageType;
using testing::ScanJob;

// Sends real command blocks through the driver's command layer into a virtual scanner and then
// inspects the scanner's recorded state. The fixture builds the scanner from a scenario text,
// points SimDriver at it and wraps the driver in a port. The first three tests build blocks from a
// ScanJob and send them themselves. The last runs ScanCommands over SimHost, which builds and
// sends the settings when the commands ask for them, and follows the sheets through feeding,
// scanning, unloading and an empty feeder.
class SimDriver : public SDKCommandLayerT<SimDevice> {
 public:
  // Reports that there is no text for any id, and leaves an empty string so the caller never reads
  // an unset buffer.
  bool GetString(int32_t, char* text) {
    text[0] = 0;
    return false;
  }
};

// The count of 3 matters: the paper test uses up sheets 0, 1 and 2 and then expects the feeder to
// be empty.
const char* const kScenario =
    "model VZ-5280CII\nfirmware 1.05\nfeatures 0xF4\nsheet front=text back=text size=letter count=3\n";

class SimScanner : public ::testing::Test {
 protected:
  SimScanner() { Connect(kScenario); }
  // Replaces the scanner together with its memory store, so nothing recorded earlier carries over.
  // The driver must be pointed at the new one straight away, since the assignment destroys the
  // old.
  void Connect(const std::string& text) {
    m_scanner = std::make_unique<vzsim::Scanner>(vzsim::parseScenario(text, "scansetup"), vzsim::makeMemoryStore());
    m_driver.scanner = m_scanner.get();
  }
  // Returns a copy taken at the moment of the call, so it has to be called again after a command
  // to see its effect.
  vzsim::ScannerState State() { return m_scanner->snapshot(); }

  // Declared before m_driver so that it is destroyed after it; the driver holds a bare pointer to
  // it.
  std::unique_ptr<vzsim::Scanner> m_scanner;
  SimDriver m_driver;
  CommandLayerPort<SimDriver> m_port{m_driver};
};

// The 4 types, 7 resolutions and 2 side settings give 56 jobs for one scanner, so each job also
// has to overwrite what the job before it left.
TEST_F(SimScanner, RecordsTheSettingsOfEveryTypeResolutionAndSide) {
  for (ImageType type : {ImageType::BlackWhite, ImageType::Diffusion, ImageType::Grey, ImageType::Colour})
    for (int32_t res : {100, 150, 200, 240, 300, 400, 600})
      for (bool duplex : {false, true}) {
        ScanJob job;
        job.type = type;
        job.resolution = res;
        job.duplex = duplex;
        ScanSettingsInputs in = job.Settings();
        in.scanAhead = 1;
        // An odd number shows the conversion from pages to documents: 7 stays 7 on one side and
        // becomes 4 in duplex.
        in.scanAheadMaxPages = 7;
        // Gives page 0x36 a value other than the default in the grey jobs.
        in.dropOut = type == ImageType::Grey ? 2 : 0;
        const ScanGeometry geometry(job.Geometry());
        ScanSettingsBlocks blocks;
        BuildScanSettings(in, geometry, blocks);
        const std::string what = "type " + std::to_string(int(type)) + " " + std::to_string(res) + " dpi" +
                                 (duplex ? " duplex" : " simplex");
        ASSERT_EQ(SendScanSettings(m_port, blocks), 0) << what;

        const vzsim::ScannerState st = State();
        EXPECT_EQ(st.unitDivisor, 1200) << what;
        EXPECT_EQ(0, std::memcmp(st.scanPage32, blocks.page32.GetBuffer(), 20)) << what;
        EXPECT_EQ(0, std::memcmp(st.scanPage36, blocks.page36.GetBuffer(), 20)) << what;
        EXPECT_EQ(st.scanPage32[6], duplex ? 2 : 0) << what;
        EXPECT_EQ(st.scanPage32[13], duplex ? 4 : 7) << what;  // pages fed ahead
        EXPECT_EQ(0, std::memcmp(st.windows[0], blocks.front.GetBuffer(), 52)) << what;
        // A simplex job sends no back window, so window 1 may still hold the block of an earlier
        // duplex job.
        if (duplex) {
          EXPECT_EQ(0, std::memcmp(st.windows[1], blocks.back.GetBuffer(), 52)) << what;
        }

        // As the scanner understands the window: the page at the asked
        // resolution, centred on the transport.
        for (int id = 0; id < (duplex ? 2 : 1); ++id) {
          const vzsim::WindowParams w = vzsim::WindowParams::decode(st.windows[id], st.unitDivisor);
          const int32_t page = res * 17 / 2;
          // The width in pixels is capped: at 300 dpi the page has 2550 and fits, at 400 dpi it
          // has 3400 and is cut to 3024.
          const int32_t width = std::min(page, 3024);
          EXPECT_EQ(w.id, id) << what;
          EXPECT_EQ(w.xres, res) << what;
          EXPECT_EQ(w.yres, res) << what;
          EXPECT_EQ(int32_t(w.pixels()), width) << what;
          EXPECT_EQ(int64_t(w.length) * res / 1200, res * 11) << what;
          // Uses the uncapped page width, so the corner is the same at each resolution: at 400
          // dpi, 6048 - 3400 * 1200 / 400 / 2 = 948.
          EXPECT_EQ(w.x0, 6048 - page * 1200 / res / 2) << what;
          EXPECT_EQ(w.y0, 0) << what;
          const uint8_t composition = type == ImageType::Colour      ? 5
                                      : type == ImageType::Grey      ? 2
                                      : type == ImageType::Diffusion ? 1
                                                                     : 0;
          EXPECT_EQ(w.composition, composition) << what;
          // Diffusion is one bit here because the job's default capabilities leave it to the
          // scanner.
          EXPECT_EQ(w.bits, type == ImageType::Colour || type == ImageType::Grey ? 8 : 1) << what;
        }
      }
}

TEST_F(SimScanner, MarginsDetectionAndResolutionTricksAsTheScannerSeesThem) {
  struct Row {
    const char* what;
    ScanJob job;
    // Kept beside the job and copied into the inputs below, as ScanJob has no field for it.
    long colorSmoothing;
    uint16_t xres, yres;
    // The 5 mm margin at 200 dpi is 234 units, which moves the corner from 948 to 714. Both sides
    // together add 78 pixels, or 468 units, so 10200 becomes 10668.
    int32_t x0, y0;
    uint32_t width, length;  // 1/1200 inch
    uint8_t autoSize;
  } rows[] = {
      {"5 mm margin at 200 dpi", {.margin = 5}, 0, 200, 200, 714, -234, 10668, 13668, 0},
      {"detection", {.margin = 5, .detectPageSize = true}, 0, 200, 200, 0, -234, 12096, 768, 1},
      {"fast mode", {.resolution = 300, .margin = 5, .scanningSpeed = 1}, 0, 300, 150, 712, -232, 10672, 13672, 0},
      {"colour smoothing", {.resolution = 100, .type = ImageType::Colour}, 1, 300, 100, 948, 0, 10200, 13200, 0},
  };
  for (const Row& r : rows) {
    ScanSettingsInputs in = r.job.Settings();
    in.colorSmoothing = r.colorSmoothing;
    ScanSettingsBlocks blocks;
    BuildScanSettings(in, ScanGeometry(r.job.Geometry()), blocks);
    ASSERT_EQ(SendScanSettings(m_port, blocks), 0) << r.what;
    const vzsim::ScannerState st = State();
    const vzsim::WindowParams w = vzsim::WindowParams::decode(st.windows[0], st.unitDivisor);
    EXPECT_EQ(w.xres, r.xres) << r.what;
    EXPECT_EQ(w.yres, r.yres) << r.what;
    EXPECT_EQ(w.x0, r.x0) << r.what;
    EXPECT_EQ(w.y0, r.y0) << r.what;
    EXPECT_EQ(w.width, r.width) << r.what;
    EXPECT_EQ(w.length, r.length) << r.what;
    // AUTO_SIZE is bit 0x20 of byte 10, masked out here because the byte holds other flags too.
    EXPECT_EQ(st.scanPage32[10] & 0x20, r.autoSize ? 0x20 : 0) << r.what;
  }
}

TEST_F(SimScanner, RejectedSettingsStopAtTheFirstFailingBlock) {
  ScanJob job;
  job.resolution = 700;  // beyond the scanner's resolutions: the window is refused
  ScanSettingsBlocks blocks;
  BuildScanSettings(job.Settings(), ScanGeometry(job.Geometry()), blocks);
  // Sending is not undone on failure: page 0x32 goes out before the window, so the scanner keeps
  // it although the call returns an error.
  EXPECT_LT(SendScanSettings(m_port, blocks), 0);
  const vzsim::ScannerState st = State();
  EXPECT_EQ(st.scanPage32[4], 0x32);  // the blocks before it stay in effect
  EXPECT_NE(vzsim::WindowParams::decode(st.windows[0], st.unitDivisor).xres, 700);  // not stored

  SendScannerStage(m_port, true);
  // The whole byte is compared, so switching the stage must leave no other flag set in it.
  EXPECT_EQ(State().scanPage32[10], 0x80);
  SendScannerStage(m_port, false);
  EXPECT_EQ(State().scanPage32[10], 0);
}

// The scan commands' host over the virtual scanner: the driver's commands,
// and its settings built from a job.
class SimHost : public ScanCommandHost {
 public:
  SimHost(SimDriver& driver, CommandLayerPort<SimDriver>& port) : m_driver(driver), m_port(port) {}
  // Read afresh whenever the settings are sent, so a test can change it between two commands.
  ScanJob job;
  int32_t manualFeed = 0;
  // Counts the reports of status 0 to the panel.
  int statusIdle = 0;

  void ExecCommand(SDKCmdC& cdb) override { m_driver.ExecCommand(cdb); }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override { m_driver.ExecRead(cdb, buffer, length); }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t length) override { m_driver.ExecWrite(cdb, data, length); }
  bool IsSimulated() const override { return false; }
  void LogText(const char*) override {}
  // A fixed time, so that a time stored by the commands can be checked exactly.
  uint32_t Now() override { return 42; }
  int32_t ManualFeed() override { return manualFeed; }
  long ScanAhead() override { return 0; }
  long DetectPageSize() override { return 0; }
  void FixScannerBits() override {}
  void SendSettingToScanner() override {
    ScanSettingsBlocks blocks;
    BuildScanSettings(job.Settings(), ScanGeometry(job.Geometry()), blocks);
    // The method returns nothing, so a failure code has to travel on as an exception.
    if (int32_t rc = SendScanSettings(m_port, blocks)) SDKThrow(rc);
  }
  void SendDriverStatusToPanel(int32_t status, int32_t) override { statusIdle += status == 0; }
  // Throws instead of waiting, so a command that runs out of paper ends the test and does not hang
  // it.
  void WaitForPaper(int32_t, bool) override { SDKThrow(PIX_ERR_CANCEL); }
  bool PrescanAvailable() override { return false; }
  int32_t PrescanDialog(int32_t) override { return PRESCAN_NOTCHECKED; }
  void SendSettingsToPanel(int32_t, uint32_t) override {}
  void GetSettingFromPanel(int32_t) override {}
  void KeepPrescanWidths() override {}
  void ReadDetectionLines(uint64_t) override {}
  std::optional<DetectedWidth> DetectWidthInLines(uint32_t, uint32_t) override { return std::nullopt; }

 private:
  SimDriver& m_driver;
  CommandLayerPort<SimDriver>& m_port;
};

TEST_F(SimScanner, PaperMovesAsTheCommandsSay) {
  SimHost host(m_driver, m_port);
  ScanCommandState state;
  ScanCommands cmds(host, state);

  cmds.ExecObjectPositionCommand();  // feed
  vzsim::ScannerState st = State();
  EXPECT_EQ(st.currentSheet, 0);
  EXPECT_EQ(st.phase, vzsim::SheetPhase::Loaded);

  cmds.ExecScanCommand(false, false, false);
  st = State();
  EXPECT_EQ(st.phase, vzsim::SheetPhase::Scanning);
  EXPECT_EQ(st.scanWindowCount, 1);
  EXPECT_EQ(st.scanWindows[0], 0);

  // The Letter sheet lies exactly in the centred Letter window.
  const DetectedWidth size = cmds.ReadImageSize(200);
  // The window is as wide as the sheet, so no offset remains and 8.5 inches at 200 dpi give 1700
  // pixels.
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.width, 1700);

  cmds.ExecAbortCommand(true);  // unload
  st = State();
  EXPECT_EQ(st.phase, vzsim::SheetPhase::None);
  EXPECT_EQ(st.currentSheet, -1);
  EXPECT_EQ(host.statusIdle, 1);

  // Both sides: the window list 0, 1.
  state.duplexWhenDefineScanMode = true;
  host.job.duplex = true;
  // No feed comes first this time: the scan takes in sheet 1 by itself.
  cmds.ExecScanCommand(false, false, false);
  st = State();
  EXPECT_EQ(st.currentSheet, 1);
  EXPECT_EQ(st.scanWindowCount, 2);
  EXPECT_EQ(st.scanWindows[1], 1);
  EXPECT_EQ(st.windows[1][8], 1);

  // STOP BATCH: no further sheet is taken in.
  cmds.ExecStopBatchCommand(false);
  EXPECT_EQ(State().stopBatch, 1);
  // Sheet 2 is still in the feeder, so the missing page must come from the stopped batch and not
  // from running out of paper.
  try {
    cmds.ExecObjectPositionCommand();
    ADD_FAILURE() << "a sheet was fed after STOP BATCH";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_NOPAGE);
  }
  // The 42 is the host's fixed clock, which shows that the refused feed noted its time.
  EXPECT_EQ(state.noPageTime, 42u);
  cmds.ExecAbortCommand(false);

  // CLIP WINDOW scans the next sheet in place with the windows set.
  cmds.ExecClipWindow();
  st = State();
  EXPECT_EQ(st.currentSheet, 2);
  EXPECT_EQ(st.phase, vzsim::SheetPhase::Scanning);
  cmds.ExecAbortCommand(false);

  // An empty feeder: the SCAN fails, and the driver leaves idle and unloaded.
  host.statusIdle = 0;
  try {
    // The scenario's three sheets are used up by now. Reaching the line after this call means that
    // no error was thrown.
    cmds.ExecScanCommand(false, false, false);
    ADD_FAILURE() << "SCAN succeeded on an empty feeder";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_NOPAGE);
  }
  EXPECT_EQ(State().phase, vzsim::SheetPhase::None);
  EXPECT_EQ(host.statusIdle, 2);
}

}  // namespace
}  // namespace vz
