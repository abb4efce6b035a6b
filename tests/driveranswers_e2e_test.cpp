// What the tag catalog asks the device driver, answered by the driver through
// PixMain: the outside libraries it loaded (text enhancement, the
// information dialog), the dither it remembers, and the host switches that
// change the margins scanned and the page size detection. Each row loads the
// DLL afresh: libraries and host switches are taken once per load.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "sdklib/sdkdrvr.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/driverdll.h"
#include "tests/plantedfile.h"

namespace {

namespace fs = std::filesystem;

const int g_unattended = _putenv("VZ_UNATTENDED=1");
const ScenarioFolder g_scanner("vzanswers-",
                               "model VZ-5280CII\nconnection usb\nrefill yes\n"
                               "sheet front=text back=photo size=letter count=40\n");

// The host program's section of SETSCAN.INI, emptied before and after.
class HostSection {
 public:
  HostSection() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    m_name = std::string("Trick-") + fs::path(exe).filename().string();
    WritePrivateProfileStringA(m_name.c_str(), nullptr, nullptr, DriverSection::kIni);
  }
  ~HostSection() { WritePrivateProfileStringA(m_name.c_str(), nullptr, nullptr, DriverSection::kIni); }
  void Set(const char* key) { WritePrivateProfileStringA(m_name.c_str(), key, "1", DriverSection::kIni); }

 private:
  std::string m_name;
};

// Stand-ins without the expected entry points, planted under the names of
// outside libraries in the maker's shared folder, which the driver searches
// before the program's own folder.
class PlantedLibraries {
 public:
  explicit PlantedLibraries(std::vector<const char*> names) : m_names(std::move(names)) {
    char programs[MAX_PATH] = {};
    HKEY key = nullptr;
    DWORD size = sizeof programs - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) == 0) {
      RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(programs), &size);
      RegCloseKey(key);
    }
    m_folder = fs::path(programs) / "Zerin Electronics" / "Shared Files";
    for (const char* name : m_names)
      m_planted.push_back(std::make_unique<vztest::PlantedFile>(m_folder / name, "vz_testoutside.dll"));
  }

 private:
  std::vector<const char*> m_names;
  fs::path m_folder;
  std::vector<std::unique_ptr<vztest::PlantedFile>> m_planted;
};

// One started instance of a freshly loaded driver.
class Instance {
 public:
  explicit Instance(const char* connection = "None") : m_settings("Zerin VZ-5280CII", connection) {
    m_module = LoadLibraryA("VZ5280II.dll");
    if (!m_module) return;
    m_entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(m_module, "PixMain"));
    SDKDriverLink link{m_entry, 0, 0, 0};
    if (m_entry(0, PIX_DRV_NDRIVER, 0, &link) != 0) return;
    m_handle = link.hDriver;
    m_started = m_entry(m_handle, PIX_DRV_SDRIVER, 0, nullptr) == 0;
  }
  ~Instance() {
    if (m_handle) m_entry(m_handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (!m_module) return;
    FreeLibrary(m_module);
    // Unloaded for real: nothing the driver ran may keep it (or the
    // libraries it loaded) in the process, or the next row would get
    // this instance back instead of a fresh load.
    for (const char* name : {"VZ5280II.dll", "rmslant.dll"}) EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  }
  bool Started() const { return m_started; }
  uintptr_t Handle() const { return m_handle; }
  SDKDriverBaseC* Object() const {
    auto* block = reinterpret_cast<SDKDriverBlock*>(m_handle);
    return block ? block->pDriver : nullptr;
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) const {
    return m_entry(m_handle, message, lParam1, lParam2);
  }
  int32_t SetLong(uint16_t tag, intptr_t value) const { return Send(PIX_TAG_SET_LONG, Tag(tag), Value(value)); }
  int32_t GetLong(uint16_t tag) const {
    int32_t v = -12345;
    EXPECT_EQ(Send(PIX_TAG_GET_LONG, Tag(tag), &v), 0);
    return v;
  }
  std::string GetAscii(uint16_t tag) const {
    char text[256] = {};
    EXPECT_EQ(Send(PIX_TAG_GET_ASCII, Tag(tag, sizeof text), text), 0);
    return text;
  }
  // A tag that applications cannot address by number, found in the
  // driver object behind the handle.
  SDKTagBaseC* ByName(const char* name) const {
    auto* block = reinterpret_cast<SDKDriverBlock*>(m_handle);
    if (!block || !block->pDriver) return nullptr;
    const SDKTagTableC& table = block->pDriver->m_Tags;
    for (size_t i = 0; i < table.TagCount(); ++i) {
      const char* own = table.TagRow(i).tag->GetName();
      if (own && _stricmp(own, name) == 0) return table.TagRow(i).tag;
    }
    return nullptr;
  }

 private:
  DriverSection m_settings;
  HMODULE m_module = nullptr;
  SDKEntryProc m_entry = nullptr;
  uintptr_t m_handle = 0;
  bool m_started = false;
};

