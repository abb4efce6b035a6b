// The driver's exchange with a test panel in this process, through PixMain
// and the real panel link library: changed tags reach the panel, the
// panel's settings come back into the tags fitted to their choices and
// without echo, and nothing changes without a panel. Scans against the
// virtual scanner show the panel the driver's status and page count in
// order, take the panel's settings at the batch start, run the panel's
// prescan, and refuse a suspend while the scanner is busy.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/serviceproxy.h"
#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/tests/scenariofolder.h"

namespace {

const int g_unattended = _putenv("VZ_UNATTENDED=1");
// One scanner for the whole program (the transport DLLs read the scenario
// once): two sheets in the feeder, put back after every batch that emptied it.
ScenarioFolder g_scanner("vzpanelxchg-",
                         "model VZ-5280CII\nconnection usb\nrefill yes\n"
                         "sheet front=text back=photo size=letter count=2\n");
constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";

// A started driver on the simulated connection, with the panel key emptied.
class PanelExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeletePanelKey();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", "None", kIni);
  }
  void Start() {
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    ASSERT_NE(entry, nullptr);
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  }
  void TearDown() override {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    DeletePanelKey();
    std::error_code ec;
    std::filesystem::remove(Profile(), ec);
  }

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  long GetLong(uint16_t tag) {
    int32_t v = 0;
    EXPECT_EQ(Send(PIX_TAG_GET_LONG, Tag(tag), &v), 0);
    return v;
  }
  long XResolution() {
    int32_t r[2] = {0, 1};
    EXPECT_EQ(Send(PIX_TAG_GET_RATIONAL, Tag(TAG_XRESOLUTION), r), 0);
    return r[1] ? r[0] / r[1] : 0;
  }
  static std::string Profile() { return (std::filesystem::temp_directory_path() / "vzpanelxchg.ini").string(); }
  // Saving the settings to a file first takes the panel's settings in.
  void SaveProfile() { EXPECT_EQ(Send(PIX_TAG_SAVE_FILE, 0, Profile().data()), 0); }

  // The panel's stored block: the driver's current settings, with changes.
  static void StorePanelBlock(const DRVSETTING& block) { WritePanelBinary(kValueScanSetting, &block, sizeof block); }

  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
};

std::vector<PanelMessage> Settings(const std::vector<PanelMessage>& all) {
  std::vector<PanelMessage> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [](const PanelMessage& m) { return m.message == WM_SEND_SETTING || m.message == WM_SEND_SETTINGEX; });
  return out;
}

bool Has(const std::vector<PanelMessage>& all, uint32_t message, intptr_t bit, intptr_t value) {
  return std::find(all.begin(), all.end(), PanelMessage{message, bit, value}) != all.end();
}

bool HasBit(const std::vector<PanelMessage>& all, uint32_t message, intptr_t bit) {
  return std::any_of(all.begin(), all.end(),
                     [&](const PanelMessage& m) { return m.message == message && m.wParam == bit; });
}

