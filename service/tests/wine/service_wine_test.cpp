// The tool under Wine through the real bridge (the build started at load)
// and the stand-ins behind it: a whole shading run in this process, and
// svccmd.exe runs, each with its own scenario, for the faults, a firmware
// load and a test scan. What they leave is read from the virtual scanner's
// shared state by a scanner of this process, past the tool.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/tests/srecord.h"
#include "service/tests/tiffread.h"
#include "service/toolapp.h"
#include "service/wizardrun.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"

namespace vz::svc {
namespace {

namespace fs = std::filesystem;

// The folder of the running test program, where svccmd.exe must lie too.
fs::path Here() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

// A scenario file with its own state folder.
struct Scenario {
  fs::path dir;
  explicit Scenario(const std::string& name, const std::string& lines) {
    dir = fs::temp_directory_path() / ("svcwine-" + name + "-" + std::to_string(GetCurrentProcessId()));
    // A folder left by an earlier process with the same id would bring its old scanner state into
    // the test.
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    // The given lines must end with a line break, since the state line is joined on directly. The
    // stream is a temporary and closes at the end of the statement, so the file is complete before
    // anyone reads it.
    std::ofstream(dir / "scenario.txt") << lines << "state " << (dir / "state").string() << "\n";
  }
  ~Scenario() {
    // A file that is still held open must not make the destructor throw.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file() const { return (dir / "scenario.txt").string(); }
  // A scanner of this process sharing the state the tool's scanner left.
  std::unique_ptr<vzsim::Scanner> Peer() const {
    // Make the peer once the tool has let go of its scanner: it then finds the tables, the flash
    // and the current sheet as the tool left them.
    vzsim::Scenario sc = vzsim::loadScenarioFile(file());
    // Opened before sc is moved away in the next line.
    auto store = vzsim::Scanner::openStateStore(sc);
    return std::make_unique<vzsim::Scanner>(std::move(sc), std::move(store));
  }
};

// The length also sizes the buffer, so it must match the length in the command bytes; 0 serves
// commands without data. A bad status is reported, but the buffer is returned all the same.
std::vector<uint8_t> Raw(vzsim::Scanner& s, std::vector<uint8_t> cdb, uint32_t length) {
  std::vector<uint8_t> v(length);
  const auto r = s.execute(cdb, vzsim::Direction::In, v);
  EXPECT_EQ(r.status, 0) << "command " << int(cdb[0]);
  return v;
}
// 0x17A0 in bytes 7 and 8 is 6048, the size of the buffer passed along.
std::vector<uint8_t> Table(vzsim::Scanner& s, int code) {
  return Raw(s, {0xFE, 0, 3, 0, 0, uint8_t(code), 0, 0x17, 0xA0, 0}, 6048);
}
// A table that has not been written holds the byte pair 1, 0 in all of its 3024 entries, so a
// single other pair means that something wrote to it.
bool Untouched(vzsim::Scanner& s, int code) {
  const auto t = Table(s, code);
  for (size_t i = 0; i < t.size(); i += 2)
    if (t[i] != 1 || t[i + 1] != 0) return false;
  return true;
}

// Runs svccmd.exe with the scenario; its exit code, or -1000 when it did not end in time.
int RunService(const Scenario& sc, const std::wstring& args, std::string* output = nullptr) {
  // The child gets a copy of this process's environment, so the scenario must be set before it is
  // created.
  _putenv_s("VZSIM_SCENARIO", sc.file().c_str());
  const fs::path log = sc.dir / "out.txt";
  // The handle has to be inheritable, and CreateProcessW below must pass handles on, or the child
  // could not write to the log.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  // The program's path is quoted because it may contain spaces. CreateProcessW may write into its
  // command line, so it gets the string's own buffer.
  std::wstring line = L"\"" + (Here() / "svccmd.exe").wstring() + L"\" " + args;
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, Here().wstring().c_str(), &si, &pi);
  // Closes this process's copy only; the child keeps its own until it ends.
  CloseHandle(out);
  if (!started) return -2000;
  // Stays at -1000 when the five minutes run out. The code 1 given to the terminated child is not
  // read, so a hang cannot pass for a run that ended with 1.
  DWORD code = DWORD(-1000);
  if (WaitForSingleObject(pi.hProcess, 300000) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // Read only after the child has ended, when the log is complete.
  if (output) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    *output = s.str();
  }
  return int(code);
}

// The tool's application with short status waits.
struct QuickApp : ToolApp {
  // Whole-number division: 1000 ms become 20, and waits under 50 ms become 0. The :: is needed, or
  // the method would call itself.
  void Sleep(int ms) override { ::Sleep(DWORD(ms / 50)); }
};

TEST(ServiceWine, WholeShadingRunLeavesTheCalculatedTables) {
  Scenario sc("shading", "model VZ-5280CII\nfirmware 3.12\nservice busy=2 port-ms=0\nsheet front=white\n");
  _putenv_s("VZSIM_SCENARIO", sc.file().c_str());
  {
    // The inner scope detaches and destroys the tool's side before the peer below opens the same
    // state.
    QuickApp app;
    ASSERT_TRUE(app.AttachScanner());
    EXPECT_STREQ(app.Scanner()->GetProductText(), "VZ-5280CII      3.12");
    // The callback answers each setting with its default, so the run depends on no stored
    // settings. The same call below gives the expected tables the same values.
    CAdjustmentDlg engine(app, false, AdjustSettings::Read([](const char*, const char* d) { return d; }, false, true));
    engine.Shading();
    app.DetachScanner();
  }
  auto peer = sc.Peer();
  const AdjustSettings settings = AdjustSettings::Read([](const char*, const char* d) { return d; }, false, true);
  int passes = 0;
  for (int type = 10; type <= 17; ++type) {
    const ShadingType& t = *FindShadingType(type);
    std::vector<uint8_t> white;
    // Collects the 100 white lines of this type that the run left in the scanner's memory, line k
    // at k * lineLength from the type's offset.
    for (uint32_t k = 0; k < 100; ++k) {
      const uint32_t a = kWhiteDataBase + t.memoryOffset + k * t.lineLength;
      // The address goes into bytes 2 to 5 and the length into bytes 7 and 8, high byte first; a
      // line must therefore be shorter than 65536 bytes.
      const auto line = Raw(*peer,
                            {0x3B, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0,
                             uint8_t(t.lineLength >> 8), uint8_t(t.lineLength), 0},
                            t.lineLength);
      white.insert(white.end(), line.begin(), line.end());
    }
    for (const ShadingPass& p : t.passes) {
      // The expected table comes from CalcShading itself, applied to the white data read back. The
      // test thus covers the scan, the settings, the plane offsets and the table codes, but not
      // the arithmetic inside CalcShading.
      std::vector<uint8_t> expected(6048);
      const int target = p.target == TargetKind::Red ? 243 : 255;
      ASSERT_TRUE(CalcShading(white, t.lineLength, p.planeOffset, target, p.label,
                              {settings.gomiSlice, settings.minDiffSlice, settings.diffTimes, false}, expected)
                      .ok);
      EXPECT_EQ(Table(*peer, p.code), expected) << "type " << type << " code " << p.code;
      ++passes;
    }
  }
  // Makes sure that the loops really compared something: the eight types have 20 passes together.
  EXPECT_EQ(passes, 20);
}

TEST(ServiceWine, EachFaultGivesItsResultAndWritesNothing) {
  struct Case {
    const char* name;
    const char* lines;
    int exitCode;  // minus the run's result code
  };
  const Case cases[] = {
      {"nopaper", "", 4},
      {"jam", "sheet front=white\nfault sense key=3 asc=0x80 ascq=0 on=0x31\n", 1},
      {"cover", "sheet front=white\nfault cover-open on=0x31\n", 6},
      {"adapter", "sheet front=white\nfault escape-status value=4 on=0x31\n", 2},
      {"dark", "sheet front=white\nservice dark=400\n", 3},
      {"memread", "sheet front=white\nfault ram-error on=0x3B after=20\n", 3},
  };
  for (const Case& c : cases) {
    // The common lines name no sheet, because the nopaper case must run without one; the other
    // cases bring their own.
    Scenario sc(c.name, std::string("model VZ-5280CII\nfirmware 3.12\nservice busy=0 port-ms=0\n") + c.lines);
    std::string out;
    EXPECT_EQ(RunService(sc, L"wizard", &out), c.exitCode) << c.name << "\n" << out;
    auto peer = sc.Peer();
    // Four of the shading tables stand for the rest: a run that ends with a fault must leave them
    // with their starting pairs.
    for (int code : {7, 18, 12, 49}) EXPECT_TRUE(Untouched(*peer, code)) << c.name << " code " << code;
  }
  // Here the scanner works but is an older model, which the wizard must turn down with its own
  // code.
  Scenario older("older", "model VZ-5280C\nfirmware 3.05\nsheet front=white\n");
  EXPECT_EQ(RunService(older, L"wizard"), 5);  // no suitable scanner
}

TEST(ServiceWine, FirmwareLoadReadsBackByteEqual) {
  // A SCSI scanner this time: the bridge passes the commands to the ASPI layer.
  Scenario sc("firm", "model VZ-5280CII\nfirmware 3.12\nconnection scsi\nscsi 0 3\n");
  std::string file;
  std::vector<uint8_t> expected(0x100000);
  for (uint32_t a = 0; a < 0x100000; a += 32) {
    auto data = testing::Bytes(32, uint8_t(a >> 5));
    // The seed repeats after 256 records, that is every 8 KB. The block number in byte 1 tells the
    // blocks apart: the records at 0 and 0x2000 share seed 0 but hold 0 and 1 here, so data
    // written 8 KB off would be noticed.
    data[1] = uint8_t(a >> 13);
    std::memcpy(&expected[a], data.data(), 32);
    file += testing::S3(a, data);
  }
  file += testing::S7();
  const fs::path mot = sc.dir / "firm.mot";
  std::ofstream(mot, std::ios::binary) << file;
  std::string out;
  ASSERT_EQ(RunService(sc, L"firmload \"" + mot.wstring() + L"\"", &out), 0) << out;
  EXPECT_NE(out.find("Firm load complete."), std::string::npos) << out;
  auto peer = sc.Peer();
  // The product name starts at byte 16 of the inquiry data. The boot loader would answer with the
  // K of KORVANII.
  EXPECT_EQ(Raw(*peer, {0x12, 0, 0, 0, 36, 0}, 36)[16], 'V');  // restarted into its firmware
  Raw(*peer, {0xFE, 0, 101, 0, 0, 0, 0, 0, 0, 0}, 0);          // into the boot loader to read the flash
  // Reads the flash in 32 pieces of 32 KB. Each address is a multiple of 0x8000, so its low byte
  // in the command can stay 0.
  for (uint32_t a = 0; a < 0x100000; a += 0x8000) {
    const auto got = Raw(*peer, {0x2E, 0, 0, uint8_t(a >> 16), uint8_t(a >> 8), 0, 0, 0x80, 0x00, 0}, 0x8000);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + a)) << a;
  }

