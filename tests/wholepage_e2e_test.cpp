// Whole sheets through PixMain against the virtual scanner: with blank skip
// the application receives exactly the printed sides of a batch (each equal
// to the side the scanner rendered), with scan-ahead too, and with automatic
// page size each sheet's width is found within a millimetre, from the
// scanner's reply or from the image. The width rows run in child processes of their own (this
// program again) because the scanner's scenario is read once per process.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/driverdll.h"
#include "tests/tagsink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3, kScanDuplex = 4;
constexpr uint16_t kTagBlankSkip = TAG_USER1;
constexpr uint16_t kTagDetectPageSize = TAG_USER4;
constexpr int32_t kDpi = 200;
// Names the width row's scenario for the child.
constexpr const char* kRowScenario = "VZ_WHOLEPAGE_ROW_SCENARIO";
// What the row scans: "colour" pages of a window, else automatic page size.
constexpr const char* kRowKind = "VZ_WHOLEPAGE_ROW_KIND";

// Sheets whose sides are blank paper (grain only, or a few dust specks) or
// printed (a text page, one short line, a photo).
const ScenarioFolder g_scenario("vzwholepage-",
                                "model VZ-5280CII\nconnection usb\nrefill yes\n"
                                "sheet front=text back=blank size=a4 seed=1\n"
                                "sheet front=blank back=line size=a4 seed=2\n"
                                "sheet front=blank back=specks size=a4 seed=3\n"
                                "sheet front=specks back=blank size=a4 seed=4\n"
                                "sheet front=line back=photo size=a4 seed=5\n"
                                "sheet front=text back=text size=a4 seed=6\n");
constexpr int kSheets = 6;

struct Side {
  int32_t lastSide = -1;  // 0 front, 1 back
  int32_t width = 0, length = 0;
  Bytes data;
};

using vztest::TagSink;

// What a batch run reports besides its sides: the sheets the scanner had
// taken in when each page-loaded check returned, and a call after each page.
struct BatchHooks {
  std::vector<uint32_t>* fedAtLoaded = nullptr;
  std::function<void(size_t pages)> afterPage;
  // Both sides of each sheet: the back follows its front within the same
  // page stack (a page-loaded check would end the sheet).
  bool duplex = false;
};

uint32_t SheetsFed() { return vzsim::Scanner::instance().snapshot().nextSheet; }

// The batch as an application scans it: page after page until the feeder is
// empty (or `most` pages came). Returns the code that ended it.
int32_t ScanBatch(SDKEntryProc entry, uintptr_t h, std::vector<Side>& sides, size_t most = 4 * kSheets,
                  const BatchHooks& hooks = {}) {
  TagSink sink;
  SDKDriverLink tail{&TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&sink), 0};
  if (const int32_t r = entry(h, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr); r < 0) return r;
  Bytes piece(0x8000);
  while (sides.size() < most) {
    if (hooks.duplex && sides.size() % 2 == 1) {
      if (const int32_t r = entry(h, PIX_DRV_ESTACK, 0, nullptr); r != 0) return AnswerCode(r);
    } else {
      int32_t loaded = 0;
      if (const int32_t r = entry(h, PIX_DRV_STACK, 1, &loaded); r != 0) return AnswerCode(r);
      if (loaded == PIX_DRV_STACKNOPAGE) return PIX_ERR_NOPAGE;
      if (hooks.fedAtLoaded) hooks.fedAtLoaded->push_back(SheetsFed());
    }
    sink.longs.clear();
    if (const int32_t r = entry(h, PIX_DRV_SPAGE, 0, nullptr); r != 0) return AnswerCode(r);
    entry(h, PIX_DRV_FORWARD, 0, nullptr);
    Side s;
    for (int n = 0; n < 100000; ++n) {
      const int32_t got = entry(h, PIX_DRV_DATA, piece.size(), piece.data());
      if (got < 0) {
        if (AnswerCode(got) != PIX_ERR_ENDZONE) return AnswerCode(got);
        break;
      }
      s.data.insert(s.data.end(), piece.begin(), piece.begin() + got);
    }
    s.lastSide = sink.Long(TAG_LASTPAGE_SIDE);
    s.width = sink.Long(TAG_IMAGEWIDTH);
    s.length = sink.Long(TAG_IMAGELENGTH);
    sides.push_back(std::move(s));
    if (hooks.afterPage) hooks.afterPage(sides.size());
  }
  return 0;
}