TEST_F(PanelExchangeTest, ChangedTagsReachThePanel) {
  TestPanel panel;
  Start();
  // The start announces every field, the second group too.
  const auto atStart = Settings(panel.Messages());
  EXPECT_TRUE(Has(atStart, WM_SEND_SETTING, DRVSET_UNITDIVISOR, 1200));
  EXPECT_TRUE(HasBit(atStart, WM_SEND_SETTING, DRVSET_RESOLUTION));
  EXPECT_TRUE(HasBit(atStart, WM_SEND_SETTINGEX, DRVSET_TEXTENHANCE_BRIGHTNESS));

  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BRIGHTNESS), Value(140)), 0);
  EXPECT_TRUE(Has(Settings(panel.Messages()), WM_SEND_SETTING, DRVSET_BRIGHTNESS, 140));

  panel.ClearMessages();
  int32_t resolution[2] = {300, 1};
  ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), resolution), 0);
  const auto afterResolution = Settings(panel.Messages());
  EXPECT_TRUE(Has(afterResolution, WM_SEND_SETTING, DRVSET_RESOLUTION, 300));
  EXPECT_TRUE(HasBit(afterResolution, WM_SEND_SETTING, DRVSET_PAGEWIDTH));
  EXPECT_TRUE(HasBit(afterResolution, WM_SEND_SETTING, DRVSET_PAGELENGTH));

  // Grey: the bits go, the dither never does.
  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BITSPERSAMPLE), Value(8)), 0);
  const auto grey = Settings(panel.Messages());
  EXPECT_TRUE(Has(grey, WM_SEND_SETTING, DRVSET_BITSPERSAMPLE, 8));
  EXPECT_FALSE(HasBit(grey, WM_SEND_SETTING, DRVSET_DITHER));
  // A change of a tag alone never sends the side.
  EXPECT_FALSE(HasBit(grey, WM_SEND_SETTING, DRVSET_DUPLEX));
}

// Restoring all tags re-applies what depends on them, then sends the
// settings to the panel once: a kept scan-single-page mode ends blank skip
// again, whatever order the tags came back in.
TEST_F(PanelExchangeTest, RestoringAllTagsReappliesAndSendsTheSettingsOnce) {
  constexpr uint16_t kBlankSkip = 0x701;
  TestPanel panel;
  Start();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_TWAIN_SCANMODE), Value(1)), 0);
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(kBlankSkip), Value(1)), 0);
  ASSERT_EQ(GetLong(kBlankSkip), 1);
  ASSERT_EQ(Send(PIX_TAG_SAVE_VALUE, 0, nullptr), 0);
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_TWAIN_SCANMODE), Value(0)), 0);
  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_RESTORE_VALUE, 0, nullptr), 0);
  EXPECT_EQ(GetLong(TAG_TWAIN_SCANMODE), 1);
  EXPECT_EQ(GetLong(kBlankSkip), 0) << "a single page at a time skips no blank page";
  // The unit divisor goes only with the whole block.
  const auto sent = Settings(panel.Messages());
  EXPECT_EQ(std::count_if(
                sent.begin(), sent.end(),
                [](const PanelMessage& m) { return m.message == WM_SEND_SETTING && m.wParam == DRVSET_UNITDIVISOR; }),
            1);
}

// The scan type tells the panel the side it scans, on every write: the
// duplex field carries the side (1 both sides, 0 one side).
TEST_F(PanelExchangeTest, TheScanTypeSendsTheSide) {
  TestPanel panel;
  Start();
  const struct {
    int32_t scanType;
    intptr_t side;
  } rows[] = {{4, 1}, {4, 1}, {3, 0}, {0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.scanType);
    panel.ClearMessages();
    ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), Value(r.scanType)), 0);
    const auto sent = Settings(panel.Messages());
    EXPECT_TRUE(Has(sent, WM_SEND_SETTING, DRVSET_DUPLEX, r.side));
    EXPECT_TRUE(HasBit(sent, WM_SEND_SETTING, DRVSET_INITIALDUPLEX));
  }
}

TEST_F(PanelExchangeTest, ThePanelsSettingsComeBackFittedAndWithoutEcho) {
  TestPanel panel;
  Start();
  DRVSETTING block = InitPanelSetting();
  block.Resolution = 300;
  block.Brightness = 999;  // beyond the tag's range: its highest value
  block.BrightnessAuto = 0;
  block.BitsPerSample = 8;  // grey, as the panel's mode says
  block.SamplesPerPixel = 1;
  block.ModeEx = 3;
  StorePanelBlock(block);
  panel.ClearMessages();
  SaveProfile();
  EXPECT_EQ(XResolution(), 300);
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), 255);
  EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), 8);
  // Taking the panel's settings in sends none of them back.
  EXPECT_TRUE(Settings(panel.Messages()).empty());

  // Values no choice holds leave the tags as they are.
  block.Resolution = 12345;
  block.BitsPerSample = 7;
  block.Brightness = 60;
  StorePanelBlock(block);
  SaveProfile();
  EXPECT_EQ(XResolution(), 300);
  EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), 8);
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), 60);

  // After the exchange the driver's own changes reach the panel again.
  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BRIGHTNESS), Value(90)), 0);
  EXPECT_TRUE(Has(Settings(panel.Messages()), WM_SEND_SETTING, DRVSET_BRIGHTNESS, 90));
}