// TextEnhancedMode offers what the loaded libraries can do: the text engine
// (value 0) and the table binarizer (value 1), both with 1 as default, or
// -1 when neither is there. The build's own libraries sit beside the
// program; a planted stand-in lacks their entry points.
TEST(DriverAnswers, TextEnhancedModeFollowsTheLoadedLibraries) {
  const struct Row {
    const char* what;
    std::vector<const char*> planted;
    std::vector<int32_t> choices;
    int32_t fallback;
  } rows[] = {
      {"both", {}, {0, 1}, 1},
      {"no engine", {"cvlib32.dll"}, {1}, 1},
      {"no table binarizer", {"TableOut_Ex.dll"}, {0}, 0},
      {"neither", {"cvlib32.dll", "TableOut_Ex.dll"}, {-1}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const PlantedLibraries planted(r.planted);
    const Instance d;
    ASSERT_TRUE(d.Started());
    uint16_t count = 0;
    ASSERT_EQ(d.Send(PIX_CHOICE_GET_COUNT, Tag(sdktagno::kTextEnhancedMode), &count), 0);
    std::vector<int32_t> choices(count);
    for (uint16_t i = 0; i < count; ++i)
      EXPECT_EQ(d.Send(PIX_CHOICE_GET_LONG, Tag(sdktagno::kTextEnhancedMode, i), &choices[i]), 0);
    EXPECT_EQ(choices, r.choices);
    int32_t fallback = -12345;
    EXPECT_EQ(d.Send(PIX_TAG_GET_LONG_DEF, Tag(sdktagno::kTextEnhancedMode), &fallback), 0);
    EXPECT_EQ(fallback, r.fallback);
  }
}

// The information button is there exactly when the information library was
// loaded; without it the tag reads 0 and keeps no value.
TEST(DriverAnswers, InfoButtonWithTheInformationLibrary) {
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "vtqinfo.dll loaded" : "no vtqinfo.dll");
    const PlantedLibraries planted(loaded ? std::vector<const char*>{"vtqinfo.dll"} : std::vector<const char*>{});
    const Instance d;
    ASSERT_TRUE(d.Started());
    SDKTagBaseC* info = d.ByName("InfoButton");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->IsAvailable(), loaded);
    info->SetLong(0, 7);
    EXPECT_EQ(info->GetLong(0), loaded ? 7 : 0);
  }
}

