// The capture client's batch scan through PixMain, against a driver on the
// real framework whose device delivers known duplex pages: every side
// becomes a TIFF file that libtiff's own tools find equal, pixel for pixel,
// to the page the device sent (tiffcmp against a file ppm2tiff made from
// the expected picture), with its resolution; a multi-page file holds every
// side in order; a read error and a device that never delivers end the
// client with the error, or within its time bound.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "simscanner/tests/scenariofolder.h"
#include "tests/captureclient.h"
#include "tests/pagepattern.h"

namespace {

using namespace pagepattern;

constexpr const char* kSection = "PAGESCRIPT";
constexpr const char* kIni = "SETSCAN.INI";

// The Unix path of a Windows path, so that libtiff's tools find the files.
std::string UnixPath(const std::string& windowsPath) {
  using Fn = char*(__cdecl*)(const WCHAR*);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  if (!fn) return {};
  std::wstring wide(windowsPath.begin(), windowsPath.end());
  char* unix = fn(wide.c_str());
  if (!unix) return {};
  std::string result(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command of the Linux side in `dir` (a Windows path). Wine starts
// it but neither hands it our pipe nor knows its exit code, so the shell
// writes both into files, the status last, and we wait for that file.
ClientRun Shell(const std::string& dir, const std::string& command) {
  const std::string out = dir + "\\shell.out", status = dir + "\\shell.status";
  DeleteFileA(out.c_str());
  DeleteFileA(status.c_str());
  const std::string unixOut = UnixPath(out), unixStatus = UnixPath(status);
  RunProgram("/bin/sh -c \"" + command + " >" + unixOut + " 2>&1; echo $? >" + unixStatus + ".tmp; mv " + unixStatus +
             ".tmp " + unixStatus + "\"");
  ClientRun run;
  for (DWORD waited = 0; waited < 30000 && GetFileAttributesA(status.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 20)
    Sleep(20);
  run.output = ReadText(out);
  const std::string code = ReadText(status);
  if (!code.empty()) run.exitCode = static_cast<DWORD>(std::atoi(code.c_str()));
  return run;
}

// What tiffcmp found different, less the strip layout (a writer's choice)
// and its headings of the pages.
std::string Differences(const std::string& tiffcmpOutput) {
  std::string kept, line;
  for (char c : tiffcmpOutput + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty() && line.rfind("RowsPerStrip:", 0) != 0 && line.rfind("Directory ", 0) != 0) kept += line + "\n";
    line.clear();
  }
  return kept;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A folder of this test, the driver's settings and the page script's
// environment, all undone afterwards.
class CaptureRun {
 public:
  CaptureRun(const char* mode, int sheets) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    m_dir = std::string(temp) + "vzcapture-" + mode + "-" + std::to_string(GetCurrentProcessId());
    RunProgram("cmd /c rmdir /s /q " + m_dir);
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", "None", kIni);
    _putenv_s("PAGESCRIPT_MODE", mode);
    _putenv_s("PAGESCRIPT_SHEETS", std::to_string(sheets).c_str());
  }
  ~CaptureRun() {
    for (const char* v : {"PAGESCRIPT_MODE", "PAGESCRIPT_SHEETS", "PAGESCRIPT_FAIL", "PAGESCRIPT_HANG"})
      _putenv_s(v, "");
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    RunProgram("cmd /c rmdir /s /q " + m_dir);
  }
  const std::string& Dir() const { return m_dir; }
  std::string Path(const std::string& name) const { return m_dir + "\\" + name; }
  std::string Unix(const std::string& name) const { return UnixPath(Path(name)); }

 private:
  std::string m_dir;
};

// The picture the device sent for a side, as PBM, PGM or PPM.
void WriteExpected(const std::string& path, const char* mode, int side) {
  std::ofstream out(path, std::ios::binary);
  const std::string m = mode;
  out << (m == "lineart" ? "P4" : m == "grey" ? "P5" : "P6") << "\n" << kWidth << " " << kLength << "\n";
  if (m != "lineart") out << "255\n";
  for (uint32_t y = 0; y < kLength; ++y) {
    if (m == "lineart") {
      std::vector<char> row((kWidth + 7) / 8, 0);
      for (uint32_t x = 0; x < kWidth; ++x)
        if (Dark(x, y, side)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
      continue;
    }
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int s = 0; s < (m == "colour" ? 3 : 1); ++s) out.put(static_cast<char>(Sample(x, y, side, s)));
  }
}

std::string SideFile(int side) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d-sheet%03d-%s.tif", side, (side + 1) / 2, side % 2 ? "front" : "back");
  return name;
}

TEST(Capture, EverySideBecomesATiffFileEqualToThePageSent) {
  struct Mode {
    const char* name;
    const char* kind;  // as the client prints it
    uint32_t bytesPerSide;
  };
  const Mode modes[] = {{"lineart", "line art", 26 * kLength},
                        {"grey", "grey", kWidth * kLength},
                        {"colour", "colour", 3 * kWidth * kLength}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    CaptureRun run(m.name, 2);
    const ClientRun client =
        RunClient("pagescript.dll open start scan " + run.Dir() + " contact " + run.Path("sheet.png") + " end close");
    ASSERT_EQ(client.exitCode, 0u) << client.output;
    for (int side = 1; side <= 4; ++side) {
      SCOPED_TRACE(side);
      char line[160];
      std::snprintf(line, sizeof line, "  side %d sheet %d %s %ux%u %s 300 dpi %u bytes ", side, (side + 1) / 2,
                    side % 2 ? "front" : "back", kWidth, kLength, m.kind, m.bytesPerSide);
      const size_t at = client.output.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << client.output;
      EXPECT_NE(client.output.find(SideFile(side), at), std::string::npos);

      WriteExpected(run.Path("expected.pnm"), m.name, side - 1);
      const ClientRun made = Shell(run.Dir(), "/usr/bin/ppm2tiff -R " + std::to_string(kDpi) + " " +
                                                  run.Unix("expected.pnm") + " " + run.Unix("expected.tif"));
      ASSERT_EQ(made.exitCode, 0u) << made.output;
      const ClientRun same =
          Shell(run.Dir(), "/usr/bin/tiffcmp " + run.Unix("expected.tif") + " " + run.Unix(SideFile(side)));
      // tiffcmp names a difference of tags, yet answers 0 for it.
      EXPECT_EQ(same.exitCode, 0u) << same.output;
      EXPECT_EQ(Differences(same.output), "");
      const ClientRun info = Shell(run.Dir(), "/usr/bin/tiffinfo " + run.Unix(SideFile(side)));
      EXPECT_NE(info.output.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info.output;
    }
    EXPECT_NE(client.output.find("scanned 4 sides of 2 sheets"), std::string::npos) << client.output;
    EXPECT_NE(client.output.find("  4 sides in "), std::string::npos) << client.output;  // the contact sheet
  }
}

TEST(Capture, OneMultiPageFileHoldsTheSidesInOrder) {
  CaptureRun run("grey", 2);
  const ClientRun client = RunClient("pagescript.dll open start scan-multi " + run.Path("batch.tif") + " end close");
  ASSERT_EQ(client.exitCode, 0u) << client.output;
  std::string pages;
  for (int side = 0; side < 4; ++side) {
    const std::string name = "expected" + std::to_string(side);
    WriteExpected(run.Path(name + ".pnm"), "grey", side);
    const ClientRun made = Shell(run.Dir(), "/usr/bin/ppm2tiff -R " + std::to_string(kDpi) + " " +
                                                run.Unix(name + ".pnm") + " " + run.Unix(name + ".tif"));
    ASSERT_EQ(made.exitCode, 0u) << made.output;
    pages += " " + run.Unix(name + ".tif");
  }
  ASSERT_EQ(Shell(run.Dir(), "/usr/bin/tiffcp" + pages + " " + run.Unix("expected.tif")).exitCode, 0u);
  const ClientRun info = Shell(run.Dir(), "/usr/bin/tiffinfo " + run.Unix("batch.tif"));
  EXPECT_EQ(CountOf(info.output, "TIFF Directory at offset"), 4) << info.output;
  const ClientRun same = Shell(run.Dir(), "/usr/bin/tiffcmp " + run.Unix("expected.tif") + " " + run.Unix("batch.tif"));
  EXPECT_EQ(same.exitCode, 0u) << same.output;
  EXPECT_EQ(Differences(same.output), "");
}

TEST(Capture, AReadErrorEndsTheBatchWithTheErrorAndKeepsTheSidesBefore) {
  CaptureRun run("grey", 2);
  _putenv_s("PAGESCRIPT_FAIL", "2");
  const ClientRun client = RunClient("pagescript.dll open start scan " + run.Dir() + " end close");
  EXPECT_EQ(client.exitCode, 1u) << client.output;
  EXPECT_NE(client.output.find(SideFile(1)), std::string::npos) << client.output;
  EXPECT_EQ(client.output.find("  side 2 sheet"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("(-4702)"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("> end\r\n  result 0"), std::string::npos) << client.output;
  EXPECT_NE(GetFileAttributesA(run.Path(SideFile(1)).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(run.Path(SideFile(2)).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Capture, ADriverThatNeverDeliversEndsTheClientWithinItsBound) {
  CaptureRun run("grey", 1);
  _putenv_s("PAGESCRIPT_HANG", "1");
  const DWORD begin = GetTickCount();
  const ClientRun client = RunClient("pagescript.dll timeout 3 open start scan " + run.Dir() + " end close", 60000);
  EXPECT_EQ(client.exitCode, 3u) << client.output;
  EXPECT_NE(client.output.find("no answer from the driver within 3 s"), std::string::npos) << client.output;
  EXPECT_LT(GetTickCount() - begin, 30000u);
}

TEST(Capture, AnEmptyFeederIsNoPageAndNoFile) {
  CaptureRun run("grey", 0);
  const ClientRun client =
      RunClient("pagescript.dll open start scan " + run.Dir() + " ?contact " + run.Path("sheet.png") + " end close");
  EXPECT_EQ(client.exitCode, 1u) << client.output;
  EXPECT_NE(client.output.find("(-4401)"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("scanned 0 sides"), std::string::npos) << client.output;
  EXPECT_EQ(GetFileAttributesA(run.Path("sheet.png").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The scanner driver itself, from the virtual scanner over Still Image:
// every side of a small duplex batch becomes a file that libtiff reads with
// the size, depth and resolution the client reported, and the batch ends
// when the feeder is empty.
TEST(Capture, TheDriversBatchFromTheVirtualScannerBecomesFiles) {
  struct Mode {
    const char* name;
    int samples, bits;
    const char* kind;           // as the client prints it
    const char* bitsPerSample;  // as tiffinfo prints it
  };
  const Mode modes[] = {{"lineart", 1, 1, "line art", "Bits/Sample: 1"},
                        {"grey", 1, 8, "grey", "Bits/Sample: 8"},
                        {"colour", 3, 8, "colour", "Samples/Pixel: 3"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    ScenarioFolder scenario("vzcapture-sim-", "sheet front=text back=photo size=card count=2\n");
    CaptureRun run(m.name, 0);
    WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
    WritePrivateProfileStringA("VZ5280II", "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA("VZ5280II", "Connection", "STI - 0000", kIni);
    const ClientRun client = RunClient(
        "VZ5280II.dll timeout 60 open start set-long 0x514 4 set-rational 0x11A 200/1 "
        "set-rational 0x11B 200/1 set-long 0x115 " +
            std::to_string(m.samples) + " set-long 0x102 " + std::to_string(m.bits) + " scan " + run.Dir() +
            " end close",
        120000);
    WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
    _putenv_s("VZSIM_SCENARIO", "");
    ASSERT_EQ(client.exitCode, 0u) << client.output;
    EXPECT_NE(client.output.find("scanned 4 sides of 2 sheets"), std::string::npos) << client.output;
    for (int side = 1; side <= 4; ++side) {
      SCOPED_TRACE(side);
      const std::string head = "  side " + std::to_string(side) + " sheet " + std::to_string((side + 1) / 2) + " " +
                               (side % 2 ? "front " : "back ");
      const size_t at = client.output.find(head);
      ASSERT_NE(at, std::string::npos) << client.output;
      const std::string line = client.output.substr(at, client.output.find('\n', at) - at);
      unsigned width = 0, length = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%ux%u", &width, &length), 2) << line;
      EXPECT_NE(line.find(std::string(" ") + m.kind + " 200 dpi "), std::string::npos) << line;
      EXPECT_NE(line.find(SideFile(side)), std::string::npos) << line;
      const ClientRun info = Shell(run.Dir(), "/usr/bin/tiffinfo " + run.Unix(SideFile(side)));
      EXPECT_NE(info.output.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(length)),
                std::string::npos)
          << info.output;
      EXPECT_NE(info.output.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << info.output;
      EXPECT_NE(info.output.find(m.bitsPerSample), std::string::npos) << info.output;
    }
  }
}

// Skewed sheets over the noisy backing, deskewed with their border removed
// and blank sides looked for: the sides the filter threads straighten (both
// sides of a sheet at once) come out byte for byte as the scan thread's own,
// in the same order, none lost or repeated. From the feeder's scan type each
// sheet is held whole for the blank test and a blank side skipped; from the
// duplex type the sheet is read whole for the whole-side filters and every
// side delivered; with scan-ahead the next sheet is also fed and read while
// the last one's sides are filtered. Text enhanced 1-bit sides are
// deskewed and binarised there too, each side on its own, and so are the
// sides a "DE" scanner's 1-bit scan binarises by threshold, each going on
// from its side's last page.
TEST(Capture, SidesFilteredOnTheFilterThreadsEqualTheScanThreadsOwn) {
  // Grey (0x102 8 bits) with border removal (CropDetect, 0x71D) and blank
  // skip (BlankSkip, 0x701).
  constexpr const char* kGreyBorderBlank = "set-long 0x102 8 set-long 0x71D 1 set-long 0x701 1 ";
  struct Row {
    const char* name;
    const char* scanType;
    int sides;
    std::vector<std::string> handOvers;  // what the threaded run's log shows
    std::string more = "";               // further settings of the row
    bool feederPerRun = false;           // each run a full feeder of its own, none refilled
    const char* filters = kGreyBorderBlank;
    size_t leastFileBytes = 100000;  // a side's file, grey uncompressed or 1-bit compressed
    const char* scanner = "";        // scenario lines before the sheets
    // The back's window is announced wider than the front's after the
    // front went out: the back is filtered again on the scan thread.
    bool backsOnScanThread = false;
  } rows[] = {
      {"feeder, blank sides skipped",
       "3",
       6,
       {"HandOverHeldSides; 2 side(s) to 3 filter threads", "HandOverHeldSides; 1 side(s) to 3 filter threads"}},
      {"duplex, whole sides", "4", 8, {"FilterDuplexSidesAhead; 2 side(s) to 3 filter threads"}},
      // Scan-ahead (0x50D) with no page limit (0x57C).
      {"duplex, whole sides, the next sheet read while filtering",
       "4",
       8,
       {"FilterDuplexSidesAhead; 2 side(s) to 3 filter threads", "ReadNextSheetWhileFiltering"},
       "set-long 0x50D 1 set-long 0x57C 0 ",
       true},
      // 1-bit (0x102) text enhanced (0x500 the dither) from grey.
      {"duplex, whole sides, text enhanced, the next sheet read while filtering",
       "4",
       8,
       {"FilterDuplexSidesAhead; 2 side(s) to 3 filter threads", "ReadNextSheetWhileFiltering"},
       "set-long 0x50D 1 set-long 0x57C 0 ",
       true,
       "set-long 0x102 1 set-ascii 0x500 \"Text Enhanced\" ",
       4000},
      // 1-bit (0x102) from a "DE" scanner: grey binarised by threshold here,
      // the fronts on the filter threads.
      {"duplex, whole sides, threshold binarised, the next sheet read while filtering",
       "4",
       8,
       {"FilterDuplexSidesAhead; 2 side(s) to 3 filter threads", "ReadNextSheetWhileFiltering", "FILTER_BINALIZE"},
       "set-long 0x50D 1 set-long 0x57C 0 ",
       true,
       "set-long 0x102 1 ",
       4000,
       "firmware DE12\n",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With scan-ahead the scanner runs on into a feeder refilled at the
    // batch's end: such a row fills the feeder for each run instead.
    std::optional<ScenarioFolder> scenario;
    const auto fillFeeder = [&] {
      scenario.reset();
      scenario.emplace("vzcapture-threads-",
                       std::string(row.scanner) +
                           std::string("sheet front=text back=text size=a5 skew=2.5 backing=noisy count=2\n"
                                       "sheet front=blank back=text size=a5 skew=-1.5 backing=noisy\n"
                                       "sheet front=text back=blank size=a5 skew=1 backing=noisy\n") +
                           (row.feederPerRun ? "" : "refill yes\n"));
    };
    fillFeeder();
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string log = std::string(temp) + "KORVAN.LOG";
    auto scan = [&](const char* threads, const std::string& dir) {
      if (row.feederPerRun) fillFeeder();
      WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
      WritePrivateProfileStringA("VZ5280II", "Model", "Zerin VZ-5280CII", kIni);
      WritePrivateProfileStringA("VZ5280II", "Connection", "STI - 0000", kIni);
      WritePrivateProfileStringA("VZ5280II", "WriteLog", "1", kIni);
      WritePrivateProfileStringA("VZ5280II", "FilterThreads", threads, kIni);
      DeleteFileA(log.c_str());
      // 200 dpi on A5 (0x514 the scan type), deskew (0x1050), the row's filters.
      const ClientRun client =
          RunClient(std::string("VZ5280II.dll timeout 60 open start set-long 0x514 ") + row.scanType +
                        " set-rational 0x11A 200/1 "
                        "set-rational 0x11B 200/1 set-ascii 0x50E \"A5 - 148 x 210 mm\" "
                        "set-long 0x115 1 set-long 0x1050 1 " +
                        row.filters + row.more + "scan " + dir + " end close",
                    180000);
      WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
      return client;
    };
    CaptureRun serial("threads0", 0), threaded("threads3", 0);
    const ClientRun one = scan("0", serial.Dir());
    ASSERT_EQ(one.exitCode, 0u) << one.output;
    const std::string serialLog = ReadText(log);
    const ClientRun two = scan("3", threaded.Dir());
    const std::string threadedLog = ReadText(log);
    _putenv_s("VZSIM_SCENARIO", "");
    ASSERT_EQ(two.exitCode, 0u) << two.output;
    EXPECT_EQ(serialLog.find("HandOverHeldSides"), std::string::npos);
    EXPECT_EQ(serialLog.find("FilterDuplexSidesAhead"), std::string::npos);
    for (const std::string& handOver : row.handOvers) EXPECT_NE(threadedLog.find(handOver), std::string::npos);
    EXPECT_EQ(threadedLog.find("DuplexSideFilteredAhead; side not") != std::string::npos, row.backsOnScanThread);
    const std::string scanned = "scanned " + std::to_string(row.sides) + " sides ";
    EXPECT_NE(one.output.find(scanned), std::string::npos) << one.output;
    EXPECT_NE(two.output.find(scanned), std::string::npos) << two.output;
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(serial.Dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), size_t(row.sides));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string a = ReadText(serial.Path(name)), b = ReadText(threaded.Path(name));
      EXPECT_GT(a.size(), row.leastFileBytes);
      EXPECT_TRUE(a == b);
    }
    for (const auto& e : fs::directory_iterator(threaded.Dir()))
      EXPECT_TRUE(std::binary_search(names.begin(), names.end(), e.path().filename().string())) << e.path();
  }
}

}  // namespace