TEST_F(PanelExchangeTest, WithoutAPanelTheTagsStay) {
  Start();
  const long brightness = GetLong(TAG_BRIGHTNESS);
  DRVSETTING block = InitPanelSetting();
  block.Brightness = brightness == 10 ? 20 : 10;
  StorePanelBlock(block);
  SaveProfile();
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), brightness);
}

// --- Scans with the panel present ------------------------------------------

constexpr int32_t kScanFeeder = 3, kScanDuplex = 4;
constexpr int32_t kStatusIdle = 0, kStatusScanning = 1;
// Letter in 8-bit grey: one side at 200 and at 300 dpi.
constexpr uint64_t kSideBytes200 = 1700ull * 2200ull;
constexpr uint64_t kSideBytes300 = 2550ull * 3300ull;
constexpr DWORD kPageBoundMs = 30000;

// The settings the panel shows: every field the driver sent, latest last.
DRVSETTING PanelView(const std::vector<PanelMessage>& all) {
  DRVSETTING block{};
  int32_t words[sizeof block / 4] = {};
  for (const PanelMessage& m : all) {
    const int first = m.message == WM_SEND_SETTING ? 1 : m.message == WM_SEND_SETTINGEX ? 34 : 0;
    if (first == 0) continue;
    for (int k = 0; k < 32; ++k)
      if (static_cast<uint32_t>(m.wParam) == (1u << k) && first + k < 39)
        words[first + k] = static_cast<int32_t>(m.lParam);
  }
  std::memcpy(&block, words, sizeof block);
  return block;
}

// The driver's status, page-count and prescan messages in order, each run
// of one status as one letter: "S" scanning, "I" idle, "W" waiting, "c" a
// page counted, "P" the prescan dialog asked for.
std::string StatusTrail(const std::vector<PanelMessage>& all) {
  std::string trail;
  for (const PanelMessage& m : all) {
    char c = 0;
    if (m.message == WM_SET_PANELCOUNT)
      c = m.wParam == -1 ? 'c' : '?';
    else if (m.message == WM_PRESCAN_DIALOG)
      c = 'P';
    else if (m.message == WM_SEND_DRIVERSTATUS)
      c = m.wParam == kStatusScanning ? 'S' : m.wParam == kStatusIdle ? 'I' : m.wParam == 2 ? 'W' : '?';
    if (c == 0 || (c != 'c' && c != 'P' && !trail.empty() && trail.back() == c)) continue;
    trail += c;
  }
  return trail;
}

size_t CountOf(const std::vector<PanelMessage>& all, uint32_t message) {
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [&](const PanelMessage& m) { return m.message == message; }));
}

// The answer of the driver's service window to a suspend query.
LRESULT QuerySuspend(LPARAM flags) {
  HWND service = FindWindowA(vz::kServiceWindowClass, nullptr);
  if (service == nullptr) return -1;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(service, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, flags, SMTO_NORMAL, 10000, &answer))
    return -2;
  return static_cast<LRESULT>(answer);
}

struct Batch {
  std::vector<uint64_t> pages;  // bytes of each page delivered
  int32_t end = 0;              // the code that ended the batch
};

