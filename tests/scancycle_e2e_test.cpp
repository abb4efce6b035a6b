// The scan cycle through PixMain against the virtual scanner behind the ASPI
// stand-in: what the scanner is told and how the paper moves at each step of
// the page loop, and that every step ends within its bounds.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/captureclient.h"
#include "tests/childoutput.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"

namespace {

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3;
constexpr int32_t kScanDuplex = 4;

// Sixty A4 sheets; set before the driver (and the transport it loads) is loaded.
const ScenarioFolder g_scenario("vzscancycle-",
                                "model VZ-5280CII\nconnection scsi\nscsi 0 4\nrefill yes\n"
                                "sheet front=text back=grid size=a4 count=60\n");
const int g_unattended = _putenv("VZ_UNATTENDED=1");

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
      if (n < 0) return AnswerCode(n);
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

  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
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

  // The whole page, then the sheet goes out: without scan-ahead nothing
  // stays in the scanner.
  std::vector<uint8_t> page;
  EXPECT_EQ(ReadWindow(page), PIX_ERR_ENDZONE);
  EXPECT_EQ(page.size(), size_t{1700} * 2200);
  for (int i = 0; i < 100 && State().phase != vzsim::SheetPhase::None; ++i) Sleep(20);
  EXPECT_EQ(State().phase, vzsim::SheetPhase::None);
  EXPECT_EQ(State().totalCount, before.totalCount + 1);
}

// The framework's trace, on for one driver: the batch start writes the
// window it scans.
class ScanCycleTraced : public ScanCycleTest {
 protected:
  void SetUp() override {
    m_trace = (std::filesystem::temp_directory_path() / "vzscancycle-trace.log").string();
    std::filesystem::remove(m_trace);
    WritePrivateProfileStringA("Scanner", "SDKDebug", "-1", kIni);
    WritePrivateProfileStringA("Scanner", "SDKDebugFile", m_trace.c_str(), kIni);
    ScanCycleTest::SetUp();
  }
  void TearDown() override {
    ScanCycleTest::TearDown();
    WritePrivateProfileStringA("Scanner", "SDKDebug", nullptr, kIni);
    WritePrivateProfileStringA("Scanner", "SDKDebugFile", nullptr, kIni);
    std::error_code ec;
    std::filesystem::remove(m_trace, ec);
  }
  std::string m_trace;
};

