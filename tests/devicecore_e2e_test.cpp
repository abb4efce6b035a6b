// The device driver's start, end and message hooks through PixMain against
// the virtual scanner: instance mutexes, the unit check, transfer sizes per
// transport, outside libraries found in the maker's folders, the host
// switches and the gamma rule.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/captureclient.h"
#include "tests/helpwindow.h"
#include "tests/makerfolders.h"
#include "tests/plantedfile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr const char* kModel = "Zerin VZ-5280CII";

const int g_unattended = _putenv("VZ_UNATTENDED=1");

std::string TempDir() {
  char dir[MAX_PATH] = {};
  GetTempPathA(sizeof dir, dir);
  return dir;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The driver's section of SETSCAN.INI, emptied before and after a test, with
// the driver log on.
class Settings {
 public:
  Settings(const char* model, const char* connection) {
    Clear();
    if (model) WritePrivateProfileStringA(kSection, "Model", model, kIni);
    if (connection) WritePrivateProfileStringA(kSection, "Connection", connection, kIni);
    WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
    DeleteFileA((TempDir() + "KORVAN.LOG").c_str());
  }
  ~Settings() { Clear(); }
  static std::string Log() { return ReadText(TempDir() + "KORVAN.LOG"); }
  static std::string HostSection() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    return std::string("Trick-") + fs::path(exe).filename().string();
  }

 private:
  static void Clear() {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(HostSection().c_str(), nullptr, nullptr, kIni);
  }
};

// The driver DLL loaded by name, as an application loads it, with any number
// of instances.
class Driver {
 public:
  Driver() {
    m_module = LoadLibraryA("VZ5280II.dll");
    if (m_module) m_entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(m_module, "PixMain"));
  }
  ~Driver() {
    for (uintptr_t h : m_handles)
      if (h) m_entry(h, PIX_DRV_EDRIVER, 0, nullptr);
    if (m_module) FreeLibrary(m_module);
  }
  bool Loaded() const { return m_entry != nullptr; }
  // Opens an instance; returns its number.
  int Open(int32_t* result = nullptr) {
    SDKDriverLink link{m_entry, 0, 0, 0};
    const int32_t r = m_entry(0, PIX_DRV_NDRIVER, 0, &link);
    if (result) *result = r;
    m_handles.push_back(link.hDriver);
    return static_cast<int>(m_handles.size()) - 1;
  }
  int32_t Start(int i = 0) { return Send(i, PIX_DRV_SDRIVER, 0, nullptr); }
  int32_t End(int i = 0) {
    const int32_t r = Send(i, PIX_DRV_EDRIVER, 0, nullptr);
    m_handles[i] = 0;
    return r;
  }
  int32_t Send(int i, uint32_t message, uintptr_t lParam1, void* lParam2) {
    return m_entry(m_handles[i], message, lParam1, lParam2);
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return Send(0, message, lParam1, lParam2); }

 private:
  HMODULE m_module = nullptr;
  SDKEntryProc m_entry = nullptr;
  std::vector<uintptr_t> m_handles;
};

bool MutexExists(const std::string& name) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

// The virtual scanner of one test; later tests go back to the default.
struct Scanner {
  Scanner(const std::string& prefix, const char* text) : folder(prefix, text) {}
  ~Scanner() { _putenv_s("VZSIM_SCENARIO", ""); }
  ScenarioFolder folder;
};

const std::string kProductMutex = std::string("VTQ_MUTEX_VZ5280II-") + kModel;

TEST(DeviceCore, TagMessagesBeforeStartAreRefused) {
  Settings settings(kModel, "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  int32_t value = 0;
  EXPECT_EQ(AnswerCode(d.Send(PIX_TAG_GET_LONG, Tag(TAG_XRESOLUTION), &value)), PIX_ERR_NOTSTARTED);
  EXPECT_EQ(AnswerCode(d.Send(PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), Value(0))), PIX_ERR_NOTSTARTED);
  ASSERT_EQ(d.Start(), 0);
  EXPECT_EQ(d.Send(PIX_TAG_GET_LONG, Tag(TAG_IMAGEWIDTH), &value), 0);
  EXPECT_EQ(value, 1700);
  EXPECT_EQ(d.End(), 0);
  const std::string log = Settings::Log();
  EXPECT_EQ(CountOf(log, "Skip HandleMessage because driver not loaded"), 2) << log;
  EXPECT_NE(log.find("ISISMSG: out 00000000: PIX_TAG_GET_LONG; TAG_IMAGEWIDTH (0x100), 1700 (0x0006a4)"),
            std::string::npos);
}