  // A file with a bad line, and one cut short before its end record: nothing
  // erased, the scanner back in its firmware.
  const std::string firstLines = testing::S3(0, testing::Bytes(16, 1)) + testing::S3(0x10, testing::Bytes(16, 2));
  // Both texts begin with good records, so the file must be judged as a whole before anything is
  // erased. In the first, the count 05 promises five bytes, but the line has two.
  for (const std::string& text : {firstLines + "S3050000\n" + testing::S7(), firstLines}) {
    Scenario bad("firmbad", "model VZ-5280CII\nfirmware 3.12\n");
    std::ofstream(bad.dir / "bad.mot") << text;
    EXPECT_EQ(RunService(bad, L"firmload \"" + (bad.dir / "bad.mot").wstring() + L"\"", &out), 1);
    EXPECT_NE(out.find("Check Motorola-S file."), std::string::npos) << out;
    EXPECT_EQ(out.find("Firm load complete."), std::string::npos) << out;
    auto badPeer = bad.Peer();
    EXPECT_EQ(Raw(*badPeer, {0x12, 0, 0, 0, 36, 0}, 36)[16], 'V');
    Raw(*badPeer, {0xFE, 0, 101, 0, 0, 0, 0, 0, 0, 0}, 0);  // into the boot loader to read the flash
    // The flash starts out as 0, 7, 14 and so on. The file's first record would have put 1, 14, 27
    // there, and erased flash would read 0xFF.
    std::vector<uint8_t> factory(16);
    for (uint32_t i = 0; i < 16; ++i) factory[i] = uint8_t(i * 7);
    EXPECT_EQ(Raw(*badPeer, {0x2E, 0, 0, 0, 0, 0, 0, 0, 16, 0}, 16), factory);  // neither erased nor written
  }
}