TEST_F(ScanCycleTraced, TheBatchStartTracesItsWindow) {
  SetLong(TAG_SCANTYPE, kScanFeeder);
  SetLong(TAG_BITSPERSAMPLE, 8);
  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
  std::vector<uint8_t> page;
  EXPECT_EQ(ReadWindow(page), PIX_ERR_ENDZONE);
  std::ifstream in(m_trace, std::ios::binary);
  const std::string trace((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(trace.find("ScanBatchStart: ImageLength = 2200, SamplesPerPixel = 1, BitsPerSample = 8, XResolution = 200"),
            std::string::npos)
      << trace.substr(0, 2000);
}

TEST_F(ScanCycleTest, DuplexSendsBothWindowsAndScansBothSides) {
  SetLong(TAG_SCANTYPE, kScanDuplex);
  SetLong(TAG_BITSPERSAMPLE, 8);
  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
  const vzsim::ScannerState st = State();
  EXPECT_EQ(st.scanPage32[6], 2);
  EXPECT_EQ(st.scanWindowCount, 2);
  EXPECT_EQ(st.scanWindows[1], 1);
  EXPECT_EQ(vzsim::WindowParams::decode(st.windows[1], st.unitDivisor).id, 1);
}

// The application's open settings dialog greys its controls while a scan
// runs, and its timer gives them back once the scan has ended.
TEST_F(ScanCycleTest, AnOpenDialogIsGreyedWhileAScanRuns) {
  SetLong(TAG_SCANTYPE, kScanFeeder);
  SetLong(TAG_BITSPERSAMPLE, 8);
  // Scanning ahead keeps the scan going until the application ends it.
  SetLong(TAG_SCANAHEAD, 1);
  dialogtour::ExtendedRecord record{nullptr, 1, 0, nullptr, nullptr};
  ASSERT_EQ(Send(PIX_DRV_EXTENDED_DIALOG, 0, &record), 0);
  HWND dialog = record.hDialog;
  ASSERT_NE(dialog, nullptr);
  // A combo box, a scroll bar and a push-function button follow the scan; a
  // push-dialog button bound to no tag stays usable.
  const int ids[] = {1028, 1023, 1045, 1053};
  auto enabled = [&] {
    std::string states;
    for (int id : ids) states += IsWindowEnabled(dialogtour::Child(dialog, id)) ? '1' : '0';
    return states;
  };
  ASSERT_EQ(enabled(), "1111");

  int32_t loaded = 0;
  ASSERT_EQ(Stack(loaded), 0);
  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
  SendMessageA(dialog, WM_SIZE, 0, 0);  // the dialog refreshes, as when it is resized
  EXPECT_EQ(enabled(), "0001") << "while the scan runs";

  std::vector<uint8_t> page;
  EXPECT_EQ(ReadWindow(page), PIX_ERR_ENDZONE);
  SendMessageA(dialog, WM_SIZE, 0, 0);
  EXPECT_EQ(enabled(), "0001") << "while the scan goes on ahead";
  EXPECT_GE(AnswerCode(Send(PIX_DRV_SCANAHEADCLEAR, 0, nullptr)), 0);
  // The dialog's timer refreshes it once the scan is over.
  const DWORD end = GetTickCount() + 20000;
  while (enabled() != "1111" && GetTickCount() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(20);
  }
  EXPECT_EQ(enabled(), "1111") << "after the scan";
  SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(record.hDialog, nullptr);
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

// Cancel (the application clears the scan) and stop (scan-ahead switched
// off) at each point where the application acts in the page loop: before
// the page starts, at its start, in the middle of its data and at its end.
// Whatever the point, every step answers, no sheet stays in the scanner,
// every sheet fed is delivered whole or is the one interrupted, and the
// next page scans normally.
TEST_F(ScanCycleTest, CancelAndStopAtEveryPointOfThePageLoop) {
  enum class Point { BeforePage, AtPageStart, MidPage, AtPageEnd };
  enum class How { Cancel, Stop };
  constexpr uint64_t kPage = uint64_t{1700} * 2200;
  SetLong(TAG_SCANTYPE, kScanFeeder);
  SetLong(TAG_BITSPERSAMPLE, 8);
  for (How how : {How::Cancel, How::Stop}) {
    for (Point point : {Point::BeforePage, Point::AtPageStart, Point::MidPage, Point::AtPageEnd}) {
      SCOPED_TRACE(std::string(how == How::Cancel ? "cancel" : "stop") + " at point " +
                   std::to_string(static_cast<int>(point)));
      const uint32_t fedBefore = State().totalCount;
      auto interrupt = [&] {
        if (how == How::Cancel)
          EXPECT_GE(AnswerCode(Send(PIX_DRV_SCANAHEADCLEAR, 0, nullptr)), 0);
        else
          SetLong(TAG_SCANAHEAD, 0);
      };
      int whole = 0;
      int32_t loaded = 0;
      ASSERT_EQ(Stack(loaded), 0);
      if (point == Point::BeforePage) interrupt();
      const int32_t started = AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr));
      if (started == 0) {
        if (point == Point::AtPageStart) interrupt();
        std::vector<uint8_t> piece(0x8000);
        uint64_t bytes = 0;
        int32_t end = 0;
        for (;;) {
          const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
          if (n < 0) {
            end = AnswerCode(n);
            break;
          }
          bytes += static_cast<uint64_t>(n);
          if (point == Point::MidPage && bytes >= kPage / 2 && bytes - n < kPage / 2) interrupt();
        }
        // An interrupted page ends with an error or whole, never short.
        if (end == PIX_ERR_ENDZONE) {
          EXPECT_EQ(bytes, kPage);
          ++whole;
        }
        if (point == Point::AtPageEnd) interrupt();
      }
      // The next page scans normally.
      ASSERT_EQ(Stack(loaded), 0);
      EXPECT_EQ(loaded, PIX_DRV_STACKPAGE);
      ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
      std::vector<uint8_t> next;
      EXPECT_EQ(ReadWindow(next), PIX_ERR_ENDZONE);
      EXPECT_EQ(next.size(), kPage);
      ++whole;
      for (int i = 0; i < 100 && State().phase != vzsim::SheetPhase::None; ++i) Sleep(20);
      const vzsim::ScannerState st = State();
      EXPECT_EQ(st.phase, vzsim::SheetPhase::None);
      const uint32_t fed = st.totalCount - fedBefore;
      EXPECT_GE(fed, static_cast<uint32_t>(whole));
      EXPECT_LE(fed, static_cast<uint32_t>(whole + 1));
    }
  }
}

// A page cut in the middle (the application cancels, or ends the page or
// the stack before its data is read): the rest of that page answers the
// cancel, and the next page scans whole.
TEST_F(ScanCycleTest, TheRestOfACutPageAnswersTheCancel) {
  SetLong(TAG_SCANTYPE, kScanFeeder);
  SetLong(TAG_BITSPERSAMPLE, 8);
  struct Cut {
    const char* name;
    uint32_t message;
  };
  for (const Cut& cut : {Cut{"cancel", PIX_DRV_SCANAHEADCLEAR}, Cut{"end of page", PIX_DRV_EPAGE},
                         Cut{"end of stack", PIX_DRV_ESTACK}}) {
    SCOPED_TRACE(cut.name);
    int32_t loaded = 0;
    ASSERT_EQ(Stack(loaded), 0);
    ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
    std::vector<uint8_t> piece(0x8000);
    ASSERT_GT(Send(PIX_DRV_DATA, piece.size(), piece.data()), 0);
    EXPECT_GE(AnswerCode(Send(cut.message, 0, nullptr)), 0);
    EXPECT_EQ(AnswerCode(Send(PIX_DRV_DATA, piece.size(), piece.data())), PIX_ERR_CANCEL);
    ASSERT_EQ(Stack(loaded), 0);
    ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
    std::vector<uint8_t> next;
    EXPECT_EQ(ReadWindow(next), PIX_ERR_ENDZONE);
    EXPECT_EQ(next.size(), size_t{1700} * 2200);
  }
}

// Deskew written from a second thread, on and off, all through a duplex
// batch (so also in the middle of every page): no page breaks, no side is
// lost. Each write takes its value or is refused as busy; a value taken
// while a page is read applies from a later page on.
TEST_F(ScanCycleTest, DeskewWrittenFromAnotherThreadAllThroughABatchBreaksNoPage) {
  SetLong(TAG_SCANTYPE, kScanDuplex);
  SetLong(TAG_BITSPERSAMPLE, 8);
  constexpr int kSheetsRead = 6;
  constexpr uint16_t kDeskew = 0x1050;
  struct Writer {
    SDKEntryProc entry;
    uintptr_t handle;
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0}, wrong{0};
    std::atomic<int32_t> lastWrong{0};
  } writer{entry, handle};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto& w = *static_cast<Writer*>(p);
        for (int32_t value = 1; !w.stop; value ^= 1) {
          const int32_t answer =
              AnswerCode(w.entry(w.handle, PIX_TAG_SET_LONG, kDeskew, reinterpret_cast<void*>(intptr_t{value})));
          if (answer != 0 && answer != PIX_ERR_DEVICEBUSY) {
            ++w.wrong;
            w.lastWrong = answer;
          }
          ++w.writes;
          Sleep(1);
        }
        return 0;
      },
      &writer, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  int sides = 0;
  for (int i = 0; i < 2 * kSheetsRead; ++i) {
    SCOPED_TRACE("side " + std::to_string(i + 1));
    const int before = writer.writes;
    const int32_t started = AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr));
    EXPECT_EQ(started, 0);
    if (started != 0) break;
    std::vector<uint8_t> piece(0x8000);
    uint64_t bytes = 0;
    int32_t end = 0;
    for (;;) {
      const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) {
        end = AnswerCode(n);
        break;
      }
      bytes += static_cast<uint64_t>(n);
      Sleep(1);  // the writer gets its turns while the page is read
    }
    EXPECT_EQ(end, PIX_ERR_ENDZONE);
    EXPECT_GT(bytes, 0u);
    EXPECT_GT(writer.writes, before);
    int32_t side = -1;
    Send(PIX_TAG_GET_LONG, Tag(TAG_LASTPAGE_SIDE), &side);
    EXPECT_EQ(side, i % 2);
    if (end != PIX_ERR_ENDZONE) break;
    ++sides;
    ASSERT_EQ(AnswerCode(Send(PIX_DRV_ESTACK, 0, nullptr)), 0);
  }
  writer.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(sides, 2 * kSheetsRead);
  EXPECT_EQ(writer.wrong, 0) << writer.lastWrong;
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

