// The scan cycle through PixMain against the virtual scanner behind the ASPI
// stand-in: what the scanner is told and how the paper moves at each step of
// the page loop, and that every step ends within its bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/captureclient.h"
#include "tests/driverdll.h"

namespace {

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3;
constexpr int32_t kScanDuplex = 4;

// Five A4 sheets; set before the driver (and the transport it loads) is loaded.
const ScenarioFolder g_scenario("vzscancycle-",
                                "model VZ-5280CII\nconnection scsi\nscsi 0 4\nrefill yes\n"
                                "sheet front=text back=grid size=a4 count=5\n");
const int g_unattended = _putenv("VZ_UNATTENDED=1");

int32_t Tag(uint16_t tag, uint16_t index = 0) {
  return static_cast<int32_t>(tag | (static_cast<uint32_t>(index) << 16));
}

vzsim::ScannerState State() { return vzsim::Scanner::instance().snapshot(); }

class ScanCycleTest : public DriverDllTest {
 protected:
  void SetUp() override {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  void SetLong(uint16_t tag, int32_t value) {
    ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(tag), reinterpret_cast<void*>(intptr_t{value})), 0) << std::hex << tag;
  }
  // PIX_DRV_STACK asking about the feeder: the loaded answer, or the error.
  int32_t Stack(int32_t& loaded) {
    loaded = -1;
    return Send(PIX_DRV_STACK, 1, &loaded);
  }
  // The current window's data in pieces, until its end or an error; answers
  // -4522 for a window read to its end, else the error.
  int32_t ReadWindow(std::vector<uint8_t>& out) {
    std::vector<uint8_t> piece(0x8000);
    for (;;) {
      const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) return n;
      out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
  }
};

TEST_F(ScanCycleTest, PageLoadedFeedsAndPageStartTellsTheScannerTheBatchAndScans) {
  SetLong(TAG_SCANTYPE, kScanFeeder);
  SetLong(TAG_BITSPERSAMPLE, 8);
  const vzsim::ScannerState before = State();

  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  EXPECT_EQ(loaded, PIX_DRV_STACKPAGE);
  vzsim::ScannerState st = State();
  EXPECT_EQ(st.phase, vzsim::SheetPhase::Loaded);  // OBJECT POSITION fed the sheet
  EXPECT_EQ(st.totalCount, before.totalCount + 1);

  Send(PIX_DRV_SPAGE, 0, nullptr);
  st = State();
  // The batch's settings as the scanner took them: a grey simplex window of
  // the page at the default resolution, no batch, one window scanned.
  const vzsim::WindowParams w = vzsim::WindowParams::decode(st.windows[0], st.unitDivisor);
  EXPECT_EQ(w.composition, 2);
  EXPECT_EQ(w.bits, 8);
  EXPECT_EQ(st.scanPage32[6], 0);  // one side
  EXPECT_EQ(st.scanWindowCount, 1);
  EXPECT_EQ(st.scanWindows[0], 0);
  // The sheet the page-loaded check fed is the one scanned: no second feed.
  EXPECT_EQ(st.totalCount, before.totalCount + 1);
}

TEST_F(ScanCycleTest, DuplexSendsBothWindowsAndScansBothSides) {
  SetLong(TAG_SCANTYPE, kScanDuplex);
  SetLong(TAG_BITSPERSAMPLE, 8);
  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  Send(PIX_DRV_SPAGE, 0, nullptr);
  const vzsim::ScannerState st = State();
  EXPECT_EQ(st.scanPage32[6], 2);
  EXPECT_EQ(st.scanWindowCount, 2);
  EXPECT_EQ(st.scanWindows[1], 1);
  EXPECT_EQ(vzsim::WindowParams::decode(st.windows[1], st.unitDivisor).id, 1);
}

// EndDriver while the scan thread is inside a page: the driver ends within
// its bounds and the scanner is left without a sheet half-scanned.
TEST_F(ScanCycleTest, EndDriverDuringAPageEndsTheScanAndUnloads) {
  SetLong(TAG_SCANTYPE, kScanFeeder);
  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  Send(PIX_DRV_SPAGE, 0, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_EQ(Send(PIX_DRV_EDRIVER, 0, nullptr), 0);
  handle = 0;
  EXPECT_LT(GetTickCount() - start, 70000u);
  EXPECT_EQ(State().phase, vzsim::SheetPhase::None);
}

// A page asked of the simulated connection ends (the capture client's start
// of a page), and the driver still ends and closes: the page loop neither
// spins without end nor ignores the end of the driver.
TEST(ScanCycleNone, PageRequestReturnsAndTheDriverEndsAndCloses) {
  DriverSection section("Zerin VZ-5280CII", "None");
  const DWORD start = GetTickCount();
  const ClientRun run = RunClient("VZ5280II.dll open start ?msg 0x522 end close", 60000);
  EXPECT_LT(GetTickCount() - start, 30000u) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("> close"), std::string::npos) << run.output;
}

}  // namespace