// A load that fails half-way leaves the scanner in its boot loader: the tool
// finds it there, says what to do, and a second load brings the firmware back.
TEST(ServiceWine, BootLoaderRoundTrip) {
  // The fault lets some 0x2D commands through and then strikes once, so the first load breaks off
  // after it has begun to write and the second one can finish.
  Scenario sc("roundtrip",
              "model VZ-5280CII\nfirmware 3.12\nfault sense key=4 asc=0x80 ascq=3 on=0x2D after=2 count=1\n");
  std::string file;
  // 256 records, 8 KB from 0x10000.
  for (uint32_t a = 0x10000; a < 0x12000; a += 32) file += testing::S3(a, testing::Bytes(32, uint8_t(a >> 5)));
  const fs::path mot = sc.dir / "firm.mot";
  std::ofstream(mot, std::ios::binary) << file + testing::S7();
  const std::wstring load = L"firmload \"" + mot.wstring() + L"\"";
  std::string out;
  EXPECT_EQ(RunService(sc, load + L" noreboot", &out), 1);
  EXPECT_NE(out.find("Check scanner."), std::string::npos) << out;
  EXPECT_NE(out.find("The flash is half-written: the scanner stays in its boot loader"), std::string::npos) << out;
  // Each run is a new process; the scanner stays in its boot loader between them because its state
  // is kept in the scenario's folder. Identifying must succeed in this mode too and show the
  // loader's own name and version.
  EXPECT_EQ(RunService(sc, L"identify", &out), 0) << out;
  EXPECT_EQ(out, "KORVANII        0.20\n");
  EXPECT_EQ(RunService(sc, load, &out), 0) << out;
  EXPECT_NE(out.find("Firm load complete."), std::string::npos) << out;
  EXPECT_EQ(RunService(sc, L"identify", &out), 0) << out;
  EXPECT_EQ(out, "VZ-5280CII      3.12\n");
}