// ---- the fault matrix ------------------------------------------------------
// Each row scans in a process of its own (this program, run again with the
// row's scenario), as an application would: page after page until the
// feeder is empty or an error ends the batch. The child prints what it got;
// the parent compares it with the row and with the scanner's own counters.

constexpr int kSheets = 3;
constexpr int kMaxRowSheets = 4;  // the most sheets a row puts in the feeder
// Name the row's scenario for the child, and its scan type and scan-ahead.
constexpr const char* kRowScenario = "VZ_FAULT_ROW_SCENARIO";
constexpr const char* kRowDuplex = "VZ_FAULT_ROW_DUPLEX";
constexpr const char* kRowScanAhead = "VZ_FAULT_ROW_SCANAHEAD";
// How a duplex child goes from side to side: "estack" (start, data, end of
// stack, as the capture client does), "epage" (start, data, end of page) or
// "stack" (the page-loaded question before each side, then start, data, end
// of page).
constexpr const char* kRowSequence = "VZ_FAULT_ROW_SEQUENCE";
// One grey page of 850 x 1100 pixels, one byte each.
constexpr int32_t kRowWidth = 850, kRowLength = 1100;
constexpr uint64_t kPageBytes = uint64_t{kRowWidth} * kRowLength;

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// The child's side: PixMain driven by hand, page by page, each page's side,
// photometric and a hash of its data printed for the parent.
TEST(ScanFaultChild, DISABLED_ScanUntilTheBatchEnds) {
  // The row's scenario, named before the transport is loaded.
  const char* row = getenv(kRowScenario);
  ASSERT_NE(row, nullptr);
  _putenv_s("VZSIM_SCENARIO", row);
  const bool duplex = getenv(kRowDuplex) && *getenv(kRowDuplex) == '1';
  const char* scanAhead = getenv(kRowScanAhead);
  const std::string sequence = getenv(kRowSequence) ? getenv(kRowSequence) : "";
  const bool askEachSide = !duplex || sequence == "stack";
  RowDriver driver;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(driver));
  HMODULE module = driver.module;
  const SDKEntryProc entry = driver.entry;
  const uintptr_t h = driver.handle;
  auto setLong = [&](uint16_t tag, intptr_t v) { return driver.SetLong(tag, v); };
  auto getLong = [&](uint16_t tag) {
    int32_t value = -1;
    entry(h, PIX_TAG_GET_LONG, tag, &value);
    return value;
  };
  if (duplex) {
    ASSERT_EQ(setLong(TAG_SCANTYPE, kScanDuplex), 0);
  }
  if (scanAhead && *scanAhead) {
    ASSERT_EQ(setLong(TAG_SCANAHEAD, std::atoi(scanAhead)), 0);
  }
  ASSERT_EQ(setLong(TAG_IMAGEWIDTH, kRowWidth), 0);
  ASSERT_EQ(setLong(TAG_IMAGELENGTH, kRowLength), 0);

  int pages = 0, shortPages = 0;
  int32_t error = 0;
  std::vector<uint8_t> piece(0x8000), page;
  for (int guard = 0; guard < 2 * kMaxRowSheets + 2 && error == 0; ++guard) {
    // Simplex asks for paper before each page; duplex goes side after side
    // in the row's sequence.
    int32_t loaded = 0;
    if (askEachSide && (error = entry(h, PIX_DRV_STACK, 1, &loaded)) != 0) break;
    if (askEachSide && loaded == PIX_DRV_STACKNOPAGE) {
      error = PIX_ERR_NOPAGE;
      break;
    }
    if ((error = entry(h, PIX_DRV_SPAGE, 0, nullptr)) != 0) break;
    page.clear();
    for (;;) {
      const int32_t n = entry(h, PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) {
        if (AnswerCode(n) != PIX_ERR_ENDZONE) error = n;
        break;
      }
      page.insert(page.end(), piece.begin(), piece.begin() + n);
    }
    if (error != 0) break;
    std::printf("PAGE %d bytes=%llu side=%d photometric=%d hash=%016llx\n", pages + 1,
                static_cast<unsigned long long>(page.size()), getLong(TAG_LASTPAGE_SIDE),
                getLong(TAG_PHOTOMETRICINTERPRETATION),
                static_cast<unsigned long long>(Fnv1a(page.data(), page.size())));
    ++pages;
    if (page.size() != kPageBytes) ++shortPages;
    if (duplex && (error = entry(h, sequence == "epage" || sequence == "stack" ? PIX_DRV_EPAGE : PIX_DRV_ESTACK, 0,
                                 nullptr)) != 0)
      break;
  }
  const int32_t code = AnswerCode(error);
  const int32_t ended = entry(h, PIX_DRV_EDRIVER, 0, nullptr);
  const BOOL freed = FreeLibrary(module);
  std::printf("ROW pages=%d short=%d error=%d ended=%d freed=%d\n", pages, shortPages, code, ended, freed ? 1 : 0);
}

