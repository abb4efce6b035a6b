// Pages read through PixMain from the virtual scanner, over Still Image and
// over ASPI: every side the application receives equals the side the scanner
// rendered for its window (split, doubled or smoothed as the mode asks),
// with the image tags that describe it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/driverdll.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3;
constexpr int32_t kScanDuplex = 4;

// A process scans from one model: the rows of the older model run in a child
// process of this program, which this variable sends to that model.
constexpr const char* kOlderModelVariable = "VZ_PAGEREAD_OLDER_MODEL";
const bool g_olderModel = getenv(kOlderModelVariable) != nullptr;
// The rows of a READ the scanner keeps run in a child process too, whose
// scenario gets the row's fault from this variable.
constexpr const char* kKeptReadVariable = "VZ_PAGEREAD_KEPT_READ";
const std::string g_keptReadFault = getenv(kKeptReadVariable) ? getenv(kKeptReadVariable) : "";
const ScenarioFolder g_scenario("vzpageread-", std::string(g_olderModel ? "model VZ-5280C\n" : "model VZ-5280CII\n") +
                                                   "connection both\nscsi 0 4\nrefill yes\n"
                                                   "sheet front=photo back=text size=a5 count=40\n" +
                                                   g_keptReadFault);
const int g_unattended = _putenv("VZ_UNATTENDED=1");

struct Case {
  const char* name;
  const char* connection;
  bool duplex;
  int32_t bits, samples, dpi;
  bool fast = false, smoothing = false, scanAhead = false;
  int32_t length = 0;       // ImageLength in lines; 0: one inch
  bool blankSkip = false;   // the sheet is read whole, both sides, and tested
  bool olderModel = false;  // the VZ-5280C: the back of a colour duplex line is one grey plane
};

// The side as the application receives it: lines without the device's fill
// bytes, colour samples interleaved.
struct ExpectedSide {
  Bytes data;
  uint32_t lines = 0;
};

// The side `front` of the stream the scanner rendered for its sheet (`width`
// pixels delivered): split out of the duplex lines, each line twice in the
// fast mode, each three samples averaged with colour smoothing.
ExpectedSide SideOf(const vzsim::PageLayout& L, const Bytes& stream, bool front, const Case& c, uint32_t width) {
  ExpectedSide out;
  const uint32_t p = L.planeBytes;
  const uint32_t lines = front ? L.frontLines : L.backLines;
  const uint32_t first = front ? 0 : L.backOffset;
  const uint32_t payload = (width * uint32_t(c.bits) + 7) / 8;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes;
    auto plane = [&](uint32_t k) -> const uint8_t* {
      if (!L.duplex) return line + k * p;
      if (!L.colour) return line + (front ? 0 : p);
      if (L.colourLayout == vzsim::ColourLayout::ThreeOne) return line + (front ? k * p : 3 * p);
      if (L.colourLayout == vzsim::ColourLayout::RevisionDE) return line + (front ? 2 * k * p : 3 * p);
      return line + (2 * k + (front ? 0 : 1)) * p;
    };
    Bytes side;
    if (c.samples == 1) {
      side.assign(plane(0), plane(0) + payload);
    } else {
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t k = 0; k < 3; ++k) {
          const uint8_t* s = plane(k);
          side.push_back(c.smoothing ? uint8_t((s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3) : s[x]);
        }
    }
    for (int twice = 0; twice < (c.fast ? 2 : 1); ++twice) out.data.insert(out.data.end(), side.begin(), side.end());
  }
  out.lines = lines * (c.fast ? 2 : 1);
  return out;
}

