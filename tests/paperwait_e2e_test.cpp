// Paper waits and the panel's buttons through PixMain, against the virtual
// scanner behind the ASPI stand-in, whose feeder gets its sheets over time,
// and a test panel window of the panel program's classes. Each row scans in
// a process of its own (this program again, with the row's scenario and
// settings), page after page until the batch ends; the parent checks the
// pages, the code that ended the batch and when each page came.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/driverdll.h"
#include "tests/tagsink.h"

namespace {

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3;
constexpr int32_t kWaitForever = 2147483647;  // ManualTimeout: wait
constexpr int32_t kPanelStart = 1, kPanelStop = 2;

// The parent's folder for the rows' scenarios; a child scans the scenario its
// parent named and makes none of its own.
const std::unique_ptr<ScenarioFolder> g_scenario =
    getenv("VZ_PW_CHILD") ? nullptr
                          : std::make_unique<ScenarioFolder>("vzpaperwait-", "model VZ-5280CII\nconnection scsi\n");
const int g_unattended = _putenv("VZ_UNATTENDED=1");

int32_t EnvInt(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? static_cast<int32_t>(std::strtol(v, nullptr, 0)) : fallback;
}

using vztest::TagSink;

// The byte of a white pixel as the application is told to read the data:
// photometric 0 counts a set bit or a high value as dark.
uint8_t WhiteByte(int32_t photometric) { return photometric == 0 ? 0x00 : 0xFF; }

// The child's side. The row's settings come in the environment:
// VZ_PW_FEED, VZ_PW_TIMEOUT, VZ_PW_DELAY, VZ_PW_NEWFILE, VZ_PW_JOBSEP,
// VZ_PW_SAMPLES (1), VZ_PW_BITS (8), VZ_PW_SCANAHEAD, and VZ_PW_BUTTONS: per page, the panel
// button pressed VZ_PW_PRESS_MS (1000) after the page ended (0 none,
// 1 Start, 2 Stop, s the panel's separator switch); the panel window exists
// when the list is set. VZ_PW_STOP_IN_PAGE: the panel's Stop as soon as
// that page's data begin to come. The child prints one ROW line: pages,
// end code, separations (-4464), white pages, DetectJobSep read back, pages
// whose data fill their tags' image, pages reporting a separation.
TEST(PaperWaitChild, DISABLED_ScanUntilTheBatchEnds) {
  const std::string buttons = getenv("VZ_PW_BUTTONS") ? getenv("VZ_PW_BUTTONS") : "";
  if (!buttons.empty()) {
    // No settings block, button or switch of an earlier row.
    for (const char* value : {"ScanSetting", "ScanSettingOld"})
      RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Zerin Electronics Inc.\\Marquell", value);
    const int32_t none = 0;
    WritePanelBinary("Button", &none, sizeof none);
    const uint8_t unchecked = 0;
    WritePanelBinary("Separator", &unchecked, sizeof unchecked);
  }
  auto press = [](char button) {
    if (button == 's') {
      const uint8_t checked = 1;
      WritePanelBinary("Separator", &checked, sizeof checked);
    } else {
      const int32_t value = button - '0';
      WritePanelBinary("Button", &value, sizeof value);
    }
  };
  const DWORD pressAfter = static_cast<DWORD>(EnvInt("VZ_PW_PRESS_MS", 1000));
  RowDriver driver;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(driver, {{"TwainBatchSep", getenv("VZ_PW_TWAINBATCHSEP")}}));
  HMODULE module = driver.module;
  const SDKEntryProc entry = driver.entry;
  const uintptr_t h = driver.handle;
  auto setLong = [&](uint16_t tag, intptr_t v) { return driver.SetLong(tag, v); };
  if (getenv("VZ_PW_SAMPLES")) {
    ASSERT_EQ(setLong(TAG_SAMPLESPERPIXEL, EnvInt("VZ_PW_SAMPLES", 1)), 0);
  }
  if (getenv("VZ_PW_BITS")) {
    ASSERT_EQ(setLong(TAG_BITSPERSAMPLE, EnvInt("VZ_PW_BITS", 8)), 0);
  }
  if (getenv("VZ_PW_SCANAHEAD")) {
    ASSERT_EQ(setLong(TAG_SCANAHEAD, EnvInt("VZ_PW_SCANAHEAD", 0)), 0);
  }
  ASSERT_EQ(setLong(TAG_MANUALFEED, EnvInt("VZ_PW_FEED", 0)), 0);
  ASSERT_EQ(setLong(TAG_MANUALTIMEOUT, EnvInt("VZ_PW_TIMEOUT", kWaitForever)), 0);
  ASSERT_EQ(setLong(sdktagno::kAutoStartDelay, EnvInt("VZ_PW_DELAY", 0)), 0);
  ASSERT_EQ(setLong(TAG_AUTONEWFILE, EnvInt("VZ_PW_NEWFILE", 0)), 0);
  ASSERT_EQ(setLong(TAG_DETECTJOBSEP, EnvInt("VZ_PW_JOBSEP", 0)), 0);
  // VZ_PW_PATCH_ORIENTATION: patch codes read, in that orientation.
  if (const int32_t orientation = EnvInt("VZ_PW_PATCH_ORIENTATION", 0); orientation != 0) {
    ASSERT_EQ(setLong(sdktagno::kPatchcodeEnable, 1), 0);
    ASSERT_EQ(setLong(sdktagno::kPatchOrientation, orientation), 0);
  }
  // VZ_PW_ANNOUNCE: the host announces itself as a TWAIN host does, by asking
  // for a tag's TWAIN information.
  if (EnvInt("VZ_PW_ANNOUNCE", 0)) entry(h, PIX_TAG_GET_TWAININFO, TAG_XRESOLUTION, nullptr);
  int32_t detectJobSep = -1;  // as the application reads it back
  entry(h, PIX_TAG_GET_LONG, TAG_DETECTJOBSEP, &detectJobSep);
  // The panel comes once the row's settings are made: without a panel the
  // link library keeps the driver's settings as the panel's own, so the
  // settings the panel hands back at each page are the row's.
  std::unique_ptr<TestPanel> panel;
  if (!buttons.empty()) {
    TestPanel::Options options;
    options.withDialog = true;
    panel = std::make_unique<TestPanel>(options);
  }
  TagSink sink;
  SDKDriverLink tail{&TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&sink), 0};
  ASSERT_EQ(entry(h, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr), 0);

  std::ostringstream row;
  std::vector<std::thread> presses;
  int pages = 0, separations = 0, whitePages = 0, sizedPages = 0, flaggedPages = 0;
  int32_t error = 0;
  std::vector<uint8_t> piece(0x8000);
  const DWORD start = GetTickCount();
  // VZ_PW_STOP_MS: the panel's Stop at that time after the start, unless the
  // batch has ended before.
  const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (const int32_t stopAt = EnvInt("VZ_PW_STOP_MS", 0); stopAt > 0)
    presses.emplace_back([stopAt, ended, press] {
      if (WaitForSingleObject(ended, static_cast<DWORD>(stopAt)) == WAIT_TIMEOUT) press('2');
    });
  const int stopInPage = EnvInt("VZ_PW_STOP_IN_PAGE", 0);
  int32_t loaded = 0;
  if ((error = AnswerCode(entry(h, PIX_DRV_STACK, 1, &loaded))) == 0 && loaded != PIX_DRV_STACKPAGE)
    error = PIX_ERR_NOPAGE;
  for (int guard = 0; guard < 12 && error == 0; ++guard) {
    sink.longs.clear();
    if ((error = AnswerCode(entry(h, PIX_DRV_SPAGE, 0, nullptr))) != 0) break;
    entry(h, PIX_DRV_FORWARD, 0, nullptr);
    uint64_t bytes = 0;
    std::vector<uint8_t> data;
    for (;;) {
      const int32_t n = entry(h, PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) {
        if (AnswerCode(n) != PIX_ERR_ENDZONE) error = AnswerCode(n);
        break;
      }
      if (n > 0 && bytes == 0 && stopInPage == pages + 1) {
        // VZ_PW_LINGER_MS: the application takes its time over the page
        // first, so a scan ahead of it goes on meanwhile.
        Sleep(static_cast<DWORD>(EnvInt("VZ_PW_LINGER_MS", 0)));
        press('2');
      }
      bytes += static_cast<uint64_t>(n);
      data.insert(data.end(), piece.begin(), piece.begin() + n);
    }
    // The end of the page's stack moves the driver on to the next page.
    const int32_t next = AnswerCode(entry(h, PIX_DRV_ESTACK, 0, nullptr));
    if (error == 0 && next != 0) error = next;
    // A job separation ends the page it comes with; the batch goes on.
    if (error == PIX_ERR_BATCHSEP) {
      ++separations;
      row << " sep" << separations << "=" << (GetTickCount() - start) << "ms/" << bytes;
      error = 0;
      continue;
    }
    if (error != 0 && bytes == 0) break;
    ++pages;
    const int32_t photometric = sink.Long(TAG_PHOTOMETRICINTERPRETATION, -1);
    const bool white =
        !data.empty() && std::all_of(data.begin(), data.end(), [&](uint8_t b) { return b == WhiteByte(photometric); });
    if (white) ++whitePages;
    // A separation the page itself reports to the application.
    if (sink.Long(TAG_JOBSEPDETECTED, 0) == 1) ++flaggedPages;
    // The data fill the image the page's tags describe, in whole bytes per line.
    const uint64_t lineBytes = (uint64_t(sink.Long(TAG_IMAGEWIDTH, 0)) * uint64_t(sink.Long(TAG_BITSPERSAMPLE, 0)) *
                                    uint64_t(sink.Long(TAG_SAMPLESPERPIXEL, 0)) +
                                7) /
                               8;
    if (bytes > 0 && bytes == lineBytes * uint64_t(sink.Long(TAG_IMAGELENGTH, 0))) ++sizedPages;
    row << " page" << pages << "=" << (GetTickCount() - start) << "ms/" << bytes << (white ? "W" : "") << "#"
        << (data.empty() ? -1 : data[0]) << "p" << photometric << (sink.Long(TAG_JOBSEPDETECTED, 0) == 1 ? "J" : "");
    if (error != 0) break;
    const size_t at = static_cast<size_t>(pages - 1);
    if (at < buttons.size() && buttons[at] != '0') {
      const char button = buttons[at];
      presses.emplace_back([button, pressAfter, press] {
        Sleep(pressAfter);
        press(button);
      });
    }
  }
  SetEvent(ended);
  for (std::thread& t : presses) t.join();
  CloseHandle(ended);
  const int32_t endedCode = entry(h, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(module);
  WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  std::printf("ROW pages=%d error=%d ended=%d at=%lu separations=%d white=%d detectjobsep=%d sized=%d flagged=%d%s\n",
              pages, error, endedCode, static_cast<unsigned long>(GetTickCount() - start), separations, whitePages,
              detectJobSep, sizedPages, flaggedPages, row.str().c_str());
}