// A driver on the virtual scanner (Still Image) with a test panel window.
class PanelScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeletePanelKey();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
  }
  void TearDown() override {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    DeletePanelKey();
  }

  // Starts the driver for 8-bit grey pages at 200 dpi, simplex or duplex,
  // and stores on the panel what the driver showed it, with the side.
  void Start(TestPanel& panel, int32_t scanType) {
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    ASSERT_NE(entry, nullptr);
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
    ASSERT_EQ(SetLong(TAG_SCANTYPE, scanType), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, 8), 0);
    ASSERT_EQ(SetResolution(200), 0);
    DRVSETTING block = PanelView(panel.Messages());
    block.Duplex = block.InitialDuplex = scanType == kScanDuplex ? 1 : 0;
    StorePanel(block);
  }
  void End() {
    ASSERT_EQ(entry(handle, PIX_DRV_EDRIVER, 0, nullptr), 0);
    handle = 0;
    FreeLibrary(module);
    module = nullptr;
  }
  static void StorePanel(const DRVSETTING& block) { WritePanelBinary(kValueScanSetting, &block, sizeof block); }

  int32_t SetLong(uint16_t tag, intptr_t v) { return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(v)); }
  int32_t SetResolution(int32_t dpi) {
    int32_t r[2] = {dpi, 1};
    const int32_t x = entry(handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, r);
    return x != 0 ? x : entry(handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, r);
  }
  long GetLong(uint16_t tag) {
    int32_t v = 0;
    EXPECT_EQ(entry(handle, PIX_TAG_GET_LONG, tag, &v), 0);
    return v;
  }

  // Pages until the driver ends the batch (at most 8).
  Batch Scan() {
    Batch b;
    int32_t loaded = 0;
    if ((b.end = AnswerCode(entry(handle, PIX_DRV_STACK, 1, &loaded))) != 0) return b;
    if (loaded != PIX_DRV_STACKPAGE) {
      b.end = PIX_ERR_NOPAGE;
      return b;
    }
    std::vector<uint8_t> piece(0x8000);
    for (int guard = 0; guard < 8; ++guard) {
      if ((b.end = AnswerCode(entry(handle, PIX_DRV_SPAGE, 0, nullptr))) != 0) break;
      uint64_t bytes = 0;
      int32_t n = 0;
      // Every page is read within a bound, however the driver answers.
      const DWORD began = GetTickCount();
      while ((n = entry(handle, PIX_DRV_DATA, piece.size(), piece.data())) >= 0) {
        bytes += static_cast<uint64_t>(n);
        if (n == 0) Sleep(1);
        if (GetTickCount() - began > kPageBoundMs) {
          ADD_FAILURE() << "page " << b.pages.size() + 1 << " not ended after " << bytes << " bytes";
          n = PIX_ERR_CANCEL;
          break;
        }
      }
      b.pages.push_back(bytes);
      if (AnswerCode(n) != PIX_ERR_ENDZONE) {
        b.end = AnswerCode(n);
        break;
      }
      // Ends this page's stack: the driver moves on to the next side.
      if ((b.end = AnswerCode(entry(handle, PIX_DRV_ESTACK, 0, nullptr))) != 0) break;
    }
    return b;
  }

  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
};