// The maker's information dialog opens through the information library,
// told the application's handle of the driver; without the library nothing
// is called.
TEST(DriverAnswers, InfoProcOpensTheLibrarysDialog) {
  const fs::path log = fs::temp_directory_path() / "vz-infoproc.log";
  SetEnvironmentVariableA("VZ_TESTOUTSIDE_LOG", log.string().c_str());
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "vtqinfo.dll loaded" : "no vtqinfo.dll");
    const PlantedLibraries planted(loaded ? std::vector<const char*>{"vtqinfo.dll"} : std::vector<const char*>{});
    const Instance d;
    ASSERT_TRUE(d.Started());
    std::error_code ec;
    fs::remove(log, ec);
    using InfoProc = int32_t(__stdcall*)(SDKDriverBaseC*, HWND);
    const auto proc = reinterpret_cast<InfoProc>(GetProcAddress(GetModuleHandleA("VZ5280II.dll"), "_SDKInfoProc@8"));
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc(d.Object(), reinterpret_cast<HWND>(0x1234)), 0);
    std::vector<std::string> calls;
    if (FILE* f = std::fopen(log.string().c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VtqInfo_", 8) == 0) calls.emplace_back(line, std::strcspn(line, "\r\n"));
      std::fclose(f);
    }
    std::vector<std::string> expected;
    if (loaded) {
      char box[96];
      std::snprintf(box, sizeof box, "VtqInfo_DialogBoxA(%p, 0, %d, 0)", reinterpret_cast<void*>(0x1234),
                    static_cast<int>(GetUserDefaultUILanguage()));
      expected = {"VtqInfo_Initialize(0)",
                  "VtqInfo_RegisterPathA(1, 0)",
                  "VtqInfo_RegisterPathA(2, 0)",
                  "VtqInfo_RegisterPathA(4, 1)",
                  "VtqInfo_SetIsisDriverHandle(" + std::to_string(d.Handle()) + ")",
                  box,
                  "VtqInfo_Uninitialize(0)"};
    }
    EXPECT_EQ(calls, expected);
  }
  SetEnvironmentVariableA("VZ_TESTOUTSIDE_LOG", nullptr);
}

// The smallest scan width in inches follows the resolution, so that it is
// 64 pixels at every resolution.
TEST(DriverAnswers, TheMinimumWidthHoldsItsPixelsAtEveryResolution) {
  const Instance d;
  ASSERT_TRUE(d.Started());
  SDKTagBaseC* width = d.ByName("ImageWidthInch");
  ASSERT_NE(width, nullptr);
  for (int32_t dpi : {300, 400, 200}) {
    SCOPED_TRACE(dpi);
    int32_t r[2] = {dpi, 1};
    ASSERT_EQ(d.Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), r), 0);
    // The resolution the driver took (a mode's list may lack the one asked).
    ASSERT_EQ(d.Send(PIX_TAG_GET_RATIONAL, Tag(TAG_XRESOLUTION), r), 0);
    ASSERT_GT(r[0], 0);
    SDKChoicePtrC choice;
    width->GetChoice(choice);
    ASSERT_TRUE(choice);
    const SDKRationalC minimum = choice->GetRational(sdkchoice::kFirst);
    EXPECT_EQ(int64_t{minimum.Num()} * r[0], int64_t{64} * minimum.Den() * r[1]);
  }
}

// Black and white: text enhancement switched on and off again brings back
// the dither last chosen, error diffusion or none.
TEST(DriverAnswers, TheRememberedDitherFollowsTheLastDitheredMode) {
  for (const char* dither : {"Error Diffusion", "None"}) {
    SCOPED_TRACE(dither);
    const Instance d;
    ASSERT_TRUE(d.Started());
    ASSERT_EQ(d.SetLong(TAG_SAMPLESPERPIXEL, 1), 0);
    ASSERT_EQ(d.SetLong(TAG_BITSPERSAMPLE, 1), 0);
    ASSERT_EQ(d.Send(PIX_TAG_SET_ASCII, Tag(TAG_DITHER), const_cast<char*>(dither)), 0);
    ASSERT_EQ(d.SetLong(sdktagno::kTextEnhance, 1), 0);
    EXPECT_EQ(d.GetAscii(TAG_DITHER), "Text Enhanced");
    ASSERT_EQ(d.SetLong(sdktagno::kTextEnhance, 0), 0);
    EXPECT_EQ(d.GetAscii(TAG_DITHER), dither);
  }
}