struct ChildResult {
  int pages = -1, error = 1, ended = 1, separations = -1, white = -1, detectJobSep = -2, sized = -1, flagged = -1;
  uint32_t sheetsFed = 0;  // sheets the scanner took in during the row
  unsigned long at = 0;
  std::vector<unsigned long> pageAt;  // ms after the first page-loaded check
  std::string output;
};

ChildResult RunRow(const std::filesystem::path& scenario, const std::vector<std::string>& env) {
  ChildResult r;
  _putenv_s("VZSIM_SCENARIO", scenario.string().c_str());
  _putenv("VZ_PW_CHILD=1");
  for (const std::string& e : env) _putenv(e.c_str());
  r.output = vztest::RunChild(vztest::SelfCommand("PaperWaitChild.*"), 120000).output;
  _putenv_s("VZSIM_SCENARIO", (g_scenario->Dir() / "scenario.txt").string().c_str());
  _putenv("VZ_PW_CHILD=");
  for (const std::string& e : env) _putenv((e.substr(0, e.find('=') + 1)).c_str());
  // The sheets the scanner took in, from its own state.
  vzsim::ScannerState st;
  const std::unique_ptr<vzsim::StateStore> store = vzsim::makeFileStore((scenario.parent_path() / "state").string());
  store->begin(st);
  r.sheetsFed = st.nextSheet;
  store->end(st);
  const size_t at = r.output.find("ROW ");
  if (at == std::string::npos) return r;
  std::sscanf(r.output.c_str() + at,
              "ROW pages=%d error=%d ended=%d at=%lu separations=%d white=%d detectjobsep=%d sized=%d flagged=%d",
              &r.pages, &r.error, &r.ended, &r.at, &r.separations, &r.white, &r.detectJobSep, &r.sized, &r.flagged);
  for (size_t p = r.output.find(" page", at); p != std::string::npos; p = r.output.find(" page", p + 1)) {
    int index = 0;
    unsigned long ms = 0;
    if (std::sscanf(r.output.c_str() + p, " page%d=%lums", &index, &ms) == 2) r.pageAt.push_back(ms);
  }
  return r;
}