TEST_F(PanelScanTest, ThePanelSeesTheScanStatusAndCountsEveryPage) {
  // The page count, as the panel program counts: one for every sheet
  // whose data ended, both sides of a duplex sheet being one.
  struct Row {
    const char* name;
    int32_t scanType;
    size_t pages, counted;
  } rows[] = {{"simplex", kScanFeeder, 2, 2}, {"duplex", kScanDuplex, 4, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestPanel panel;
    ASSERT_NO_FATAL_FAILURE(Start(panel, row.scanType));
    const DWORD status = 0xFFFF;
    WritePanelBinary(kValueDriverStatus, &status, sizeof status);
    panel.ClearMessages();

    const Batch b = Scan();
    EXPECT_EQ(b.end, PIX_ERR_NOPAGE);
    ASSERT_EQ(b.pages.size(), row.pages);
    for (uint64_t bytes : b.pages) EXPECT_EQ(bytes, kSideBytes200);
    const auto messages = panel.Messages();
    EXPECT_EQ(CountOf(messages, WM_SET_PANELCOUNT), row.counted);
    // Each sheet: scanning, its count, idle once it is out; then a scan
    // that finds the feeder empty leaves the driver idle.
    std::string expected;
    for (size_t i = 0; i < row.counted; ++i) expected += "ScI";
    EXPECT_EQ(StatusTrail(messages), expected + "SI");
    int32_t stored = -1;
    ASSERT_TRUE(ReadPanelBinary(kValueDriverStatus, &stored, sizeof stored));
    EXPECT_EQ(stored, kStatusIdle);

    // The end of the driver is the last status the panel gets.
    panel.ClearMessages();
    ASSERT_NO_FATAL_FAILURE(End());
    EXPECT_EQ(StatusTrail(panel.Messages()), "I");
  }
}

// A panel slow to take the batch start's status does not hold up the pages:
// the panel here keeps the scanning status until the application has the
// first page's data (at most 4 s, less than the panel link's 5 s time-out),
// and the batch still ends with every message delivered in order.
TEST_F(PanelScanTest, ASlowPanelDoesNotHoldUpThePages) {
  HANDLE dataCame = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> heldUntilData{false};
  TestPanel::Options options;
  options.onMessage = [&](TestPanel&, const PanelMessage& m) {
    if (m.message == WM_SEND_DRIVERSTATUS && m.wParam == kStatusScanning && !heldUntilData)
      heldUntilData = WaitForSingleObject(dataCame, 4000) == WAIT_OBJECT_0;
  };
  TestPanel panel(options);
  ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
  ASSERT_EQ(SetLong(TAG_SCANAHEAD, 1), 0);
  panel.ClearMessages();

  // The page start without a stack check: the batch starts on the scan
  // thread.
  ASSERT_EQ(AnswerCode(entry(handle, PIX_DRV_SPAGE, 0, nullptr)), 0);
  std::vector<uint8_t> piece(0x8000);
  int32_t n = 0;
  const DWORD began = GetTickCount();
  while ((n = entry(handle, PIX_DRV_DATA, piece.size(), piece.data())) == 0 && GetTickCount() - began < kPageBoundMs)
    Sleep(1);
  SetEvent(dataCame);
  EXPECT_GT(n, 0);
  // The rest of the batch as usual.
  while ((n = entry(handle, PIX_DRV_DATA, piece.size(), piece.data())) >= 0 && GetTickCount() - began < kPageBoundMs) {
  }
  EXPECT_EQ(AnswerCode(n), PIX_ERR_ENDZONE);
  int32_t end = 0;
  for (int side = 0; side < 8 && (end = AnswerCode(entry(handle, PIX_DRV_SPAGE, 0, nullptr))) == 0; ++side)
    while ((n = entry(handle, PIX_DRV_DATA, piece.size(), piece.data())) >= 0 &&
           GetTickCount() - began < kPageBoundMs) {
    }
  EXPECT_EQ(end, PIX_ERR_NOPAGE);
  CloseHandle(dataCame);
  EXPECT_TRUE(heldUntilData) << "the first page waited for the panel to take the scanning status";
  const std::string trail = StatusTrail(panel.Messages());
  EXPECT_EQ(trail.substr(0, 2), "Sc");
  EXPECT_EQ(trail.back(), 'I');
}

TEST_F(PanelScanTest, TheBatchTakesThePanelsSettingsAndShowsThemBack) {
  TestPanel panel;
  ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
  // The operator chose 300 dpi and a brightness on the panel.
  DRVSETTING block = PanelView(panel.Messages());
  block.Resolution = 300;
  block.Brightness = 77;
  block.BrightnessAuto = 0;
  StorePanel(block);
  panel.ClearMessages();

  const Batch b = Scan();
  EXPECT_EQ(b.end, PIX_ERR_NOPAGE);
  ASSERT_EQ(b.pages.size(), 2u);
  for (uint64_t bytes : b.pages) EXPECT_EQ(bytes, kSideBytes300);  // scanned at the panel's resolution
  // The batch start shows the panel the settings it scans with, before it
  // says that it scans.
  const auto messages = panel.Messages();
  const auto scanning = std::find_if(messages.begin(), messages.end(), [](const PanelMessage& m) {
    return m.message == WM_SEND_DRIVERSTATUS && m.wParam == kStatusScanning;
  });
  ASSERT_NE(scanning, messages.end());
  const DRVSETTING shown = PanelView({messages.begin(), scanning});
  EXPECT_EQ(shown.Resolution, 300);
  EXPECT_EQ(shown.Brightness, 77);
  EXPECT_EQ(shown.UnitDivisor, 1200);
}

TEST_F(PanelScanTest, ASuspendIsRefusedOnlyWhileAScanRuns) {
  std::atomic<LRESULT> quiet{0}, asking{0};
  TestPanel::Options options;
  // Asked while the driver waits on the panel in the middle of a page.
  options.onMessage = [&](TestPanel&, const PanelMessage& m) {
    if (m.message != WM_SET_PANELCOUNT || quiet != 0) return;
    quiet = QuerySuspend(0);
    asking = QuerySuspend(1);  // the operator's box goes through the driver's prompt
  };
  TestPanel panel(options);
  ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
  EXPECT_EQ(QuerySuspend(0), TRUE);
  const Batch b = Scan();
  EXPECT_EQ(b.pages.size(), 2u);
  EXPECT_EQ(quiet.load(), BROADCAST_QUERY_DENY);
  EXPECT_EQ(asking.load(), BROADCAST_QUERY_DENY);
  // The batch's last answer reaches the application before the scan thread
  // has wound down; once it has, a suspend is let through.
  const DWORD began = GetTickCount();
  LRESULT after = QuerySuspend(0);
  while (after != TRUE && GetTickCount() - began < 5000) {
    Sleep(10);
    after = QuerySuspend(0);
  }
  EXPECT_EQ(after, TRUE);
  EXPECT_EQ(QuerySuspend(1), TRUE);
}

// The folio flag each page and the batch's end report: the one of the
// settings the batch was taken with. Here the panel says folio only when
// the paper wait takes its settings, with the driver keeping its own sides
// (initial side 4): the first page, scanned with the driver's sides still
// simplex, says folio as the later pages and the end do.
TEST_F(PanelScanTest, EveryPageReportsTheFolioFlagOfTheBatchsSettings) {
  std::atomic<bool> armed{false};
  DRVSETTING folio{};
  TestPanel::Options options;
  options.withDialog = true;
  // The batch start shows the panel its settings after the scan's first
  // look at the panel's, before the paper wait's.
  options.onMessage = [&](TestPanel&, const PanelMessage& m) {
    if (m.message == WM_SEND_SETTING && armed.exchange(false)) StorePanel(folio);
  };
  TestPanel panel(options);
  ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
  ASSERT_EQ(SetLong(TAG_MANUALFEED, 3), 0);
  ASSERT_EQ(SetLong(TAG_MANUALTIMEOUT, 0), 0);  // the empty feeder ends the batch
  folio = PanelView(panel.Messages());
  DRVSETTING simplex = folio;
  simplex.Duplex = simplex.InitialDuplex = 0;
  StorePanel(simplex);
  folio.Duplex = 3;
  folio.InitialDuplex = 4;
  struct Recorder {
    std::vector<int32_t> folio;
    static int32_t Entry(uintptr_t handle, uint32_t message, uintptr_t tag, void* value) {
      if (message == PIX_TAG_SET_LONG && tag == TAG_USER32)
        reinterpret_cast<Recorder*>(handle)->folio.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(value)));
      return 0;
    }
  } recorder;
  SDKDriverLink tail{&Recorder::Entry, 0, reinterpret_cast<uintptr_t>(&recorder), 0};
  ASSERT_GE(entry(handle, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr), 0);
  armed = true;

  const Batch b = Scan();
  EXPECT_EQ(b.end, PIX_ERR_NOPAGE);
  ASSERT_EQ(b.pages.size(), 2u);
  EXPECT_FALSE(armed.load()) << "the panel was shown no settings before the paper wait";
  // One for each page, one at the batch's end.
  EXPECT_EQ(recorder.folio, (std::vector<int32_t>{1, 1, 1}));
}