// The margins the scanner is told to scan around the page: the margin
// length, or the fixed deskew margins (10 mm above at 200 dpi: 78 lines),
// unless the host's switch leaves them out. The front window's top edge
// shows them: half an inch down the page less the margin.
TEST(DriverAnswers, TheMarginSwitchesChangeTheScannedWindow) {
  const struct Row {
    const char* what;
    const char* hostSwitch;
    int32_t deskew, marginMm;
    int32_t topLines;  // at 200 dpi
  } rows[] = {
      {"margin length", nullptr, 0, 5, 100 - 39},
      {"IgnoreMargin", "IgnoreMargin", 0, 5, 100},
      {"deskew margin", nullptr, 1, 0, 100 - 78},
      {"DeskewNoMargin", "DeskewNoMargin", 1, 0, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HostSection host;
    if (r.hostSwitch) host.Set(r.hostSwitch);
    const Instance d("STI - 0000");
    ASSERT_TRUE(d.Started());
    ASSERT_EQ(d.SetLong(TAG_SCANTYPE, 3), 0);
    ASSERT_EQ(d.SetLong(TAG_BITSPERSAMPLE, 8), 0);
    int32_t dpi[2] = {200, 1};
    ASSERT_EQ(d.Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), dpi), 0);
    ASSERT_EQ(d.Send(PIX_TAG_SET_RATIONAL, Tag(TAG_YRESOLUTION), dpi), 0);
    ASSERT_EQ(d.SetLong(sdktagno::kDeskew, r.deskew), 0);
    ASSERT_EQ(d.SetLong(sdktagno::kMarginLength, r.marginMm), 0);
    ASSERT_EQ(d.SetLong(TAG_XPOSITION, 100), 0);
    ASSERT_EQ(d.SetLong(TAG_YPOSITION, 100), 0);
    ASSERT_EQ(d.SetLong(TAG_IMAGEWIDTH, 400), 0);
    ASSERT_EQ(d.SetLong(TAG_IMAGELENGTH, 200), 0);
    int32_t loaded = -1;
    ASSERT_EQ(d.Send(PIX_DRV_STACK, 1, &loaded), 0);
    ASSERT_EQ(d.Send(PIX_DRV_SPAGE, 0, nullptr), 0);
    std::vector<uint8_t> piece(0x8000);
    int32_t n = 0;
    for (int guard = 0; guard < 10000 && (n = d.Send(PIX_DRV_DATA, piece.size(), piece.data())) >= 0; ++guard) {
    }
    EXPECT_EQ(n >> 16 != -1 ? n >> 16 : n, PIX_ERR_ENDZONE);
    const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
    const vzsim::WindowParams front = vzsim::WindowParams::decode(st.windows[0], st.unitDivisor);
    EXPECT_EQ(front.y0, r.topLines * 1200 / 200);
  }
}

// With the host's switch SetDetectPageTag, a page size the application sets
// while DetectPageSizeEx is on becomes automatic detection at once.
TEST(DriverAnswers, SetDetectPageTagDetectsThePageSizeTheApplicationSets) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "SetDetectPageTag" : "no switch");
    HostSection host;
    if (on) host.Set("SetDetectPageTag");
    const Instance d;
    ASSERT_TRUE(d.Started());
    ASSERT_EQ(d.SetLong(sdktagno::kDetectPageSizeEx, 1), 0);
    char letter[] = "Letter - 8.5 x 11 in";
    ASSERT_EQ(d.Send(PIX_TAG_SET_ASCII, Tag(TAG_PAGESIZE), letter), 0);
    EXPECT_EQ(d.GetAscii(TAG_PAGESIZE), on ? "Auto-detection" : letter);
  }
}

// The texts of a tag's choices are answered on the application's own thread;
// what the driver keeps for them must not hold it in the process once the
// application frees it (checked as each instance ends).
TEST(DriverAnswers, ChoiceTextsLeaveNothingOnTheCallersThread) {
  const Instance d;
  ASSERT_TRUE(d.Started());
  uint16_t count = 0;
  ASSERT_EQ(d.Send(PIX_CHOICE_GET_COUNT, Tag(TAG_PAGESIZE), &count), 0);
  ASSERT_GT(count, 0);
  char text[256] = {};
  ASSERT_EQ(d.Send(PIX_CHOICE_GET_ASCII, Tag(TAG_PAGESIZE, 0), text), 0);
  EXPECT_NE(text[0], '\0');
}

}  // namespace