std::filesystem::path WriteScenario(const std::string& name, const std::string& sheets) {
  const std::filesystem::path dir = g_scenario->Dir() / name;
  std::filesystem::create_directories(dir / "state");
  std::ofstream out(dir / "scenario.txt");
  out << "model VZ-5280CII\nconnection scsi\nscsi 0 4\n" << sheets << "state " << (dir / "state").string() << "\n";
  return dir / "scenario.txt";
}

// Sheet 1 lies in the feeder; sheet 2 is put in 2.5 s after sheet 1 went in;
// sheet 3 is put in 2.5 s after sheet 2 went in, taken away 1 s later
// (inside the start delay) and put back at 6 s. Each comes well after the
// page before it has been read, so the driver is waiting when it comes.
const std::string kLateSheets =
    "sheet front=text size=letter count=3\n"
    "arrival sheet=2 at-ms=2500\n"
    "arrival sheet=3 at-ms=2500 gone-ms=3500\n"
    "arrival sheet=3 at-ms=6000\n";

TEST(PaperWaitRows, AutomaticFeedWaitsOutTheStartDelayAndEndsOnThePanelStop) {
  const ChildResult r =
      RunRow(WriteScenario("auto", kLateSheets), {"VZ_PW_FEED=3", "VZ_PW_DELAY=2", "VZ_PW_BUTTONS=002"});
  ASSERT_EQ(r.pages, 3) << r.output;
  ASSERT_EQ(r.pageAt.size(), 3u) << r.output;
  // Sheet 2: 2.5 s to arrive, then the 2 s delay (less the time page 1 took
  // after sheet 1 went in). Sheet 3: the spell inside the delay starts
  // nothing; it is taken 2 s after it is put back at 6 s.
  EXPECT_GE(r.pageAt[1] - r.pageAt[0], 3200u) << r.output;
  EXPECT_GE(r.pageAt[2] - r.pageAt[1], 6500u) << r.output;
  // The empty feeder after sheet 3 is waited on until the panel's Stop.
  EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
  EXPECT_GE(r.at - r.pageAt[2], 900u) << r.output;
  EXPECT_LT(r.at - r.pageAt[2], 8000u) << r.output;
  EXPECT_EQ(r.ended, 0) << r.output;
}