class PageReadingTest : public DriverDllTest {
 protected:
  void SetUp() override {}
  void Open(const char* connection) {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", g_olderModel ? "Zerin VZ-5280C" : "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", connection, kIni);
    if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
    if (HasFatalFailure()) return;
    // The row scans over its own connection, not one the start chose instead.
    char chosen[64] = {};
    GetPrivateProfileStringA(kSection, "Connection", "", chosen, sizeof chosen, kIni);
    ASSERT_STREQ(chosen, connection);
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  int32_t SetLong(uint16_t tag, int32_t value) {
    return Send(PIX_TAG_SET_LONG, Tag(tag), reinterpret_cast<void*>(intptr_t{value}));
  }
  int32_t GetLong(uint16_t tag) {
    int32_t value = -1;
    Send(PIX_TAG_GET_LONG, Tag(tag), &value);
    return value;
  }
  // The current window's data until its end; -4522 at the end, else the error
  // (an answer's error word aside).
  int32_t ReadWindow(Bytes& out) {
    Bytes piece(0x8000);
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) return AnswerCode(n);
      out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    return 0;
  }
  void Configure(const Case& c) {
    ASSERT_EQ(SetLong(TAG_SCANTYPE, c.duplex ? kScanDuplex : kScanFeeder), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, c.samples), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, c.bits), 0);
    int32_t res[2] = {c.dpi, 1};
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), res), 0);
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_YRESOLUTION), res), 0);
    // A small window keeps the run short: 1.5 x 1 inch inside the sheet. The
    // blank test needs more of the printed side: 4.5 x 6 inch, one inch in.
    const int32_t in = c.blankSkip ? c.dpi : c.dpi / 2;
    ASSERT_EQ(SetLong(TAG_XPOSITION, in), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, in), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, c.blankSkip ? c.dpi * 9 / 2 : c.dpi * 3 / 2), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, c.length ? c.length : c.blankSkip ? 6 * c.dpi : c.dpi), 0);
    ASSERT_EQ(SetLong(TAG_SCANNINGSPEED, c.fast ? 1 : 0), 0);
    ASSERT_EQ(SetLong(TAG_USER29, c.smoothing ? 1 : 0), 0);
    ASSERT_EQ(SetLong(TAG_SCANAHEAD, c.scanAhead ? 1 : 0), 0);
    ASSERT_EQ(SetLong(TAG_USER1, c.blankSkip ? 1 : 0), 0);
  }
  // One sheet of the case: each side the application gets against the
  // stream the scanner rendered for it.
  void ScanAndCompare(const Case& c) {
    if (c.olderModel != g_olderModel) {
      if (g_olderModel) GTEST_SKIP() << "a row of the other model";
      ScanInChild();
      return;
    }
    Open(c.connection);
    if (HasFatalFailure()) return;
    Configure(c);
    if (HasFatalFailure()) return;
    int32_t loaded = -1;
    ASSERT_EQ(Send(PIX_DRV_STACK, 1, &loaded), 0);
    // The page comes from the sheet in the transport, else from the next one
    // fed. Known before the scan starts: with scan-ahead the scan thread may
    // be on a later sheet by the time the page has started.
    const vzsim::ScannerState before = vzsim::Scanner::instance().snapshot();
    const int sheet = before.currentSheet >= 0 ? before.currentSheet : int(before.nextSheet);
    ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
    // The windows the scan set up.
    const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
    vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
    const vzsim::PageLayout L = page.layout();
    Bytes stream(size_t(L.size()));
    page.read(0, stream);
    for (bool front : {true, false}) {
      if (!front && !c.duplex) break;
      SCOPED_TRACE(front ? "front" : "back");
      if (!front) {
        ASSERT_EQ(Send(PIX_DRV_ESTACK, 0, nullptr), 0);  // on to the next page
        ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
      }
      Bytes got;
      ASSERT_EQ(ReadWindow(got), PIX_ERR_ENDZONE);
      const uint32_t width = uint32_t(GetLong(TAG_IMAGEWIDTH));
      ExpectedSide want = SideOf(L, stream, front, c, width);
      if (c.length != 0 && want.lines > uint32_t(c.length)) {
        // The fast mode reads a line pair for an odd last line: the page
        // still has exactly the lines asked.
        want.lines = uint32_t(c.length);
        want.data.resize(size_t(want.lines) * ((width * uint32_t(c.bits) + 7) / 8) * uint32_t(c.samples));
      }
      // Grey that the scanner sends black-is-zero reaches the application
      // white-is-zero.
      if (c.samples == 1 && c.bits == 8 && GetLong(TAG_PHOTOMETRICINTERPRETATION) == 0)
        for (uint8_t& b : want.data) b = uint8_t(~b);
      EXPECT_EQ(GetLong(TAG_IMAGELENGTH), int32_t(want.lines));
      EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), c.bits);
      EXPECT_EQ(GetLong(TAG_SAMPLESPERPIXEL), c.samples);
      EXPECT_EQ(GetLong(TAG_LASTPAGE_SIDE), front ? 0 : 1);
      ASSERT_EQ(got.size(), want.data.size());
      EXPECT_TRUE(got == want.data);
    }
  }

  // This test again, in a child process that scans from the older model.
  static void ScanInChild() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    _putenv_s(kOlderModelVariable, "1");
    const vztest::ChildOutput child =
        vztest::RunChild(vztest::SelfCommand(std::string(test->test_suite_name()) + "." + test->name()), 120000);
    _putenv_s(kOlderModelVariable, "");
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A row's test name: the letters and digits of its name.
std::string RowName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// Over ASPI a transfer is 16 KB: those pages end with a short READ. Still
// Image takes a page in one transfer.
const Case kCases[] = {
    {"grey, simplex, ASPI", "SCSI 0-4", false, 8, 1, 240},
    {"colour, simplex, STI", "STI - 0000", false, 8, 3, 200},
    {"grey, duplex, STI", "STI - 0000", true, 8, 1, 300},
    {"colour, duplex, ASPI", "SCSI 0-4", true, 8, 3, 100},
    {"grey, duplex, scan-ahead, STI", "STI - 0000", true, 8, 1, 200, false, false, true},
    {"grey, fast mode, STI", "STI - 0000", false, 8, 1, 300, true},
    {"grey, duplex, fast mode, ASPI", "SCSI 0-4", true, 8, 1, 300, true},
    {"grey, fast mode, odd length, ASPI", "SCSI 0-4", false, 8, 1, 300, true, false, false, 301},
    {"colour, smoothing at 100 dpi, STI", "STI - 0000", false, 8, 3, 100, false, true},
    // Both sides smoothed from one line of six planes: each plane on its own.
    {"colour, duplex, smoothing at 100 dpi, ASPI", "SCSI 0-4", true, 8, 3, 100, false, true},
    {"colour, blank skip, smoothing at 100 dpi, STI", "STI - 0000", false, 8, 3, 100, false, true, false, 0, true},
    // The older model: three front planes and one back plane per colour
    // duplex line; its back reaches the application as grey in all three
    // samples.
    {"VZ-5280C, colour, duplex, ASPI", "SCSI 0-4", true, 8, 3, 100, false, false, false, 0, false, true},
    {"VZ-5280C, colour, duplex, STI", "STI - 0000", true, 8, 3, 200, false, false, false, 0, false, true},
    {"VZ-5280C, colour, duplex, smoothing at 100 dpi, ASPI", "SCSI 0-4", true, 8, 3, 100, false, true, false, 0, false,
     true},
    {"VZ-5280C, grey, duplex, STI", "STI - 0000", true, 8, 1, 300, false, false, false, 0, false, true},
    {"VZ-5280C, colour, blank skip, STI", "STI - 0000", false, 8, 3, 200, false, false, false, 0, true, true},
};