// The first case is the good run, which shows that the common scenario gives 0 by itself and that
// the other codes come from the added line or the arguments.
TEST(ServiceWine, EveryFailureEndsWithANonZeroCode) {
  struct Case {
    const char* name;
    const char* lines;
    const wchar_t* args;
    int exitCode;
    std::vector<const char*> said;
  };
  // The number after `after=` chooses the step that fails: with 1 the black adjustment, with 3 the
  // black one passes and the white one fails. A scanner in its boot loader gives 1 for shading but
  // 5 for the wizard, and refused arguments give 2.
  const Case cases[] = {
      {"code-good", "", L"shading", 0, {"White Adjust Completed."}},
      {"code-black", "fault sense key=4 asc=0x44 ascq=0 on=0xFE after=1\n", L"shading", 1, {"Black Adjust Failed."}},
      {"code-white", "fault sense key=4 asc=0x44 ascq=0 on=0xFE after=3\n", L"shading", 1, {"White Adjust Failed."}},
      {"code-pass",
       "fault ram-error on=0x3B after=20\n",
       L"shading",
       1,
       {"TYPE_GRAY Shading error!", "White Adjust Faild."}},
      {"code-loader", "service boot-loader=yes\n", L"shading", 1, {"in its boot loader"}},
      {"code-loader", "service boot-loader=yes\n", L"wizard", 5, {"in its boot loader"}},
      {"code-mode", "", L"testscan Bogus 99999", 2, {"testscan takes"}},
      {"code-res", "", L"testscan Color -5", 2, {"testscan takes"}},
  };
  for (const Case& c : cases) {
    // Two cases share the name code-loader; that works because each scenario removes its folder at
    // the end of its turn.
    Scenario sc(c.name, std::string("model VZ-5280CII\nfirmware 3.12\nservice busy=0 port-ms=0\nsheet front=white\n") +
                            c.lines);
    std::string out;
    EXPECT_EQ(RunService(sc, c.args, &out), c.exitCode) << c.name << "\n" << out;
    for (const char* text : c.said) EXPECT_NE(out.find(text), std::string::npos) << c.name << "\n" << out;
  }
}