TEST(DeviceCore, InstanceMutexesRefuseASecondProcessUntilTheLastObjectEnds) {
  Settings settings(kModel, "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  const int first = d.Open();
  ASSERT_EQ(d.Start(first), 0);
  EXPECT_TRUE(MutexExists(kProductMutex));
  EXPECT_TRUE(MutexExists(kProductMutex + "_None"));
  EXPECT_TRUE(MutexExists("VZ5280Cdriver_mutex"));

  // A second object of this process shares the claim.
  const int second = d.Open();
  ASSERT_EQ(d.Start(second), 0);

  const std::string other = RunClient("VZ5280II.dll open start end close").output;
  EXPECT_NE(other.find("(-4539)"), std::string::npos) << other;

  // The claiming object ends first; the claim stays with the process.
  EXPECT_EQ(d.End(first), 0);
  EXPECT_TRUE(MutexExists(kProductMutex));
  EXPECT_TRUE(MutexExists(kProductMutex + "_None"));
  EXPECT_NE(RunClient("VZ5280II.dll open start end close").output.find("(-4539)"), std::string::npos);

  EXPECT_EQ(d.End(second), 0);
  EXPECT_FALSE(MutexExists(kProductMutex));
  EXPECT_FALSE(MutexExists(kProductMutex + "_None"));
  const std::string after = RunClient("VZ5280II.dll open start end close").output;
  EXPECT_NE(after.find("> start\r\n  result 0"), std::string::npos) << after;
}

// A driver opened, started and ended, for what its log and the libraries
// it called keep.
void StartAndEnd() {
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  EXPECT_EQ(d.End(), 0);
}

// A stand-in panel link and vtqmisc library in the maker's shared folder,
// recording their calls.
class MakerLibraries {
 public:
  explicit MakerLibraries(bool withVtqmisc) {
    m_folder = vztest::MakerSharedFolder();
    m_link = std::make_unique<vztest::PlantedFile>(m_folder / "panellinkd.dll", "vz_testoutside.dll");
    if (withVtqmisc) m_vtqmisc = std::make_unique<vztest::PlantedFile>(m_folder / "vtqmisc.dll", "vz_testoutside.dll");
    m_log = TempDir() + "vz_testoutside.log";
    DeleteFileA(m_log.c_str());
    _putenv_s("VZ_TESTOUTSIDE_LOG", m_log.c_str());
  }
  ~MakerLibraries() {
    _putenv_s("VZ_TESTOUTSIDE_LOG", "");
    DeleteFileA(m_log.c_str());
  }
  // The recorded calls, one a line.
  std::string Calls() const {
    std::string text = ReadText(m_log);
    std::erase(text, '\r');
    return text;
  }

 private:
  fs::path m_folder;
  std::unique_ptr<vztest::PlantedFile> m_link, m_vtqmisc;
  std::string m_log;
};

struct TransportCase {
  const char* name;
  const char* scenario;  // null: the simulated connection
  bool withVtqmisc;
  const char* interface;  // the SendInterfaceToPanel call up to the names
  const char* transfer;   // its transfer size
};

// An object whose NewDriver fails (its panel link library fails inside
// RegisterDriver) and which the application then drops without closing:
// the process's count of objects goes back, so the object alive before it
// is still the last one and its end releases the claim on the scanner, and
// the next object claims it again.
TEST(DeviceCore, AFailedNewDriverIsNotCountedAsALiveObject) {
  Settings settings(kModel, "None");
  MakerLibraries libraries(false);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  const int first = d.Open();
  ASSERT_EQ(d.Start(first), 0);
  ASSERT_TRUE(MutexExists(kProductMutex));

  _putenv_s("VZ_TESTOUTSIDE_FAIL", "RegisterDriver");
  int32_t failed = 0;
  d.Open(&failed);
  _putenv_s("VZ_TESTOUTSIDE_FAIL", "");
  EXPECT_LT(failed, 0);

  EXPECT_EQ(d.End(first), 0);
  EXPECT_FALSE(MutexExists(kProductMutex));
  EXPECT_FALSE(MutexExists(kProductMutex + "_None"));
  const int next = d.Open();
  ASSERT_EQ(d.Start(next), 0);
  EXPECT_TRUE(MutexExists(kProductMutex));
  EXPECT_EQ(d.End(next), 0);
}

TEST(DeviceCore, TransferSizeAndDeviceReachThePanelPerTransport) {
  const TransportCase cases[] = {
      {"simulated", nullptr, false, "SendInterfaceToPanel(7, 16, 1, ", ", 65503)"},
      {"usb-large", "model VZ-5280CII\nconnection usb\nlarge-transfer yes\n", false, "SendInterfaceToPanel(7, 32, 2, ",
       ", 1048544)"},
      {"usb", "model VZ-5280CII\nconnection usb\nlarge-transfer no\n", false, "SendInterfaceToPanel(7, 32, 1, ",
       ", 65503)"},
      {"aspi-vtqmisc", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n", true, "SendInterfaceToPanel(7, 16, 1, ",
       ", 40000)"},
      // Without a library in the maker's folder the build's own vtqmisc.dll
      // beside the program answers 64 KiB.
      {"aspi", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n", false, "SendInterfaceToPanel(7, 16, 1, ", ", 65503)"},
  };
  for (const TransportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Scanner> scanner;
    if (c.scenario) scanner = std::make_unique<Scanner>(std::string("vzcore-") + c.name + "-", c.scenario);
    Settings settings(c.scenario ? nullptr : kModel, c.scenario ? nullptr : "None");
    MakerLibraries libraries(c.withVtqmisc);
    ASSERT_NO_FATAL_FAILURE(StartAndEnd());
    const std::string calls = libraries.Calls();
    const size_t at = calls.find(c.interface);
    ASSERT_NE(at, std::string::npos) << calls;
    const std::string line = calls.substr(at, calls.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - std::strlen(c.transfer)), c.transfer) << line;
    EXPECT_EQ(calls.find("GetScsiMaxTransferSize(") != std::string::npos, c.withVtqmisc) << calls;
    // Registered, told to let go of the device, and all undone at the end.
    for (const char* expected : {"RegisterDriver\nSendMeToPanel(7, path)\nLockSTI(0, 0)\n", "SetSimulationMode(7, ",
                                 "DetachPanel(7)\nUnregisterDriver(7)\nLockSTI(1, 60000)"})
      EXPECT_NE(calls.find(expected), std::string::npos) << expected << "\n" << calls;
    EXPECT_LT(calls.find("UnregisterDriver(7)"), calls.find("LockSTI(1, 60000)"));
  }
}

// The start ends by setting up the reading of the first sheet, after the
// panel has the settings: a batch finds it done for the settings in force.
TEST(DeviceCore, TheStartSetsUpTheReadingOfTheFirstSheet) {
  Settings settings(kModel, "None");
  ASSERT_NO_FATAL_FAILURE(StartAndEnd());
  const std::string log = Settings::Log();
  const size_t panel = log.find("SendTargetInfoToPanel"), setUp = log.find("  InitializeBlankSkip\r\n", panel),
               done = log.find("StartDriver return", panel);
  ASSERT_NE(panel, std::string::npos) << log;
  ASSERT_NE(setUp, std::string::npos) << log;
  EXPECT_LT(setUp, done);
  EXPECT_EQ(CountOf(log.substr(panel, done - panel), "InitializeBlankSkip: m_bReadWholeDuplex = 0"), 1);
}

// Steps of the start and the end that only the log shows, in their places:
// the front-to-back distance is looked at while the driver starts (an
// unusable one is told then, not at the first duplex sheet), and the
// service window's end is logged.
TEST(DeviceCore, TheStartAndTheEndTakeTheirStepsInTheirPlaces) {
  Settings settings(kModel, "None");
  WritePrivateProfileStringA(kSection, "Offset", "200000", kIni);
  ASSERT_NO_FATAL_FAILURE(StartAndEnd());
  const std::string log = Settings::Log();
  struct Step {
    const char* after;
    const char* line;
    const char* before;
  };
  for (const Step& s :
       {Step{"]  StartDriver\r\n", "Offset between front and back is illeagl(200000).", "StartDriver return"},
        Step{"]  EndDriver\r\n", "]  g_msgwnd.End()\r\n", "EndDriver finish"},
        Step{"]  g_msgwnd.End()\r\n", "]  g_msgwnd.End() finish\r\n", "EndDriver finish"}}) {
    const size_t after = log.find(s.after), at = log.find(s.line, after == std::string::npos ? 0 : after),
                 before = log.find(s.before, after == std::string::npos ? 0 : after);
    ASSERT_NE(after, std::string::npos) << s.after << "\n" << log;
    EXPECT_NE(at, std::string::npos) << s.line << "\n" << log;
    EXPECT_LT(at, before) << s.line;
  }
}

TEST(DeviceCore, PowerOnResetIsRetriedThenPasses) {
  Scanner scanner("vzcore-reset-",
                  "model VZ-5280CII\nconnection usb\nfault sense key=6 asc=0x29 ascq=0 on=0 count=3\n");
  Settings settings(nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(StartAndEnd());
  EXPECT_EQ(CountOf(Settings::Log(), "]  TestUnitReady\r\n"), 4) << Settings::Log();
}

TEST(DeviceCore, AScannerStuckInResetEndsTheStartWithinABound) {
  Scanner scanner("vzcore-stuck-",
                  "model VZ-5280CII\nconnection usb\nfault sense key=6 asc=0x29 ascq=0 on=0 count=0\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(AnswerCode(d.Start()), PIX_ERR_POWERONRESET);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  d.End();
}

TEST(DeviceCore, AnotherUnitFaultAtStartIsKeptForTheFirstScan) {
  Scanner scanner("vzcore-cover-", "model VZ-5280CII\nconnection usb\nfault cover-open on=0 count=1\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  EXPECT_NE(Settings::Log().find("TestUnitReady failed with"), std::string::npos) << Settings::Log();
  // The cover was open only at start; the first page start still reports it
  // rather than scanning as if the start had been clean, and only once.
  int32_t loaded = -1;
  ASSERT_EQ(d.Send(PIX_DRV_STACK, 1, &loaded), 0);
  EXPECT_EQ(AnswerCode(d.Send(PIX_DRV_SPAGE, 0, nullptr)), PIX_ERR_UPPERUNITOPEN);
  EXPECT_NE(AnswerCode(d.Send(PIX_DRV_SPAGE, 0, nullptr)), PIX_ERR_UPPERUNITOPEN);
  EXPECT_EQ(d.End(), 0);
}

// A READ that the scanner keeps far longer than the driver waits for a
// command (the model's command time-out for work, 120 s): the page ends with a
// time-out within that bound instead of holding the application's thread,
// and EndDriver comes back at once. A new instance of the same process,
// started while the scanner still holds the READ, scans its first page whole
// from the next sheet: nothing of the half-read sheet reaches it.
// Runs in a process of its own (below): the command the scanner keeps stays
// with that process.
TEST(DeviceCoreChild, DISABLED_ACommandTheScannerKeepsEndsThePageWithinItsBound) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kHang = std::chrono::seconds(170);
  constexpr auto kCommandBound = std::chrono::seconds(120 + 15);
  static_assert(kCommandBound < kHang);
  constexpr uint64_t kPage = uint64_t{1700} * 2200;  // grey Letter at the default resolution
  Scanner scanner("vzcore-hungread-",
                  "model VZ-5280CII\nconnection usb\nhang-ms 170000\n"
                  "sheet front=text size=letter count=3\nfault hang on=0x28 at-byte=2000000 sheet=1\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  auto readPage = [&d](int i, uint64_t& bytes) {
    std::vector<uint8_t> piece(0x8000);
    for (;;) {
      const int32_t n = d.Send(i, PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) return static_cast<int32_t>(AnswerCode(n));
      if (n == 0) return 0;  // nothing placed, yet the page goes on
      bytes += static_cast<uint64_t>(n);
    }
  };
  auto startPage = [&d](int i) {
    EXPECT_EQ(d.Send(i, PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), Value(3)), 0);
    // Grey: the page takes several transfers, and one in the middle hangs.
    EXPECT_EQ(d.Send(i, PIX_TAG_SET_LONG, Tag(TAG_BITSPERSAMPLE), Value(8)), 0);
    int32_t loaded = -1;
    EXPECT_EQ(d.Send(i, PIX_DRV_STACK, 1, &loaded), 0);
    EXPECT_EQ(loaded, PIX_DRV_STACKPAGE);
    return d.Send(i, PIX_DRV_SPAGE, 0, nullptr);
  };

  const int stuck = d.Open();
  ASSERT_EQ(d.Start(stuck), 0);
  const auto hangBegins = Clock::now();
  uint64_t bytes = 0;
  const int32_t started = startPage(stuck);
  const int32_t ended = started == 0 ? readPage(stuck, bytes) : AnswerCode(started);
  EXPECT_EQ(ended, PIX_ERR_TIMEOUT);
  EXPECT_LT(bytes, kPage);
  EXPECT_LT(Clock::now() - hangBegins, kCommandBound);
  const auto endBegins = Clock::now();
  EXPECT_EQ(d.End(stuck), 0);
  EXPECT_LT(Clock::now() - endBegins, std::chrono::seconds(10));

  const uint32_t fedBefore = vzsim::Scanner::instance().snapshot().totalCount;
  const int fresh = d.Open();
  ASSERT_EQ(d.Start(fresh), 0);
  ASSERT_EQ(startPage(fresh), 0);
  bytes = 0;
  EXPECT_EQ(readPage(fresh, bytes), PIX_ERR_ENDZONE);
  EXPECT_EQ(bytes, kPage);
  EXPECT_EQ(vzsim::Scanner::instance().snapshot().totalCount, fedBefore + 1);
  EXPECT_EQ(d.End(fresh), 0);
  EXPECT_LT(Clock::now() - hangBegins, kHang) << "the new instance waited for the kept READ";
}

// EndDriver while the scan thread is inside a READ the scanner keeps: the
// end reaches the pending READ, which is left to the escape thread, so the
// scan thread ends and EndDriver comes back within seconds. When the scanner
// gives the READ back, nothing more is sent: the scanner belongs to
// whichever driver starts next.
TEST(DeviceCoreChild, DISABLED_EndDriverLeavesAScanThreadStuckInACommandWithinItsBounds) {
  using Clock = std::chrono::steady_clock;
  // Well inside the driver's own bound for the READ, so that the scanner,
  // not the driver's time-out, ends it.
  constexpr auto kHang = std::chrono::seconds(20);
  Scanner scanner("vzcore-leftthread-",
                  "model VZ-5280CII\nconnection usb\nhang-ms 20000\n"
                  "sheet front=text size=letter count=3\nfault hang on=0x28 at-byte=2000000 sheet=1\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  const int stuck = d.Open();
  ASSERT_EQ(d.Start(stuck), 0);
  ASSERT_EQ(d.Send(stuck, PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), Value(3)), 0);
  ASSERT_EQ(d.Send(stuck, PIX_TAG_SET_LONG, Tag(TAG_BITSPERSAMPLE), Value(8)), 0);
  int32_t loaded = -1;
  ASSERT_EQ(d.Send(stuck, PIX_DRV_STACK, 1, &loaded), 0);
  const auto hangBegins = Clock::now();
  d.Send(stuck, PIX_DRV_SPAGE, 0, nullptr);
  Sleep(2000);  // the READ is under way

  const auto endBegins = Clock::now();
  EXPECT_EQ(d.End(stuck), 0);
  EXPECT_LT(Clock::now() - endBegins, std::chrono::seconds(5));
  EXPECT_EQ(Settings::Log().find("page memory kept"), std::string::npos);
  const uint32_t commandsAtEnd = vzsim::Scanner::instance().snapshot().commandCount;

  // The scanner gives the READ up; the thread left behind ends without a
  // further command.
  std::this_thread::sleep_until(hangBegins + kHang + std::chrono::seconds(5));
  EXPECT_EQ(vzsim::Scanner::instance().snapshot().commandCount, commandsAtEnd);
  const int fresh = d.Open();
  EXPECT_EQ(d.Start(fresh), 0);
  EXPECT_EQ(d.End(fresh), 0);
}

void RunCoreChild(const char* filter, DWORD boundMs) {
  const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand(filter), boundMs);
  ASSERT_TRUE(child.started) << child.output;
  const std::string& output = child.output;
  const DWORD code = child.timedOut ? 98 : child.exitCode;
  EXPECT_EQ(code, 0u) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST(DeviceCore, ACommandTheScannerKeepsEndsThePageWithinItsBound) {
  RunCoreChild("DeviceCoreChild.*ACommandTheScannerKeeps*", 240000);
}

TEST(DeviceCore, EndDriverLeavesAScanThreadStuckInACommandWithinItsBounds) {
  RunCoreChild("DeviceCoreChild.*EndDriverLeaves*", 240000);
}

// One host switch, a message and the answer the application sees with it.
struct HookCase {
  const char* key;  // switch in the host's section; null: none
  std::function<int32_t(Driver&)> ask;
  int32_t expected;
};

int32_t ChoiceCount(Driver& d, uint16_t tag) {
  uint16_t count = 0;
  return d.Send(PIX_CHOICE_GET_COUNT, Tag(tag), &count) == 0 ? count : -1;
}

TEST(DeviceCore, HostSwitchesShapeTheAnswers) {
  const std::vector<HookCase> cases = {
      {"TrickResolution", [](Driver& d) { return ChoiceCount(d, TAG_XRESOLUTION); }, 4},
      {"TrickResolution",
       [](Driver& d) {
         int32_t r[2] = {};
         return d.Send(PIX_CHOICE_GET_RATIONAL, Tag(TAG_YRESOLUTION, 2), r) == 0 && r[1] == 1 ? r[0] : -1;
       },
       240},
      // The samples-per-pixel choices echo the value the application read.
      {"TrickBitsPerSample",
       [](Driver& d) {
         int32_t spp = 0, choice = 0;
         d.Send(PIX_TAG_GET_LONG, Tag(TAG_SAMPLESPERPIXEL), &spp);
         return spp == 1 && d.Send(PIX_CHOICE_GET_LONG, Tag(TAG_SAMPLESPERPIXEL, 1), &choice) == 0 ? choice : -1;
       },
       1},
      {"ExtendedDialogDisabled", [](Driver& d) { return d.Send(PIX_DRV_EXTENDED_DIALOG, 0, nullptr); }, 0},
      {"IgnoreManualFeedBeforeDialog",
       [](Driver& d) {
         int32_t loaded = 0;
         return d.Send(PIX_DRV_STACK, 0, &loaded) == 0 ? loaded : -1;
       },
       PIX_DRV_STACKNOPAGE},
      // A code a hook raises is the message's answer, widened like any other.
      {"IgnoreManualFeedBeforeDialog", [](Driver& d) { return AnswerCode(d.Send(PIX_DRV_STACK, 0, nullptr)); },
       PIX_ERR_PARAM},
      // A TWAIN host sees the page sizes without the second-to-last entry.
      {nullptr,
       [](Driver& d) {
         const int32_t before = ChoiceCount(d, TAG_PAGESIZE);
         int32_t info = 0;
         d.Send(PIX_TAG_GET_TWAININFO, Tag(TAG_PAGESIZE), &info);
         const int32_t after = ChoiceCount(d, TAG_PAGESIZE);
         char second[256] = {}, last[256] = {};
         d.Send(PIX_CHOICE_GET_ASCII, Tag(TAG_PAGESIZE, static_cast<uint16_t>(before - 2)), second);
         d.Send(PIX_CHOICE_GET_ASCII, Tag(TAG_PAGESIZE, static_cast<uint16_t>(before - 1)), last);
         return before - after == 1 && std::string(second) == last ? 1 : 0;
       },
       1},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "twain");
    Settings settings(kModel, "None");
    if (c.key) WritePrivateProfileStringA(Settings::HostSection().c_str(), c.key, "1", kIni);
    Driver d;
    ASSERT_TRUE(d.Loaded());
    d.Open();
    ASSERT_EQ(d.Start(), 0);
    EXPECT_EQ(c.ask(d), c.expected);
    EXPECT_EQ(d.End(), 0);
  }
}

TEST(DeviceCore, WithoutSwitchesTheFrameworkAnswers) {
  Settings settings(kModel, "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  EXPECT_NE(ChoiceCount(d, TAG_XRESOLUTION), 4);
  int32_t spp = 0;
  ASSERT_EQ(d.Send(PIX_TAG_GET_LONG, Tag(TAG_SAMPLESPERPIXEL), &spp), 0);
  int32_t choice = 0;
  ASSERT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(TAG_SAMPLESPERPIXEL, 1), &choice), 0);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(d.End(), 0);
}

class GammaRule : public ::testing::Test {
 protected:
  void Fill(Driver& d, uint16_t tag) {
    ASSERT_EQ(d.Send(PIX_TAG_SET_LENGTH, Tag(tag), Value(256)), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d.Send(PIX_TAG_SET_LONG, Tag(tag, static_cast<uint16_t>(i)), Value(i)), 0);
  }
};

TEST_F(GammaRule, GreyTableGoesToBothGreySlots) {
  Scanner scanner("vzcore-gamma-", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  Fill(d, TAG_GAMMA_TABLE4);
  EXPECT_EQ(d.Send(PIX_DRV_SENDGAMMA, Tag(TAG_GAMMA_TABLE4), nullptr), 0);
  const vzsim::ScannerState state = vzsim::Scanner::instance().snapshot();
  EXPECT_TRUE(state.gammaDefined[2]);
  EXPECT_TRUE(state.gammaDefined[8]);
  EXPECT_EQ(state.gamma[8][200], 200);
  EXPECT_EQ(d.End(), 0);
}

TEST_F(GammaRule, AFailingDownloadAnswersItsError) {
  Scanner scanner("vzcore-gammafail-",
                  "model VZ-5280CII\nconnection scsi\nscsi 0 4\nfault cpu-error on=0x2A count=0\n");
  Settings settings(nullptr, nullptr);
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  Fill(d, TAG_GAMMA_TABLE4);
  EXPECT_LT(AnswerCode(d.Send(PIX_DRV_SENDGAMMA, Tag(TAG_GAMMA_TABLE4), nullptr)), 0);
  Fill(d, TAG_GAMMA_TABLE1);
  EXPECT_LT(AnswerCode(d.Send(PIX_DRV_SENDGAMMA, Tag(TAG_GAMMA_TABLE1), nullptr)), 0);
  EXPECT_EQ(d.End(), 0);
}

TEST(DeviceCore, SavingWithBackupKeepsGenerationsOfTheSettingsFile) {
  Settings settings(kModel, "None");
  WritePrivateProfileStringA(kSection, "Backup", "1", kIni);
  const std::string temp = TempDir();
  for (const char* name :
       {"SETSCAN.BAK", "SETSCAN.BA0", "SETSCAN.BA1", "SETSCAN.BA2", "vzcore_profile.BAK", "vzcore_profile.BA0"})
    DeleteFileA((temp + name).c_str());
  const std::string profile = temp + "vzcore_profile.ini";
  WritePrivateProfileStringA("Old", "Key", "1", profile.c_str());
  {
    Driver d;
    ASSERT_TRUE(d.Loaded());
    d.Open();
    ASSERT_EQ(d.Start(), 0);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(d.Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), const_cast<char*>(profile.c_str())),
                0);
    EXPECT_EQ(d.End(), 0);
  }
  for (const char* name : {"SETSCAN.BAK", "SETSCAN.BA0", "SETSCAN.BA1", "vzcore_profile.BAK", "vzcore_profile.BA0"})
    EXPECT_NE(GetFileAttributesA((temp + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  EXPECT_EQ(GetFileAttributesA((temp + "SETSCAN.BA2").c_str()), INVALID_FILE_ATTRIBUTES);
  // The newest copy holds what the file held before the third save.
  EXPECT_NE(ReadText(temp + "vzcore_profile.BAK").find("[Profile]"), std::string::npos);
  EXPECT_EQ(ReadText(temp + "vzcore_profile.BA1").find("[Profile]"), std::string::npos);
  for (const char* name :
       {"SETSCAN.BAK", "SETSCAN.BA0", "SETSCAN.BA1", "vzcore_profile.BAK", "vzcore_profile.BA0", "vzcore_profile.BA1"})
    DeleteFileA((temp + name).c_str());
  DeleteFileA(profile.c_str());
}

TEST(DeviceCore, ImageWidthChoicesEndAtThePageSize) {
  Settings settings(kModel, "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  struct Case {
    const char* pageSize;
    int32_t width, length;  // pixels at 200 dpi
  };
  for (const Case& c : {Case{"Letter - 8.5 x 11 in", 1700, 2200}, Case{"A4 - 210 x 297 mm", 1653, 2338}}) {
    SCOPED_TRACE(c.pageSize);
    ASSERT_EQ(d.Send(PIX_TAG_SET_ASCII, Tag(TAG_PAGESIZE), const_cast<char*>(c.pageSize)), 0);
    for (auto [tag, extent] : {std::pair{TAG_IMAGEWIDTH, c.width}, std::pair{TAG_IMAGELENGTH, c.length}}) {
      int32_t maximum = 0, minimum = 0, step = 0, last = 0;
      ASSERT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(tag, 0xFFFE), &maximum), 0);
      ASSERT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(tag, 0xFFFF), &minimum), 0);
      ASSERT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(tag, 0xFFFD), &step), 0);
      EXPECT_EQ(maximum, extent);
      ASSERT_GT(step, 0);
      const int32_t count = ChoiceCount(d, tag);
      EXPECT_EQ(count, (maximum - minimum) / step + 1);
      ASSERT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(tag, static_cast<uint16_t>(count - 1)), &last), 0);
      EXPECT_LE(last, maximum);
      EXPECT_GT(last + step, maximum);
    }
  }
  EXPECT_EQ(d.End(), 0);
}