struct ChildPage {
  int side = -1, photometric = -1;
  unsigned long long bytes = 0, hash = 0;
};
struct ChildResult {
  int pages = -1, shortPages = -1, error = 1, ended = 1, freed = 0;
  std::vector<ChildPage> sides;
  std::string output;
};

ChildResult RunRow(const std::filesystem::path& scenario, DWORD& elapsed, bool duplex = false,
                   const char* scanAhead = "", const char* sequence = "estack") {
  ChildResult r;
  _putenv_s(kRowSequence, sequence);
  _putenv_s(kRowScenario, scenario.string().c_str());
  _putenv_s(kRowDuplex, duplex ? "1" : "0");
  _putenv_s(kRowScanAhead, scanAhead);
  const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("ScanFaultChild.* "), 120000);
  elapsed = child.elapsedMs;
  if (!child.started) {
    r.output = "the row's process did not start: " + child.output;
    return r;
  }
  r.output = child.output + "\n(row process exit code " + std::to_string(child.exitCode) +
             (child.timedOut ? ", ended after 120 s)" : ")");
  for (size_t at = r.output.find("PAGE "); at != std::string::npos; at = r.output.find("PAGE ", at + 1)) {
    ChildPage p;
    int number = 0;
    if (std::sscanf(r.output.c_str() + at, "PAGE %d bytes=%llu side=%d photometric=%d hash=%llx", &number, &p.bytes,
                    &p.side, &p.photometric, &p.hash) == 5)
      r.sides.push_back(p);
  }
  const size_t at = r.output.find("ROW ");
  if (at != std::string::npos)
    std::sscanf(r.output.c_str() + at, "ROW pages=%d short=%d error=%d ended=%d freed=%d", &r.pages, &r.shortPages,
                &r.error, &r.ended, &r.freed);
  return r;
}

// How the rows reach the scanner. A hung command ends within the row's
// bound on both: the Still Image escape gives up after the scenario's hang
// time, the ASPI adapter after its own command time-out.
struct Transport {
  const char* name;
  const char* lines;
  int32_t hangError;  // what the application gets for the hung READ
};
constexpr Transport kStillImage{"usb", "connection usb\nhang-ms 3000\n", PIX_ERR_TIMEOUT};
constexpr Transport kAspi{"scsi", "connection scsi\nscsi 0 4\naspi-timeout-ms 3000\n", PIX_ERR_CMDABORTED};