// The host's own section of switches (this program's name).
std::string HostSection() {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  return std::string("Trick-") + std::filesystem::path(exe).filename().string();
}

// One side of the scanner's stream for `sheet` as the application receives
// it (8-bit grey, the device's line fill left out).
Bytes RenderedSide(int sheet, bool front, uint32_t width) {
  const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
  vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
  const vzsim::PageLayout& L = page.layout();
  Bytes stream(size_t(L.size()));
  page.read(0, stream);
  Bytes out;
  const uint32_t lines = front ? L.frontLines : L.backLines;
  const uint32_t first = front ? 0 : L.backOffset;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes + (front ? 0 : L.planeBytes);
    out.insert(out.end(), line, line + width);
  }
  return out;
}

class WholePageTest : public DriverDllTest {
 protected:
  void SetUp() override {}
  void Open(std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", "STI - 0000", kIni);
    if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
    for (const auto& [key, value] : keys) WritePrivateProfileStringA(kSection, key, value, kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    handle = 0;
    module = nullptr;
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(HostSection().c_str(), nullptr, nullptr, kIni);
  }
  int32_t SetLong(uint16_t tag, int32_t value) {
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(intptr_t{value}));
  }
  // Simplex grey, blank skip on, a window well inside the A4 sheets so that
  // the blank test sees paper only.
  void ConfigureBlankSkip() {
    ASSERT_EQ(SetLong(TAG_SCANTYPE, kScanFeeder), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, 1), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, 8), 0);
    int32_t res[2] = {kDpi, 1};
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
    // The window below is in pixels of this resolution: one the driver does
    // not take would scan another part of the sheet.
    int32_t taken[2] = {};
    ASSERT_EQ(entry(handle, PIX_TAG_GET_RATIONAL, TAG_XRESOLUTION, taken), 0);
    ASSERT_EQ(taken[1] > 0 ? taken[0] / taken[1] : -1, kDpi);
    ASSERT_EQ(SetLong(TAG_XPOSITION, kDpi), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, kDpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, 5 * kDpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, 8 * kDpi), 0);
    ASSERT_EQ(SetLong(kTagBlankSkip, 1), 0);
  }
};

struct Expected {
  int sheet;  // 0-based
  bool front;
};