TEST(PaperWaitRows, WithoutWaitingAnEmptyFeederEndsTheBatchAtOnce) {
  for (const char* feed : {"VZ_PW_FEED=3", "VZ_PW_FEED=1"}) {
    SCOPED_TRACE(feed);
    const ChildResult r =
        RunRow(WriteScenario(std::string("nowait") + feed[11], kLateSheets), {feed, "VZ_PW_TIMEOUT=0"});
    EXPECT_EQ(r.pages, 1) << r.output;
    EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
    ASSERT_EQ(r.pageAt.size(), 1u) << r.output;
    EXPECT_LT(r.at - r.pageAt[0], 1400u) << r.output;  // no waiting for sheet 2
  }
}

TEST(PaperWaitRows, ManualFeedTakesTheSheetWhenItComes) {
  const ChildResult r = RunRow(WriteScenario("manual", kLateSheets), {"VZ_PW_FEED=1", "VZ_PW_BUTTONS=002"});
  ASSERT_EQ(r.pages, 3) << r.output;
  ASSERT_EQ(r.pageAt.size(), 3u) << r.output;
  // No start delay: each sheet is fed when it arrives.
  EXPECT_GE(r.pageAt[1] - r.pageAt[0], 1200u) << r.output;
  EXPECT_LT(r.pageAt[1] - r.pageAt[0], 3200u) << r.output;
  EXPECT_LT(r.pageAt[2] - r.pageAt[1], 3200u) << r.output;
  EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
}

TEST(PaperWaitRows, PanelFeedStartsOnTheStartButtonAndEndsOnStop) {
  const ChildResult r =
      RunRow(WriteScenario("panel", "sheet front=text size=letter count=2\narrival sheet=2 at-ms=1500\n"),
             {"VZ_PW_FEED=2", "VZ_PW_BUTTONS=12", "VZ_PW_PRESS_MS=3000"});
  ASSERT_EQ(r.pages, 2) << r.output;
  ASSERT_EQ(r.pageAt.size(), 2u) << r.output;
  // Sheet 2 lies there after 1.5 s, but the scan waits for Start at 3 s.
  EXPECT_GE(r.pageAt[1] - r.pageAt[0], 2900u) << r.output;
  // Then the feeder is empty, and the wait ends on Stop.
  EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
  EXPECT_GE(r.at - r.pageAt[1], 2900u) << r.output;
}