void EveryFaultOnTheFirstMiddleAndLastSheet(const Transport& transport) {
  const char* const kFaults[] = {
      "jam", "cover-open", "double-feed", "short-read", "disconnect", "hang", "no-paper", "busy-read", "busy",
  };
  struct Kind {
    const char* line;  // "" for no paper: the feeder lacks the sheet
    int32_t error;
    bool fed;  // the faulted sheet went in (counted by the scanner)
  };
  const Kind kinds[] = {
      {"fault jam on=0x28 at-byte=200000", PIX_ERR_FEEDINGJAM, true},
      {"fault cover-open on=0x28 at-byte=200000", PIX_ERR_UPPERUNITOPEN, true},
      {"fault double-feed on=0x28 at-byte=200000", PIX_ERR_MEDIUM, true},
      {"fault short-read on=0x28 at-byte=200000 bytes=1000", 0, true},
      {"fault disconnect on=0x28 at-byte=200000", PIX_ERR_NODEVICE, true},
      {"fault hang on=0x28 at-byte=200000", transport.hangError, true},
      {"", PIX_ERR_NOPAGE, false},
      // A scanner busy on the READ, and busy on every command from the
      // sheet on: the application is told it is busy.
      {"fault busy on=0x28 at-byte=200000 count=0", PIX_ERR_DEVICEBUSY, true},
      {"fault busy count=0", PIX_ERR_DEVICEBUSY, false},
  };
  static_assert(std::size(kFaults) == std::size(kinds));
  const std::filesystem::path root = g_scenario.Dir() / (std::string("matrix-") + transport.name);
  for (size_t k = 0; k < std::size(kinds); ++k) {
    for (int sheet = 1; sheet <= kSheets; ++sheet) {
      const Kind& kind = kinds[k];
      const std::string name = std::string(kFaults[k]) + " on sheet " + std::to_string(sheet);
      SCOPED_TRACE(name);
      const std::filesystem::path dir = root / (std::string(kFaults[k]) + std::to_string(sheet));
      std::filesystem::create_directories(dir / "state");
      // No paper: the feeder holds the sheets before the row's sheet only.
      const int sheets = *kind.line ? kSheets : sheet - 1;
      {
        std::ofstream out(dir / "scenario.txt");
        out << "model VZ-5280CII\n" << transport.lines;
        if (sheets > 0) out << "sheet front=text size=letter count=" << sheets << "\n";
        if (*kind.line) out << kind.line << " sheet=" << sheet << "\n";
        out << "state " << (dir / "state").string() << "\n";
      }
      DWORD elapsed = 0;
      const ChildResult r = RunRow(dir / "scenario.txt", elapsed);
      vzsim::Scenario sc = vzsim::loadScenarioFile((dir / "scenario.txt").string());
      auto store = vzsim::Scanner::openStateStore(sc);
      const vzsim::ScannerState st = vzsim::Scanner(sc, std::move(store)).snapshot();

      ASSERT_GE(r.pages, 0) << r.output;
      const bool pageEndsShort = kind.error == 0;
      // Whole pages before the faulted sheet; a short read still delivers
      // its sheet, ended where the scanner ended it.
      EXPECT_EQ(r.pages, pageEndsShort ? kSheets : sheet - 1) << r.output;
      EXPECT_EQ(r.shortPages, pageEndsShort ? 1 : 0) << r.output;
      EXPECT_EQ(r.error, pageEndsShort ? PIX_ERR_NOPAGE : kind.error) << r.output;
      // Every sheet the scanner took in was delivered once, or is the one
      // the fault stopped.
      const uint32_t fed = st.totalCount - sc.totalCount;
      EXPECT_EQ(fed, static_cast<uint32_t>(r.pages + (kind.fed && !pageEndsShort ? 1 : 0))) << r.output;
      EXPECT_EQ(r.ended, 0) << r.output;
      EXPECT_EQ(r.freed, 1) << r.output;
      EXPECT_LT(elapsed, 30000u) << r.output;
    }
  }
}

TEST(ScanFaultMatrix, OverStillImage) { EveryFaultOnTheFirstMiddleAndLastSheet(kStillImage); }
TEST(ScanFaultMatrix, OverAspi) { EveryFaultOnTheFirstMiddleAndLastSheet(kAspi); }