class EverySide : public PageReadingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EverySide, EqualsTheScannersSide) { ScanAndCompare(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PageReading, EverySide, ::testing::ValuesIn(kCases), RowName);

// A READ of the first sheet that the scanner keeps: the instance is ended
// while the READ is out, and a new instance of the same process reads the
// next sheet. When the scanner lets the kept READ go (a hung one with what
// its transfer had moved, a slow one with its data), those bytes land in
// memory that the new instance does not use: the back of its duplex sheet,
// served from its page buffer after that moment, equals the scanner's side.
// Runs in a process of its own per row: the kept READ stays with it.
constexpr uint32_t kKeptMs = 8000;
const char* const kKeptReads[] = {
    "hang-ms 8000\nfault hang on=0x28 at-byte=1000 sheet=1\n",
    "fault slow on=0x28 value=8000 at-byte=1000 sheet=1\n",
    // The sheet's second READ, sent right behind the first.
    "hang-ms 8000\nfault hang on=0x28 at-byte=200000 sheet=1\n",
};

TEST_F(PageReadingTest, DISABLED_KeptReadChild) {
  ASSERT_FALSE(g_keptReadFault.empty());
  const Case c{"grey, duplex, STI", "STI - 0000", true, 8, 1, 300};
  Open(c.connection);
  if (HasFatalFailure()) return;
  Configure(c);
  if (HasFatalFailure()) return;
  int32_t loaded = -1;
  ASSERT_EQ(Send(PIX_DRV_STACK, 1, &loaded), 0);
  const DWORD keptFrom = GetTickCount();
  // The page start waits for the side's READs: it runs on a thread of its
  // own, and the instance is ended while the second READ is out.
  struct PageStart {
    SDKEntryProc entry;
    uintptr_t handle;
    int32_t answer = 0;
    static DWORD WINAPI Run(void* p) {
      auto* self = static_cast<PageStart*>(p);
      self->answer = self->entry(self->handle, PIX_DRV_SPAGE, 0, nullptr);
      return 0;
    }
  } start{entry, handle};
  const HANDLE starting = CreateThread(nullptr, 0, &PageStart::Run, &start, 0, nullptr);
  ASSERT_NE(starting, nullptr);
  Sleep(1000);  // the READ is out
  const DWORD endFrom = GetTickCount();
  EXPECT_EQ(Send(PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_LT(GetTickCount() - endFrom, kKeptMs / 2) << "the end waited for the kept READ";
  EXPECT_EQ(WaitForSingleObject(starting, kKeptMs / 2), WAIT_OBJECT_0) << "the page start waited for the kept READ";
  EXPECT_LT(start.answer, 0);
  CloseHandle(starting);
  handle = 0;

  StartInstance();
  if (HasFatalFailure()) return;
  Configure(c);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Send(PIX_DRV_STACK, 1, &loaded), 0);
  ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
  const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
  const int sheet = st.currentSheet >= 0 ? st.currentSheet : int(st.nextSheet) - 1;
  ASSERT_GE(sheet, 1);
  vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
  Bytes stream(size_t(page.layout().size()));
  page.read(0, stream);
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front" : "back");
    if (!front) {
      ASSERT_LT(GetTickCount() - keptFrom, kKeptMs) << "the sheet was read after the kept READ came back";
      Sleep(kKeptMs + 1000 - (GetTickCount() - keptFrom));  // the kept READ has come back
      ASSERT_EQ(Send(PIX_DRV_ESTACK, 0, nullptr), 0);
      ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
    }
    Bytes got;
    ASSERT_EQ(ReadWindow(got), PIX_ERR_ENDZONE);
    ExpectedSide want = SideOf(page.layout(), stream, front, c, uint32_t(GetLong(TAG_IMAGEWIDTH)));
    if (GetLong(TAG_PHOTOMETRICINTERPRETATION) == 0)
      for (uint8_t& b : want.data) b = uint8_t(~b);
    ASSERT_EQ(got.size(), want.data.size());
    EXPECT_TRUE(got == want.data);
  }
}

TEST_F(PageReadingTest, AReadTheScannerKeepsNeverWritesIntoTheNextSheet) {
  for (const char* fault : kKeptReads) {
    SCOPED_TRACE(fault);
    _putenv_s(kKeptReadVariable, fault);
    const vztest::ChildOutput child =
        vztest::RunChild(vztest::SelfCommand("PageReadingTest.DISABLED_KeptReadChild"), 60000);
    _putenv_s(kKeptReadVariable, "");
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

}  // namespace

namespace {

// No scanner behind the connection: each page ends within the time-out as a
// blank page of the window's lines, whole lines of the window's width.
const Case kSimulatedCases[] = {
    {"grey", "None", false, 8, 1, 200},
    {"black and white", "None", false, 1, 1, 200},
    {"colour", "None", false, 8, 3, 200},
    {"grey, fast mode, odd length", "None", false, 8, 1, 300, true, false, false, 301},
    {"colour, smoothing at 100 dpi", "None", false, 8, 3, 100, false, true, false, 200},
    {"grey, duplex", "None", true, 8, 1, 200},
    {"colour, duplex", "None", true, 8, 3, 200},
};

class SimulatedPage : public PageReadingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SimulatedPage, EndsAsABlankPageOfWholeLines) {
  const Case& c = GetParam();
  Open(c.connection);
  if (HasFatalFailure()) return;
  Configure(c);
  if (HasFatalFailure()) return;
  for (bool front : {true, false}) {
    if (!front && !c.duplex) break;
    SCOPED_TRACE(front ? "front" : "back");
    if (!front) {
      ASSERT_EQ(AnswerCode(Send(PIX_DRV_ESTACK, 0, nullptr)), 0);
    }
    ASSERT_EQ(AnswerCode(Send(PIX_DRV_SPAGE, 0, nullptr)), 0);
    const DWORD start = GetTickCount();
    Bytes got;
    ASSERT_EQ(ReadWindow(got), PIX_ERR_ENDZONE);
    EXPECT_LT(GetTickCount() - start, 30000u);
    const int32_t lines = GetLong(TAG_IMAGELENGTH);
    EXPECT_EQ(lines, c.length ? c.length : c.dpi);
    EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), c.bits);
    const uint32_t width = uint32_t(GetLong(TAG_IMAGEWIDTH));
    const size_t line = size_t((width * uint32_t(c.bits) + 7) / 8) * size_t(c.samples);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.size(), size_t(lines) * line);
    // One value throughout: the page holds no made-up image.
    EXPECT_EQ(got, Bytes(got.size(), got[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(PageReading, SimulatedPage, ::testing::ValuesIn(kSimulatedCases), RowName);

}  // namespace