// The panel's prescan before the batch: the dialog's outcome as the panel
// writes it -> the pages of the batch, its end, and the status trail.
TEST_F(PanelScanTest, ThePrescanDecidesTheBatch) {
  struct Row {
    const char* name;
    int32_t checked;  // the panel's Prescan box
    int32_t outcome;  // PrescanResult written by the panel's dialog, 0: none
    bool panelEnds;   // the panel program ends while its dialog is open
    size_t dialogs, pages;
    int32_t end;
    const char* trail;
  } rows[] = {
      {"not checked", 0, 0, false, 0, 2, PIX_ERR_NOPAGE, "ScIScISI"},
      {"accepted", 1, PRESCAN_OK, false, 1, 2, PIX_ERR_NOPAGE, "SPScIScISI"},
      {"stopped", 1, PRESCAN_CANCEL, false, 1, 0, PIX_ERR_NOPAGE, "SPI"},
      {"closed without an answer", 1, -1, false, 1, 0, PIX_ERR_UNKNOWN, "SPI"},
      // Taken as stopped at once; the idle status has no panel to reach.
      {"panel program ended", 1, 0, true, 1, 0, PIX_ERR_NOPAGE, "SP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<LRESULT> suspend{0};
    TestPanel::Options options;
    options.withDialog = true;
    // The panel's dialog: the box is unchecked for the next batch and the
    // operator's answer written.
    options.onMessage = [&](TestPanel& self, const PanelMessage& m) {
      if (m.message != WM_PRESCAN_DIALOG) return;
      suspend = QuerySuspend(0);
      const int32_t off = 0;
      WritePanelBinary(kValuePrescan, &off, sizeof off);
      if (row.outcome != 0) WritePanelBinary(kValuePrescanResult, &row.outcome, sizeof row.outcome);
      if (row.panelEnds) self.DestroyMainWindow();
    };
    TestPanel panel(options);
    ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
    WritePanelBinary(kValuePrescan, &row.checked, sizeof row.checked);
    panel.ClearMessages();

    const DWORD began = GetTickCount();
    const Batch b = Scan();
    EXPECT_LT(GetTickCount() - began, 20000u);  // no wait outlives the outcome
    EXPECT_EQ(b.end, row.end);
    EXPECT_EQ(b.pages.size(), row.pages);
    for (uint64_t bytes : b.pages) EXPECT_EQ(bytes, kSideBytes200);
    const auto messages = panel.Messages();
    ASSERT_EQ(CountOf(messages, WM_PRESCAN_DIALOG), row.dialogs);
    EXPECT_EQ(StatusTrail(messages), row.trail);
    if (row.dialogs) {
      EXPECT_TRUE(std::find(messages.begin(), messages.end(), PanelMessage{WM_PRESCAN_DIALOG, 0, 1}) != messages.end());
      EXPECT_EQ(suspend.load(), BROADCAST_QUERY_DENY);  // the scanner is the panel's meanwhile
    }
    // No sheet is lost: the next driver, without a prescan, scans them all.
    ASSERT_NO_FATAL_FAILURE(End());
    ASSERT_NO_FATAL_FAILURE(Start(panel, kScanFeeder));
    const Batch next = Scan();
    EXPECT_EQ(next.pages.size(), 2u);
    EXPECT_EQ(next.end, PIX_ERR_NOPAGE);
    ASSERT_NO_FATAL_FAILURE(End());
  }
}

}  // namespace