// Blank paper, blank with specks and both sides blank are passed over; a side
// with a single line or a photo is kept, and a back after a blank front
// starts where the scanner put the back's first line. The sheets are read
// ahead either when the application asks whether a sheet is loaded (the
// host switch on, as for every host by default) or at page start: the
// sheets the scanner has taken in when that question returns tell which.
TEST_F(WholePageTest, BlankSkipDeliversExactlyThePrintedSides) {
  struct Row {
    const char* name;
    const char* pageLoadedSwitch;  // nullptr: the host's default
    std::vector<uint32_t> fedAtLoaded;
  } rows[] = {
      // Sheet 1 is read before page 1 starts; sheets 3 and 4 (blank) and 5
      // before page 3 starts; the last check finds the feeder empty.
      {"read ahead at page-loaded time", nullptr, {1, 2, 5, 5, 6, 6}},
      // Nothing is fed before the page starts; the blank sheets go during
      // page 3's start, and the last check finds the feeder empty only at
      // the page's start.
      {"read ahead at page start", "0", {0, 1, 2, 5, 5, 6, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.pageLoadedSwitch)
      WritePrivateProfileStringA(HostSection().c_str(), "BlankSkipInPageLoaded", row.pageLoadedSwitch, kIni);
    Open();
    if (HasFatalFailure()) return;
    ConfigureBlankSkip();
    if (HasFatalFailure()) return;
    std::vector<Side> sides;
    std::vector<uint32_t> fed;
    EXPECT_EQ(ScanBatch(entry, handle, sides, 4 * kSheets, {&fed, {}}), PIX_ERR_NOPAGE);
    const Expected want[] = {{0, true}, {1, false}, {4, true}, {4, false}, {5, true}, {5, false}};
    std::string got;
    for (const Side& s : sides) got += (s.lastSide == 0 ? " front " : " back ") + std::to_string(s.length);
    ASSERT_EQ(sides.size(), std::size(want)) << got;
    EXPECT_EQ(fed, row.fedAtLoaded);
    for (size_t i = 0; i < sides.size(); ++i) {
      SCOPED_TRACE("side " + std::to_string(i + 1));
      const Side& s = sides[i];
      EXPECT_EQ(s.lastSide, want[i].front ? 0 : 1);
      ASSERT_GT(s.width, 0);
      Bytes rendered = RenderedSide(want[i].sheet, want[i].front, uint32_t(s.width));
      // The scanner's grey reaches the application white-is-zero.
      for (uint8_t& b : rendered) b = uint8_t(~b);
      EXPECT_EQ(s.length, int32_t(rendered.size() / uint32_t(s.width)));
      ASSERT_EQ(s.data.size(), rendered.size());
      EXPECT_TRUE(s.data == rendered);
    }
    TearDown();
  }
}

// With the driver's switch to keep every side, nothing is passed over.
TEST_F(WholePageTest, SkipBlankSkipKeepsEverySide) {
  Open({{"SkipBlankSkip", "1"}});
  if (HasFatalFailure()) return;
  ConfigureBlankSkip();
  if (HasFatalFailure()) return;
  std::vector<Side> sides;
  EXPECT_EQ(ScanBatch(entry, handle, sides), PIX_ERR_NOPAGE);
  ASSERT_EQ(sides.size(), size_t(2 * kSheets));
  for (size_t i = 0; i < sides.size(); ++i) EXPECT_EQ(sides[i].lastSide, int32_t(i % 2)) << "side " << i + 1;
}

// The child rows' window: a 5 x 8 inch area one inch in, with blank skip on.
void SetBlankSkipWindow(RowDriver& d) {
  int32_t res[2] = {kDpi, 1};
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
  ASSERT_EQ(d.SetLong(TAG_XPOSITION, kDpi), 0);
  ASSERT_EQ(d.SetLong(TAG_YPOSITION, kDpi), 0);
  ASSERT_EQ(d.SetLong(TAG_IMAGEWIDTH, 5 * kDpi), 0);
  ASSERT_EQ(d.SetLong(TAG_IMAGELENGTH, 8 * kDpi), 0);
  ASSERT_EQ(d.SetLong(kTagBlankSkip, 1), 0);
}

// ---- stops while blank sheets are read ahead, one child process per row --

// Environment of the stop rows' child: after which page the panel's Stop is
// pressed, and from which call on the application's yield callback asks to
// stop.
constexpr const char* kStopAfterPage = "VZ_WHOLEPAGE_STOP_AFTER";
constexpr const char* kYieldFrom = "VZ_WHOLEPAGE_YIELD_FROM";

std::atomic<int> g_yieldCalls{0};
int g_yieldFrom = 0;
int32_t YieldProc() { return ++g_yieldCalls >= g_yieldFrom ? 1 : 0; }

// The child's side: a blank-skip batch with a test panel; one line per side
// (its sheet's side as the scanner's state tells) and the code that ended it.
TEST(WholePageStopChild, DISABLED_ScanARow) {
  const char* row = getenv(kRowScenario);
  ASSERT_NE(row, nullptr);
  _putenv_s("VZSIM_SCENARIO", row);
  for (const char* value : {"ScanSetting", "ScanSettingOld"})
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Zerin Electronics Inc.\\Marquell", value);
  const int32_t none = 0;
  WritePanelBinary("Button", &none, sizeof none);
  RowDriver d;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(d, {{"Connection", "STI - 0000"}}));
  ASSERT_NO_FATAL_FAILURE(SetBlankSkipWindow(d));
  ASSERT_EQ(d.SetLong(TAG_SCANAHEAD, 0), 0);
  if (const char* from = getenv(kYieldFrom); from && *from) {
    g_yieldFrom = std::atoi(from);
    ASSERT_EQ(d.SetLong(sdktagno::kTwainYieldProc, reinterpret_cast<intptr_t>(&YieldProc)), 0);
  }
  // The panel comes once the settings are made, so that it hands back the
  // row's settings.
  TestPanel::Options options;
  options.withDialog = true;
  TestPanel panel(options);
  const char* after = getenv(kStopAfterPage);
  const size_t stopAfter = after && *after ? size_t(std::atoi(after)) : 0;
  BatchHooks hooks;
  hooks.afterPage = [&](size_t pages) {
    if (pages == stopAfter) {
      const int32_t stop = 2;
      WritePanelBinary("Button", &stop, sizeof stop);
    }
  };
  std::vector<Side> sides;
  const int32_t code = ScanBatch(d.entry, d.handle, sides, 4 * kSheets, hooks);
  for (const Side& s : sides) std::printf("SIDE side=%d bytes=%zu\n", s.lastSide, s.data.size());
  d.entry(d.handle, PIX_DRV_EDRIVER, 0, nullptr);
  panel.Close();
  FreeLibrary(d.module);
  WritePanelBinary("Button", &none, sizeof none);
  std::printf("END code=%d\n", code);
}