int32_t GetLong(Driver& d, uint16_t tag) {
  int32_t value = -12345;
  EXPECT_EQ(d.Send(PIX_TAG_GET_LONG, Tag(tag), &value), 0) << std::hex << tag;
  return value;
}

TEST(DeviceCore, TheAreaAnApplicationReadsIncludesTheMargin) {
  Settings settings(kModel, "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  // Letter at 200 dpi, centred on the transport (2016 pixels across).
  struct Case {
    int32_t deskew, marginMm;
    int32_t width, length, x, y;
  };
  for (const Case& c : {Case{0, 0, 1700, 2200, 0, 0},
                        // 5 mm are 39 pixels on every side.
                        Case{0, 5, 1778, 2278, -39, -39},
                        // Deskewing scans its own margin and reports the page.
                        Case{1, 5, 1700, 2200, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "deskew " << c.deskew << ", margin " << c.marginMm);
    ASSERT_EQ(d.Send(PIX_TAG_SET_LONG, Tag(TAG_FILTER_DESKEW), Value(c.deskew)), 0);
    ASSERT_EQ(d.Send(PIX_TAG_SET_LONG, Tag(TAG_MARGIN_MM), Value(c.marginMm)), 0);
    EXPECT_EQ(GetLong(d, TAG_IMAGEWIDTH), c.width);
    EXPECT_EQ(GetLong(d, TAG_IMAGELENGTH), c.length);
    EXPECT_EQ(GetLong(d, TAG_XPOSITION), c.x);
    EXPECT_EQ(GetLong(d, TAG_YPOSITION), c.y);
  }
  EXPECT_EQ(d.End(), 0);
}

TEST(DeviceCore, ManualFeedIsToldToTheScannerOutsideAScan) {
  Scanner scanner("vzcore-stage-", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n");
  Settings settings(nullptr, nullptr);
  const auto state = vzsim::makeFileStore((scanner.folder.Dir() / "state").string());
  auto feedByte = [&] {
    vzsim::ScannerState st;
    state->begin(st);
    state->end(st);
    return st.scanPage32[10];  // MF is its top bit
  };
  Driver d;
  ASSERT_TRUE(d.Loaded());
  d.Open();
  ASSERT_EQ(d.Start(), 0);
  ASSERT_EQ(d.Send(PIX_TAG_SET_LONG, Tag(TAG_MANUALFEED), Value(1)), 0);
  EXPECT_EQ(feedByte(), 0x80);
  ASSERT_EQ(d.Send(PIX_TAG_SET_LONG, Tag(TAG_MANUALFEED), Value(0)), 0);
  EXPECT_EQ(feedByte(), 0);
  EXPECT_EQ(d.End(), 0);
}

TEST(DeviceCore, TheHelpWindowIsClosedWithTheLastDriver) {
  Settings settings(kModel, "None");
  const vztest::HelpWindow help;
  ASSERT_TRUE(help.Made());
  {
    Driver d;
    ASSERT_TRUE(d.Loaded());
    d.Open();
    d.Open();
    ASSERT_EQ(d.Start(0), 0);
    EXPECT_EQ(d.End(1), 0);
    EXPECT_TRUE(vztest::HelpWindow::Requests().empty());  // another driver is still open
    EXPECT_EQ(d.End(0), 0);
  }
  EXPECT_EQ(vztest::HelpWindow::Commands(), std::vector<uint16_t>{HELP_QUIT});
}

TEST(DeviceCore, TheCurrentFolderIsNotSearchedForOutsideLibraries) {
  Scanner scanner("vzcore-cwd-", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n");
  Settings settings(nullptr, nullptr);
  MakerLibraries panel(false);
  char bin[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof bin, bin);
  const fs::path elsewhere = fs::temp_directory_path() / "vzcore-cwd-planted";
  fs::create_directories(elsewhere);
  fs::copy_file(fs::path(bin) / "vz_testoutside.dll", elsewhere / "vtqmisc.dll", fs::copy_options::overwrite_existing);
  {
    Driver d;  // loaded from the program's folder before the folder changes
    ASSERT_TRUE(d.Loaded());
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.string().c_str()));
    d.Open();
    const int32_t started = d.Start();
    SetCurrentDirectoryA(bin);
    ASSERT_EQ(started, 0);
    EXPECT_EQ(d.End(), 0);
  }
  const std::string calls = panel.Calls();
  EXPECT_EQ(calls.find("GetScsiMaxTransferSize("), std::string::npos) << calls;
  // The planted library would have set its own transfer size.
  EXPECT_EQ(calls.find(", 40000)"), std::string::npos) << calls;
  std::error_code ec;
  fs::remove_all(elsewhere, ec);
}

}  // namespace