// However many of the process's modules hold a scanner, a scenario that
// cannot load is reported once.
TEST(ServiceWine, ARefusedScenarioIsReportedOnce) {
  Scenario sc("refusedonce", "model VZ-5280CII\nbogus directive\n");
  std::string out;
  EXPECT_EQ(RunService(sc, L"identify", &out), 1);
  const size_t first = out.find("unknown directive: bogus");
  ASSERT_NE(first, std::string::npos) << out;
  // The search goes on one character after the first hit, so a second report anywhere later in the
  // output is found.
  EXPECT_EQ(out.find("unknown directive: bogus", first + 1), std::string::npos) << out;
}

TEST(ServiceWine, TestScanPixelsEqualTheRenderedPage) {
  Scenario sc("scan", "model VZ-5280CII\nfirmware 3.12\nsheet front=text back=photo size=a5 seed=5\n");
  std::string out;
  ASSERT_EQ(RunService(sc, L"testscan Gray 200", &out), 0) << out;
  // The tool's file goes to the temporary folder under a name made from mode and resolution,
  // without a process id, so two such runs at once would share it.
  const fs::path tif = fs::temp_directory_path() / "Gray200Duplex.tif";
  const TiffImage image = ReadTiff(tif.string());
  ASSERT_TRUE(image.ok);
  // Two sides of 2016 pixels make 4032, and 4300 rows at 300 dpi become 2866 at 200.
  EXPECT_EQ(image.width, 4032u);
  EXPECT_EQ(image.length, 2866u);
  EXPECT_EQ(image.bits, 8u);
  auto peer = sc.Peer();
  const vzsim::ScannerState st = peer->snapshot();
  vzsim::PageRenderer page(peer->scenario(), st, st.currentSheet);
  // Checked before the rows are read, since the line buffer and the offsets below are fixed at
  // 4032 bytes.
  ASSERT_EQ(page.layout().lineBytes, 4032u);
  std::vector<uint8_t> line(4032);
  // Rows past the end of the scanner's stream are left out; of the others every 53rd is compared.
  for (uint32_t r = 0; r < std::min<uint32_t>(2866, page.layout().streamLines); r += 53) {
    page.read(uint64_t(r) * 4032, line);
    ASSERT_TRUE(std::equal(line.begin(), line.end(), image.pixels.begin() + size_t(r) * 4032)) << r;
  }
  // The image lies outside the scenario's folder, so its destructor does not remove it.
  fs::remove(tif);
}

}  // namespace
}  // namespace vz::svc