// ---- blank skip with scan-ahead, one child process per row ---------------

// Sheets with a printed front and back, a blank front and printed back, both
// sides blank (paper, specks) and a printed front and blank back.
constexpr const char* kScanAheadSheets =
    "sheet front=text back=text size=a4 seed=11\n"
    "sheet front=blank back=line size=a4 seed=12\n"
    "sheet front=blank back=blank size=a4 seed=13\n"
    "sheet front=specks back=blank size=a4 seed=14\n"
    "sheet front=photo back=blank size=a4 seed=15\n"
    "sheet front=blank back=blank size=a4 seed=16\n"
    "sheet front=text back=photo size=a4 seed=17\n";
constexpr uint32_t kScanAheadSheetCount = 7;
const Expected kScanAheadSides[] = {{0, true}, {0, false}, {1, false}, {4, true}, {6, true}, {6, false}};

// The child's side: a blank-skip batch with scan-ahead on, the sheets read
// ahead at page-loaded time or at page start (the row's kind "page-start");
// each side is checked against the side the scanner rendered.
TEST(WholePageScanAheadChild, DISABLED_ScanARow) {
  const char* row = getenv(kRowScenario);
  ASSERT_NE(row, nullptr);
  _putenv_s("VZSIM_SCENARIO", row);
  const std::string kind = getenv(kRowKind) ? getenv(kRowKind) : "";
  const std::string host = HostSection();
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, kIni);
  if (kind == "page-start") WritePrivateProfileStringA(host.c_str(), "BlankSkipInPageLoaded", "0", kIni);
  RowDriver d;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(d, {{"Connection", "STI - 0000"}}));
  ASSERT_NO_FATAL_FAILURE(SetBlankSkipWindow(d));
  ASSERT_EQ(d.SetLong(TAG_SCANAHEAD, 1), 0);
  int32_t scanAhead = 0;
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_GET_LONG, TAG_SCANAHEAD, &scanAhead), 0);
  ASSERT_EQ(scanAhead, 1);

  const uint32_t countBefore = vzsim::Scanner::instance().snapshot().totalCount;
  std::vector<Side> sides;
  EXPECT_EQ(ScanBatch(d.entry, d.handle, sides, 4 * kScanAheadSheetCount), PIX_ERR_NOPAGE);
  d.entry(d.handle, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(d.module);
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, kIni);

  // Every sheet went through the scanner once.
  const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
  EXPECT_EQ(st.totalCount - countBefore, kScanAheadSheetCount);
  EXPECT_EQ(st.nextSheet, kScanAheadSheetCount);
  std::string got;
  for (const Side& s : sides) got += (s.lastSide == 0 ? " front " : " back ") + std::to_string(s.length);
  ASSERT_EQ(sides.size(), std::size(kScanAheadSides)) << got;
  for (size_t i = 0; i < sides.size(); ++i) {
    const Expected& want = kScanAheadSides[i];
    SCOPED_TRACE("side " + std::to_string(i + 1) + ": sheet " + std::to_string(want.sheet + 1) +
                 (want.front ? " front" : " back"));
    const Side& s = sides[i];
    EXPECT_EQ(s.lastSide, want.front ? 0 : 1);
    ASSERT_GT(s.width, 0);
    Bytes rendered = RenderedSide(want.sheet, want.front, uint32_t(s.width));
    for (uint8_t& b : rendered) b = uint8_t(~b);  // white-is-zero at the application
    ASSERT_EQ(s.data.size(), rendered.size());
    EXPECT_TRUE(s.data == rendered);
  }
}