// Duplex sheets of which one ends early: a READ that brings fewer bytes than
// asked (before or inside the page), or a page so short that it holds no
// line. A short sheet with lines reaches the application on both sides,
// each with the lines read and its length saying so, and the batch goes on
// to its last sheet. A sheet ended before its first line gives no page: the
// application is told the sheet came out short, after the sheets before it.
TEST(ScanFaultMatrix, ADuplexShortSheetDeliversItsLinesOrIsReportedShort) {
  struct Row {
    const char* name;
    const Transport* transport;
    const char* fault;  // on sheet 2; "" for the very wide source
    bool linesRead;     // the short sheet still has lines on both sides
  };
  const Row rows[] = {
      {"usb-5000", &kStillImage, "fault short-read on=0x28 bytes=5000 sheet=2", false},
      {"usb-0", &kStillImage, "fault short-read on=0x28 bytes=0 sheet=2", false},
      {"usb-at-byte", &kStillImage, "fault short-read on=0x28 at-byte=200000 sheet=2", false},
      {"scsi-5000", &kAspi, "fault short-read on=0x28 bytes=5000 sheet=2", false},
      {"scsi-at-byte", &kAspi, "fault short-read on=0x28 at-byte=1000000 bytes=1000 sheet=2", true},
      {"usb-wide", &kStillImage, "", false},
      {"scsi-wide", &kAspi, "", false},
  };
  constexpr int kDuplexSheets = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = g_scenario.Dir() / "short-duplex" / row.name;
    std::filesystem::create_directories(dir / "state");
    {
      std::ofstream out(dir / "scenario.txt");
      out << "model VZ-5280CII\n" << row.transport->lines;
      if (*row.fault) {
        out << "sheet front=text back=photo size=letter count=" << kDuplexSheets << "\n" << row.fault << "\n";
      } else {
        // A source 60000 pixels wide and 2 high, fitted to the sheet.
        std::ofstream(dir / "wide.pgm", std::ios::binary) << "P5\n60000 2\n255\n"
                                                          << std::string(size_t{60000} * 2, '\x80');
        out << "sheet front=text back=photo size=letter count=1\n"
            << "sheet front=pnm:" << (dir / "wide.pgm").string() << " back=pnm:" << (dir / "wide.pgm").string()
            << " size=letter count=1\n"
            << "sheet front=text back=photo size=letter count=1\n";
      }
      out << "state " << (dir / "state").string() << "\n";
    }
    DWORD elapsed = 0;
    const ChildResult r = RunRow(dir / "scenario.txt", elapsed, true);
    vzsim::Scenario sc = vzsim::loadScenarioFile((dir / "scenario.txt").string());
    auto store = vzsim::Scanner::openStateStore(sc);
    const vzsim::ScannerState st = vzsim::Scanner(sc, std::move(store)).snapshot();

    // Every side delivered is a page with lines, the first sheet whole.
    for (size_t i = 0; i < r.sides.size(); ++i) {
      SCOPED_TRACE("side " + std::to_string(i + 1));
      EXPECT_EQ(r.sides[i].side, static_cast<int>(i % 2));
      EXPECT_GT(r.sides[i].bytes, 0u);
      if (i / 2 != 1) EXPECT_EQ(r.sides[i].bytes, kPageBytes);
    }
    if (row.linesRead) {
      EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
      EXPECT_EQ(st.totalCount - sc.totalCount, static_cast<uint32_t>(kDuplexSheets)) << r.output;
      ASSERT_EQ(r.sides.size(), size_t{2} * kDuplexSheets) << r.output;
      // The short sheet: both sides end at the same line, whole lines only.
      const ChildPage& front = r.sides[2];
      const ChildPage& back = r.sides[3];
      EXPECT_EQ(front.bytes, back.bytes) << r.output;
      EXPECT_LT(front.bytes, kPageBytes) << r.output;
      EXPECT_EQ(front.bytes % kRowWidth, 0u) << r.output;
    } else {
      EXPECT_EQ(r.error, PIX_ERR_SHORTPAGE) << r.output;
      EXPECT_EQ(r.sides.size(), size_t{2}) << r.output;
      EXPECT_EQ(st.totalCount - sc.totalCount, 2u) << "the short sheet went through, the last stays" << r.output;
    }
    EXPECT_EQ(r.ended, 0) << r.output;
    EXPECT_LT(elapsed, 30000u) << r.output;
  }
}