std::string FileName(std::string name) {
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Sheets 2 and 3 each come 4 s after the sheet before went in: time for the
// operator to set the panel's separator switch during the pause.
const std::string kSlowSheets =
    "sheet front=text size=letter count=3\n"
    "arrival sheet=2 at-ms=4000\n"
    "arrival sheet=3 at-ms=4000\n";

// Job separation when a sheet comes after a pause (sheets 2 and 3 each do):
// the application's DetectJobSep, how a new sheet starts a new batch
// (AutoNewFile), whether the host announced itself and allows separation
// (TwainBatchSep), the image type (samples, bits) and the panel's buttons -> DetectJobSep as
// the application reads it back, pages (scanned and separator pages), white
// separator pages handed out as pages, separations reported with -4464. The
// feeder's end is waited on until the panel's Stop.
TEST(PaperWaitRows, JobSeparationAfterAPause) {
  struct Row {
    const char* name;
    int32_t detectJobSep, autoNewFile;
    bool announced;
    const char* twainBatchSep;  // SETSCAN.INI value, null: not written
    int32_t samples, bits;
    const char* buttons;
    const std::string& sheets;
    int32_t detectJobSepRead;
    int pages, whitePages, separations;
  } rows[] = {
      {"announced host, separator pages", 2, 1, true, nullptr, 1, 8, "00002", kLateSheets, 2, 5, 2, 0},
      {"announced host, colour separator pages", 2, 1, true, nullptr, 3, 8, "00002", kLateSheets, 2, 5, 2, 0},
      {"announced host, line-art separator pages", 2, 1, true, nullptr, 1, 1, "00002", kLateSheets, 2, 5, 2, 0},
      {"plain host, eject", 2, 1, false, nullptr, 1, 8, "002", kLateSheets, 2, 3, 0, 2},
      {"plain host, no eject", 1, 1, false, nullptr, 1, 8, "002", kLateSheets, 1, 3, 0, 2},
      {"separation off", 0, 1, false, nullptr, 1, 8, "002", kLateSheets, 0, 3, 0, 0},
      // The device offers Off, Scan Separator and Eject Separator only: a
      // mode it does not offer reads as Off.
      {"stop and eject, not offered", 4, 1, false, nullptr, 1, 8, "002", kLateSheets, 0, 3, 0, 0},
      {"no new file on a new sheet", 2, 0, false, nullptr, 1, 8, "002", kLateSheets, 2, 3, 0, 0},
      {"announced host, separation not allowed", 2, 1, true, "0", 1, 8, "002", kLateSheets, 0, 3, 0, 0},
      {"plain host, TwainBatchSep 0 does not apply", 2, 1, false, "0", 1, 8, "002", kLateSheets, 2, 3, 0, 2},
      // A new file only where the operator set the panel's switch: before
      // sheet 2, not before sheet 3.
      {"the panel's separator switch", 2, 2, false, nullptr, 1, 8, "s02", kSlowSheets, 2, 3, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> env = {"VZ_PW_FEED=3",
                                    "VZ_PW_STOP_MS=30000",
                                    "VZ_PW_PRESS_MS=300",
                                    std::string("VZ_PW_BUTTONS=") + row.buttons,
                                    "VZ_PW_SAMPLES=" + std::to_string(row.samples),
                                    "VZ_PW_BITS=" + std::to_string(row.bits),
                                    "VZ_PW_JOBSEP=" + std::to_string(row.detectJobSep),
                                    "VZ_PW_NEWFILE=" + std::to_string(row.autoNewFile),
                                    std::string("VZ_PW_ANNOUNCE=") + (row.announced ? "1" : "0")};
    if (row.twainBatchSep) env.push_back(std::string("VZ_PW_TWAINBATCHSEP=") + row.twainBatchSep);
    const ChildResult r = RunRow(WriteScenario("sep_" + FileName(row.name), row.sheets), env);
    EXPECT_EQ(r.detectJobSep, row.detectJobSepRead) << r.output;
    EXPECT_EQ(r.pages, row.pages) << r.output;
    EXPECT_EQ(r.sized, r.pages) << r.output;
    EXPECT_EQ(r.white, row.whitePages) << r.output;
    EXPECT_EQ(r.separations, row.separations) << r.output;
    EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
    EXPECT_EQ(r.sheetsFed, 3u) << r.output;
  }
}

// Patch sheets met in the read-ahead of each whole sheet (the virtual
// scanner prints the bars along the feed direction: orientation 4): the
// sheet's kind, the application's DetectJobSep and whether the host
// announced itself -> pages (scanned and separator pages), white separator
// pages, pages that report the separation with TAG_JOBSEPDETECTED, and
// separations reported with -4464. Sheets: text, the patch sheet, text.
// A slow unload keeps the scan thread finishing the separated batch until
// after the application has ended the page's stack, which cancels it: the
// patch sheet kept for the next batch must still come.
TEST(PaperWaitRows, PatchSheetsSeparateJobs) {
  struct Row {
    const char* name;
    const char* patch;
    int32_t detectJobSep;
    bool announced;
    int pages, whitePages, flaggedPages, separations;
    bool slowUnload = false;
  } rows[] = {
      // Patch II: a blank separator page, then the patch sheet as scanned.
      {"Patch II, plain host", "patch2", 2, false, 3, 0, 0, 1},
      {"Patch II, plain host, the scan ends after the stack", "patch2", 2, false, 3, 0, 0, 1, true},
      {"Patch II, announced host", "patch2", 2, true, 4, 1, 1, 0},
      // The transfer patch: scanned and marked, or replaced by the blank page.
      {"transfer patch, scan separator", "patch5", 1, false, 3, 0, 1, 0},
      {"transfer patch, eject separator", "patch5", 2, false, 2, 0, 0, 1},
      {"separator sheet, eject separator, announced host", "separator", 2, true, 3, 1, 1, 0},
      {"Patch I separates nothing", "patch1", 2, false, 3, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string sheets = std::string("sheet front=text size=letter count=1\nsheet front=") + row.patch +
                               " size=letter count=1\nsheet front=text size=letter count=1\n" +
                               (row.slowUnload ? "fault slow on=0x31 value=150 count=0\n" : "");
    const ChildResult r = RunRow(WriteScenario("patch_" + FileName(row.name), sheets),
                                 {"VZ_PW_PATCH_ORIENTATION=4", "VZ_PW_JOBSEP=" + std::to_string(row.detectJobSep),
                                  std::string("VZ_PW_ANNOUNCE=") + (row.announced ? "1" : "0")});
    EXPECT_EQ(r.pages, row.pages) << r.output;
    EXPECT_EQ(r.sized, r.pages) << r.output;
    EXPECT_EQ(r.white, row.whitePages) << r.output;
    EXPECT_EQ(r.flagged, row.flaggedPages) << r.output;
    EXPECT_EQ(r.separations, row.separations) << r.output;
    EXPECT_EQ(r.error, PIX_ERR_NOPAGE) << r.output;
    EXPECT_EQ(r.sheetsFed, 3u) << r.output;
  }
}

// The panel's Stop while a page's data come, with and without scan-ahead
// (the one cancels the scan, the other stops the batch): the batch ends
// with -4526 after the page under way, and every sheet the scanner took in
// reached the application. With scan-ahead the scan may have gone further
// than the application; how far depends on the machine's pace. Without
// scan-ahead each sheet is fed only when the application asks for its page,
// after the press, so no further sheet comes, however far the scan thread
// had read the page under way before the application took it.
TEST(PaperWaitRows, ThePanelsStopDuringAPage) {
  struct Row {
    const char* name;
    int scanAhead, stopInPage, lingerMs;
    int minPages, maxPages;
  } rows[] = {
      {"without scan-ahead", 0, 2, 0, 2, 2},
      {"without scan-ahead, the application behind the scan", 0, 2, 3000, 2, 2},
      {"with scan-ahead", 1, 2, 0, 2, 5},
      {"with scan-ahead, the application behind the scan", 1, 2, 3000, 3, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChildResult r = RunRow(
        WriteScenario("stop_" + FileName(row.name), "sheet front=text size=letter count=5\n"),
        {"VZ_PW_BUTTONS=0", "VZ_PW_SCANAHEAD=" + std::to_string(row.scanAhead),
         "VZ_PW_STOP_IN_PAGE=" + std::to_string(row.stopInPage), "VZ_PW_LINGER_MS=" + std::to_string(row.lingerMs)});
    EXPECT_GE(r.pages, row.minPages) << r.output;
    EXPECT_LE(r.pages, row.maxPages) << r.output;
    EXPECT_EQ(r.sized, r.pages) << r.output;
    EXPECT_EQ(r.error, PIX_ERR_CANCEL) << r.output;
    EXPECT_EQ(r.sheetsFed, static_cast<uint32_t>(r.pages)) << r.output;
    EXPECT_EQ(r.ended, 0) << r.output;
  }
}

}  // namespace