// ---- width detection, one child process per row -------------------------

uint64_t Fnv1a(const Bytes& data) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : data) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The child's side: a batch with automatic page size; one line per side.
TEST(WholePageWidthChild, DISABLED_ScanARow) {
  const char* row = getenv(kRowScenario);
  ASSERT_NE(row, nullptr);
  _putenv_s("VZSIM_SCENARIO", row);
  const std::string kind = getenv(kRowKind) ? getenv(kRowKind) : "";
  const bool old = kind.starts_with("olddetect");
  // The older detection: the page read directly and cut to the width found
  // on its first lines, a switch of the host's section.
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  const std::string host = std::string("Trick-") + std::filesystem::path(exe).filename().string();
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, kIni);
  if (old) WritePrivateProfileStringA(host.c_str(), "OldDetectPageSize", "1", kIni);
  RowDriver d;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(d, {{"Connection", "STI - 0000"}}));
  int32_t res[2] = {kDpi, 1};
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
  if (kind.ends_with("duplex")) {
    ASSERT_EQ(d.SetLong(TAG_SCANTYPE, kScanDuplex), 0);
  }
  if (kind == "colour") {
    // Colour pages of a window inside the sheet, as they are.
    ASSERT_EQ(d.SetLong(TAG_SAMPLESPERPIXEL, 3), 0);
    ASSERT_EQ(d.SetLong(TAG_XPOSITION, kDpi), 0);
    ASSERT_EQ(d.SetLong(TAG_YPOSITION, kDpi), 0);
    ASSERT_EQ(d.SetLong(TAG_IMAGEWIDTH, 3 * kDpi), 0);
    ASSERT_EQ(d.SetLong(TAG_IMAGELENGTH, 2 * kDpi + 1), 0);
  } else {
    ASSERT_EQ(d.SetLong(kTagDetectPageSize, 1), 0);
  }
  std::vector<Side> sides;
  BatchHooks hooks;
  hooks.duplex = kind.ends_with("duplex");
  const int32_t code = ScanBatch(d.entry, d.handle, sides, 4 * kSheets, hooks);
  for (const Side& s : sides)
    std::printf("SIDE width=%d length=%d bytes=%zu side=%d hash=%llx\n", s.width, s.length, s.data.size(), s.lastSide,
                static_cast<unsigned long long>(Fnv1a(s.data)));
  d.entry(d.handle, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(d.module);
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, kIni);
  std::printf("END code=%d\n", code);
}

// This program again, running the tests `filter` names; its output.
std::string RunChild(const char* filter, const std::filesystem::path& scenario, const char* kind = "") {
  _putenv_s(kRowScenario, scenario.string().c_str());
  _putenv_s(kRowKind, kind);
  return vztest::RunChild(vztest::SelfCommand(std::string(filter) + " "), 120000).output;
}