// A duplex batch of several sheets, with and without scan-ahead, in each of
// the sequences an application may send from side to side: every side of
// every sheet reaches the application once and in order, pixel for pixel the
// side the scanner rendered, and the scanner took in as many sheets as the
// application got.
TEST(ScanCount, EveryDuplexSideArrivesOnceAndInOrder) {
  struct Row {
    const char* name;
    const char* transport;
    const char* scanAhead;
    const char* sequence;
  };
  const Row rows[] = {
      {"usb-ahead", "connection usb\n", "1", "estack"},
      {"usb-no-ahead", "connection usb\n", "0", "estack"},
      {"scsi-ahead", "connection scsi\nscsi 0 4\n", "1", "estack"},
      {"usb-ahead-epage", "connection usb\n", "1", "epage"},
      {"usb-no-ahead-epage", "connection usb\n", "0", "epage"},
      {"usb-ahead-stack", "connection usb\n", "1", "stack"},
      {"usb-no-ahead-stack", "connection usb\n", "0", "stack"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = g_scenario.Dir() / "count" / row.name;
    std::filesystem::create_directories(dir / "state");
    {
      std::ofstream out(dir / "scenario.txt");
      out << "model VZ-5280CII\n"
          << row.transport << "sheet front=text back=photo size=letter count=" << kMaxRowSheets << "\nstate "
          << (dir / "state").string() << "\n";
    }
    DWORD elapsed = 0;
    const ChildResult r = RunRow(dir / "scenario.txt", elapsed, true, row.scanAhead, row.sequence);
    vzsim::Scenario sc = vzsim::loadScenarioFile((dir / "scenario.txt").string());
    auto store = vzsim::Scanner::openStateStore(sc);
    const vzsim::ScannerState st = vzsim::Scanner(sc, std::move(store)).snapshot();

    EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
    EXPECT_EQ(r.ended, 0) << r.output;
    EXPECT_EQ(st.totalCount - sc.totalCount, static_cast<uint32_t>(kMaxRowSheets)) << r.output;
    ASSERT_EQ(r.sides.size(), size_t{2} * kMaxRowSheets) << r.output;
    std::set<uint64_t> distinct;  // every side differs, so a lost or doubled one shows
    for (int sheet = 0; sheet < kMaxRowSheets; ++sheet) {
      vzsim::PageRenderer renderer(sc, st, sheet);
      const vzsim::PageLayout& L = renderer.layout();
      std::vector<uint8_t> stream(static_cast<size_t>(L.size()));
      renderer.read(0, stream);
      for (int back = 0; back < 2; ++back) {
        SCOPED_TRACE("sheet " + std::to_string(sheet + 1) + (back ? " back" : " front"));
        const ChildPage& got = r.sides[static_cast<size_t>(2 * sheet + back)];
        EXPECT_EQ(got.side, back);
        // The side as delivered: its lines split out of the duplex stream,
        // grey turned white-is-zero when the page says so.
        const uint32_t first = back ? L.backOffset : 0;
        const uint32_t lines = back ? L.backLines : L.frontLines;
        std::vector<uint8_t> want;
        for (uint32_t i = 0; i < lines; ++i) {
          const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes + (back ? L.planeBytes : 0);
          want.insert(want.end(), line, line + kRowWidth);
        }
        if (got.photometric == 0)
          for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
        EXPECT_EQ(got.bytes, want.size());
        const uint64_t hash = Fnv1a(want.data(), want.size());
        EXPECT_EQ(got.hash, hash);
        distinct.insert(hash);
      }
    }
    EXPECT_EQ(distinct.size(), size_t{2} * kMaxRowSheets);
    EXPECT_LT(elapsed, 60000u) << r.output;
  }
}

// ---- a command that hangs ---------------------------------------------------
// The scanner never answers the first READ of the page (and would keep it for
// 120 s). The application's cancel, end of page or end of stack from a second
// thread, or its end of the driver, reaches the pending command within about
// a second: the page request comes back, with -4526 after a cancel or an end,
// and the hung command is left to time out on its own. "race" sends three
// cancels and the end of the driver at once from four threads. Each row runs
// in a process of its own, which the parent ends after its bound whatever the
// driver does.

constexpr const char* kHangHow = "VZ_HANG_ROW_HOW";

TEST(ScanHangChild, DISABLED_CancelOrEndWhileAReadHangs) {
  ASSERT_NE(getenv(kRowScenario), nullptr);
  const std::string row = getenv(kRowScenario);  // kept: the environment moves as it changes
  _putenv_s("VZSIM_SCENARIO", row.c_str());
  const std::string how = getenv(kHangHow) ? getenv(kHangHow) : "";
  RowDriver driver;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(driver));
  const SDKEntryProc entry = driver.entry;
  const uintptr_t h = driver.handle;
  ASSERT_EQ(driver.SetLong(TAG_IMAGEWIDTH, kRowWidth), 0);
  ASSERT_EQ(driver.SetLong(TAG_IMAGELENGTH, kRowLength), 0);
  int32_t loaded = 0;
  ASSERT_EQ(entry(h, PIX_DRV_STACK, 1, &loaded), 0);

  // The page's start and data, on a thread of its own.
  struct PageRequest {
    SDKEntryProc entry;
    uintptr_t h;
    std::atomic<int32_t> code{1};
    std::atomic<ULONGLONG> at{0};
  } page{entry, h};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto& r = *static_cast<PageRequest*>(p);
        std::vector<uint8_t> piece(0x8000);
        int32_t n = 0;
        if ((n = r.entry(r.h, PIX_DRV_SPAGE, 0, nullptr)) == 0) {
          while ((n = r.entry(r.h, PIX_DRV_DATA, piece.size(), piece.data())) >= 0) {
          }
        }
        r.code = AnswerCode(n);
        r.at = GetTickCount64();
        return 0;
      },
      &page, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The READ is out and hangs once the scanner has fired the row's one fault
  // (its state lies in the row's state folder); on a busy machine that can
  // take longer than any fixed pause.
  vzsim::Scenario sc = vzsim::loadScenarioFile(row);
  auto hung = [&] {
    auto store = vzsim::Scanner::openStateStore(sc);
    return store && vzsim::Scanner(sc, std::move(store)).snapshot().faultFired[0] > 0;
  };
  bool fired = false;
  for (int i = 0; i < 400 && !(fired = hung()); ++i) Sleep(50);
  Sleep(300);  // the transport blocks in the hung command
  const ULONGLONG start = GetTickCount64();
  int32_t cancelCode = 1;
  ULONGLONG cancelMs = 0;
  int32_t ended = 1;
  ULONGLONG endMs = 0;
  if (how == "race") {
    // Three cancels and the end of the driver, let go at once.
    struct Racer {
      SDKEntryProc entry;
      uintptr_t h;
      uint32_t message;
      HANDLE go;
      std::atomic<int32_t> code{1};
      std::atomic<ULONGLONG> ms{0};
    };
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::unique_ptr<Racer>> racers;
    std::vector<HANDLE> threads;
    for (uint32_t message : {PIX_DRV_SCANAHEADCLEAR, PIX_DRV_SCANAHEADCLEAR, PIX_DRV_SCANAHEADCLEAR, PIX_DRV_EDRIVER}) {
      racers.push_back(std::make_unique<Racer>(entry, h, message, go));
      threads.push_back(CreateThread(
          nullptr, 0,
          [](void* p) -> DWORD {
            auto& r = *static_cast<Racer*>(p);
            WaitForSingleObject(r.go, 10000);
            const ULONGLONG t0 = GetTickCount64();
            r.code = r.entry(r.h, r.message, 0, nullptr);
            r.ms = GetTickCount64() - t0;
            return 0;
          },
          racers.back().get(), 0, nullptr));
    }
    SetEvent(go);
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 20000);
    // A cancel answers the windows it dropped, or that the instance is gone
    // when the end came first; nothing else.
    cancelCode = 0;
    for (size_t i = 0; i + 1 < racers.size(); ++i) {
      const int32_t c = racers[i]->code;
      if (c < 0 && c != PIX_ERR_PARAM) cancelCode = AnswerCode(c);
      cancelMs = std::max<ULONGLONG>(cancelMs, racers[i]->ms);
    }
    ended = racers.back()->code;
    endMs = racers.back()->ms;
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(go);
    WaitForSingleObject(thread, 10000);
  } else {
    if (how != "end") {
      const uint32_t message = how == "cancel"  ? PIX_DRV_SCANAHEADCLEAR
                               : how == "epage" ? PIX_DRV_EPAGE
                                                : PIX_DRV_ESTACK;
      cancelCode = AnswerCode(entry(h, message, 0, nullptr));
      cancelMs = GetTickCount64() - start;
      WaitForSingleObject(thread, 10000);
    }
    const ULONGLONG endStart = GetTickCount64();
    ended = entry(h, PIX_DRV_EDRIVER, 0, nullptr);
    endMs = GetTickCount64() - endStart;
    WaitForSingleObject(thread, 10000);
  }
  const ULONGLONG pageMs = page.at ? page.at - start : 999999;
  std::printf("HANG cancel=%d cancelMs=%llu page=%d pageMs=%llu ended=%d endMs=%llu hung=%d\n", cancelCode, cancelMs,
              page.code.load(), pageMs, ended, endMs, fired ? 1 : 0);
  std::fflush(stdout);
  // The hung command's thread is still out: the process ends without
  // waiting for it.
  TerminateProcess(GetCurrentProcess(), 0);
}

TEST(ScanFaultMatrix, CancelAndEndReachAHungCommand) {
  struct Row {
    const char* name;
    const char* transport;
    const char* how;
  };
  constexpr const char* kUsb = "connection usb\nhang-ms 120000\n";
  constexpr const char* kScsi = "connection scsi\nscsi 0 4\naspi-timeout-ms 120000\n";
  const Row rows[] = {
      {"usb-cancel", kUsb, "cancel"}, {"usb-end", kUsb, "end"},         {"scsi-cancel", kScsi, "cancel"},
      {"scsi-end", kScsi, "end"},     {"usb-epage", kUsb, "epage"},     {"usb-estack", kUsb, "estack"},
      {"scsi-epage", kScsi, "epage"}, {"scsi-estack", kScsi, "estack"}, {"usb-race", kUsb, "race"},
      {"scsi-race", kScsi, "race"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = g_scenario.Dir() / "hang" / row.name;
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\n"
                                        << row.transport << "sheet front=text size=letter count=2\n"
                                        << "fault hang on=0x28 at-byte=100000\nstate " << (dir / "state").string()
                                        << "\n";
    _putenv_s(kRowScenario, (dir / "scenario.txt").string().c_str());
    _putenv_s(kHangHow, row.how);
    const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("ScanHangChild.* "), 40000);
    int cancel = 1, page = 1, ended = 1, hung = 0;
    unsigned long long cancelMs = 0, pageMs = 0, endMs = 0;
    const size_t at = child.output.find("HANG ");
    ASSERT_NE(at, std::string::npos) << child.output;
    ASSERT_EQ(std::sscanf(child.output.c_str() + at,
                          "HANG cancel=%d cancelMs=%llu page=%d pageMs=%llu ended=%d endMs=%llu hung=%d", &cancel,
                          &cancelMs, &page, &pageMs, &ended, &endMs, &hung),
              7)
        << child.output;
    EXPECT_EQ(hung, 1) << child.output;
    const std::string how = row.how;
    if (how != "end") {
      EXPECT_GE(cancel, 0) << child.output;
      EXPECT_LT(cancelMs, 2000u) << child.output;
      EXPECT_EQ(page, PIX_ERR_CANCEL) << child.output;
    }
    EXPECT_LT(pageMs, 2000u) << child.output;
    EXPECT_EQ(ended, 0) << child.output;
    EXPECT_LT(endMs, 2000u) << child.output;
  }
}

}  // namespace