// Narrower sheets than A4 (a card, A5, 150 mm), A4 itself and one wider
// than the transport: the width and length each side is delivered with are
// the sheet's, within a millimetre, whether the scanner reports the width
// (feature bit 0x80) or the driver finds it in the image; on the older
// detection path for both sides of duplex sheets too.
TEST(WholePageWidth, EverySheetWithinAMillimetre) {
  struct Row {
    const char* name;
    const char* features;
    const char* kind;
  } rows[] = {{"scanner reply", "0xF4", "detect"},
              {"from the image", "0x74", "detect"},
              {"older detection, scanner reply", "0xF4", "olddetect"},
              {"older detection, from the first lines", "0x74", "olddetect"},
              {"older detection, duplex, scanner reply", "0xF4", "olddetect-duplex"},
              {"older detection, duplex, from the first lines", "0x74", "olddetect-duplex"}};
  // The last sheet is wider than the scanner's transport (256 mm): the
  // whole scanned width comes.
  const double mmWidths[] = {86.0, 148.0, 150.0, 210.0, vzsim::kTransportWidth * 25.4 / 1200};
  const double mmLengths[] = {54.0, 210.0, 200.0, 297.0, 200.0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool duplex = std::string(row.kind).ends_with("duplex");
    const std::filesystem::path dir = g_scenario.Dir() / (std::string("width-") + row.kind + row.features);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    {
      std::ofstream out(dir / "scenario.txt");
      // The backs are printed differently from the fronts, so that a side
      // served from the other's lines shows.
      out << "model VZ-5280CII\nconnection usb\nfeatures " << row.features << "\n"
          << "sheet front=text back=photo size=card\nsheet front=text back=photo size=a5\n"
          << "sheet front=text back=photo size=150x200mm\nsheet front=text back=photo size=a4\n"
          << "sheet front=text back=photo size=260x200mm\n"
          << "state " << (dir / "state").string() << "\n";
    }
    const std::string output = RunChild("WholePageWidthChild.*", dir / "scenario.txt", row.kind);
    std::vector<int> widths, lengths, lastSides;
    std::vector<unsigned long long> hashes;
    for (size_t at = output.find("SIDE "); at != std::string::npos; at = output.find("SIDE ", at + 1)) {
      int w = 0, l = 0, side = -1;
      size_t bytes = 0;
      unsigned long long hash = 0;
      if (std::sscanf(output.c_str() + at, "SIDE width=%d length=%d bytes=%zu side=%d hash=%llx", &w, &l, &bytes, &side,
                      &hash) != 5)
        continue;
      widths.push_back(w);
      lengths.push_back(l);
      lastSides.push_back(side);
      hashes.push_back(hash);
      // The data are cut to the width the page reports.
      EXPECT_EQ(bytes, size_t(w) * size_t(l)) << "side " << widths.size();
    }
    const size_t perSheet = duplex ? 2 : 1;
    ASSERT_EQ(widths.size(), std::size(mmWidths) * perSheet) << output;
    for (size_t i = 0; i < widths.size(); ++i) {
      const double mm = widths[i] * 25.4 / kDpi;
      EXPECT_NEAR(mm, mmWidths[i / perSheet], 1.0) << "side " << i + 1 << "\n" << output;
      // Every line of the sheet, the first ones read for the detection too.
      EXPECT_NEAR(lengths[i] * 25.4 / kDpi, mmLengths[i / perSheet], 1.0) << "side " << i + 1 << "\n" << output;
      EXPECT_EQ(lastSides[i], duplex ? int(i % 2) : 0) << "side " << i + 1;
      // Both sides of a sheet are its length, and each side its own lines
      // (the front is text, the back a photo).
      if (duplex && i % 2 == 1) {
        EXPECT_EQ(lengths[i], lengths[i - 1]) << "side " << i + 1;
        EXPECT_NE(hashes[i], hashes[i - 1]) << "side " << i + 1;
      }
    }
    EXPECT_NE(output.find("END code=" + std::to_string(PIX_ERR_NOPAGE)), std::string::npos) << output;
  }
}

// Colour edge emphasis done by the driver (a scanner without it, feature bit
// 0x40 clear) holds one line back from each piece and delivers it with the
// next: every page still has exactly its lines, as with the scanner's own
// emphasis.
TEST(WholePageEdgeEmphasis, HoldsBackALineAndLosesNone) {
  for (const char* features : {"0xB4", "0xF4"}) {
    SCOPED_TRACE(features);
    const std::filesystem::path dir = g_scenario.Dir() / (std::string("edge-") + features);
    std::filesystem::create_directories(dir / "state");
    {
      std::ofstream out(dir / "scenario.txt");
      out << "model VZ-5280CII\nconnection usb\nfeatures " << features << "\n"
          << "sheet front=photo size=a4 count=2\n"
          << "state " << (dir / "state").string() << "\n";
    }
    const std::string output = RunChild("WholePageWidthChild.*", dir / "scenario.txt", "colour");
    int sides = 0;
    for (size_t at = output.find("SIDE "); at != std::string::npos; at = output.find("SIDE ", at + 1)) {
      int w = 0, l = 0;
      size_t bytes = 0;
      if (std::sscanf(output.c_str() + at, "SIDE width=%d length=%d bytes=%zu", &w, &l, &bytes) != 3) continue;
      ++sides;
      EXPECT_EQ(w, 3 * kDpi) << output;
      EXPECT_EQ(l, 2 * kDpi + 1) << output;
      EXPECT_EQ(bytes, size_t(w) * 3 * size_t(l)) << output;
    }
    EXPECT_EQ(sides, 2) << output;
  }
}

// The panel's Stop or the application's yield callback while sheets with
// both sides blank are read ahead (scan-ahead off): the batch ends with
// -4526 at the next sheet; a printed sheet read when the Stop came is still
// delivered; every sheet the scanner took in was either delivered or blank,
// none twice.
TEST(WholePageStop, BlankSheetsReadAheadEndAtTheStop) {
  struct Row {
    const char* name;
    const char* sheets;
    const char* stopAfter;
    const char* yieldFrom;
    std::vector<int> sides;  // 0 front, 1 back, as delivered
    uint32_t fed;
  } rows[] = {
      // The Stop is seen with blank sheet 2: no further sheet is taken in.
      {"panel Stop before blank sheets",
       "sheet front=text back=blank size=a4\nsheet front=blank back=blank size=a4 count=2\n"
       "sheet front=text back=text size=a4\n",
       "1",
       "",
       {0},
       2},
      // Sheet 2 is printed and was read when the Stop came: it comes, then
      // the batch ends.
      {"panel Stop before a printed sheet",
       "sheet front=text back=blank size=a4\nsheet front=blank back=text size=a4\n"
       "sheet front=text back=text size=a4\n",
       "1",
       "",
       {0, 1},
       2},
      // The application asks to stop from its yield callback at the third
      // sheet read (both sides blank).
      {"application's yield during blank sheets",
       "sheet front=text back=blank size=a4\nsheet front=blank back=blank size=a4 count=3\n"
       "sheet front=text back=text size=a4\n",
       "",
       "3",
       {0},
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = row.name;
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::filesystem::path dir = g_scenario.Dir() / ("stop-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    {
      std::ofstream out(dir / "scenario.txt");
      out << "model VZ-5280CII\nconnection usb\n" << row.sheets << "state " << (dir / "state").string() << "\n";
    }
    _putenv_s(kStopAfterPage, row.stopAfter);
    _putenv_s(kYieldFrom, row.yieldFrom);
    const std::string output = RunChild("WholePageStopChild.*", dir / "scenario.txt");
    _putenv_s(kStopAfterPage, "");
    _putenv_s(kYieldFrom, "");
    std::vector<int> sides;
    for (size_t at = output.find("SIDE "); at != std::string::npos; at = output.find("SIDE ", at + 1)) {
      int side = -1;
      size_t bytes = 0;
      if (std::sscanf(output.c_str() + at, "SIDE side=%d bytes=%zu", &side, &bytes) != 2) continue;
      sides.push_back(side);
      EXPECT_GT(bytes, 0u) << output;
    }
    EXPECT_EQ(sides, row.sides) << output;
    EXPECT_NE(output.find("END code=" + std::to_string(PIX_ERR_CANCEL)), std::string::npos) << output;
    vzsim::ScannerState st;
    const std::unique_ptr<vzsim::StateStore> store = vzsim::makeFileStore((dir / "state").string());
    store->begin(st);
    const uint32_t fed = st.nextSheet;
    store->end(st);
    EXPECT_EQ(fed, row.fed) << output;
  }
}

// Blank skip with scan-ahead: the scanner keeps feeding while the driver
// reads each sheet whole and passes over blank sides. Whether the sheets are
// read ahead when the page-loaded check asks or at page start, exactly the
// printed sides come, once each, in order, equal to the rendered sides, and
// every sheet went through the scanner once.
TEST(WholePageScanAhead, BlankSkipDeliversThePrintedSidesOnce) {
  for (const char* kind : {"page-loaded", "page-start"}) {
    SCOPED_TRACE(kind);
    const std::filesystem::path dir = g_scenario.Dir() / (std::string("scanahead-") + kind);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\nconnection usb\n"
                                        << kScanAheadSheets << "state " << (dir / "state").string() << "\n";
    const std::string output = RunChild("WholePageScanAheadChild.*", dir / "scenario.txt", kind);
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

}  // namespace
