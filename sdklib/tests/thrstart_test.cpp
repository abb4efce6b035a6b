// A driver whose model table asks for software thresholding, opened, started,
// scanned and ended through PixMain: THR.DLL is loaded and its fastest
// thresholder opened at start, a page asked for with TAG_THRESHOLDTYPE comes
// out black and white, and the end closes and unloads the library. Without a
// usable THR.DLL the start still succeeds and pages come out unchanged. The
// same driver shows the application's yield procedure called while a page
// is awaited.
//
// The program lives in a folder of its own; each test chooses the folder in
// which the driver finds THR.DLL (the real one, one without an entry point,
// or none) through the DLL search path and the current folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"
#include "isis/tests/tracecapture.h"
#include "sdklib/sdkthrload.h"
#include "sdklib/tests/scriptdrv.h"
#include "tags/featuretable.h"
#include "tags/tagmembers.h"

namespace {

namespace tag = sdk::tag;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint16_t kImageWidth = 16, kImageLength = 2;

// The real model's feature table, with the software thresholding key added
// to its group when asked for.
std::vector<SDKDefaultRow> ModelTable(bool thresholding) {
  std::vector<SDKDefaultRow> rows;
  for (const SDKDefaultRow* row = GetVZ5280FeatureTable(); row->lKey != sdkdefv::kEnd; ++row) {
    rows.push_back(*row);
    if (thresholding && row->lKey == sdkdefv::kGroup && row->lValue == kVZ5280ModelNumber) rows.push_back({13400, 1});
  }
  rows.push_back({sdkdefv::kEnd, 0});
  return rows;
}

// The framework with the driver's tag members and a scripted device: the
// start runs on the real tags and capabilities, a scan reads one grey page
// of two lines, dark on the left half and light on the right.
class ThrModelDriver : public ScriptDriver {
 public:
  static inline ThrModelDriver* last = nullptr;
  static inline bool modelWantsThresholding = true;

  SDKTagMembersC m_TagMembers{m_Tags};
  int32_t thresholdType = 0;  // sent with every page when not 0

  ThrModelDriver() {
    last = this;
    defaults = ModelTable(modelWantsThresholding);
    tags = {{tag::kScanType, tag::kScanFeeder},
            {tag::kFeeder, tag::kFeederPresent},
            {tag::kNoPageTimeout, 250},
            {tag::kImageWidth, kImageWidth},
            {tag::kImageLength, kImageLength},
            {tag::kBitsPerSample, 8},
            {tag::kSamplesPerPixel, 1},
            {tag::kCompression, 1},
            {tag::kPhotometric, 1},
            {tag::kXResolution, 300},
            {tag::kYResolution, 300}};
  }
  ~ThrModelDriver() override {
    if (last == this) last = nullptr;
  }

  int32_t ScanForwardTags(uint32_t flags) override {
    const int32_t result = ScriptDriver::ScanForwardTags(flags);
    if (thresholdType != 0) QueueScanMessage(std::make_unique<SDKMsgTagLongC>(tag::kThresholdType, thresholdType));
    return result;
  }
  int32_t ScanReadFirstData(uint32_t flags, SDKMsgC** msg) override {
    if (hangInRead) return ScriptDriver::ScanReadFirstData(flags, msg);  // a device that hangs
    SDKMsgDataPtr data = CreateDataMessage(kImageWidth * kImageLength);
    for (int i = 0; i < kImageWidth * kImageLength; ++i) data->GetData()[i] = (i % kImageWidth) < 8 ? 30 : 220;
    *msg = data.release();
    return PIX_ERR_ENDZONE;
  }
};

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of("\\/"));
}

std::string ParentFolder(const std::string& folder) { return folder.substr(0, folder.find_last_of("\\/")); }

// Where the driver's LoadLibrary of "THR.DLL" may look.
enum class ThrDll { Real, WithoutEntryPoint, Missing };

std::string FolderWith(ThrDll which) {
  switch (which) {
    case ThrDll::Real: return ParentFolder(ProgramFolder());  // the build's own THR.DLL
    case ThrDll::WithoutEntryPoint: return ProgramFolder() + "\\noentry";
    case ThrDll::Missing: break;
  }
  return ProgramFolder();  // holds no THR.DLL
}

// The next driver of the chain, where the application takes each window:
// it records the long tag values it is told.
struct NextDriver {
  static inline std::vector<std::pair<uint16_t, int32_t>> longs;
  static int32_t Entry(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
    if ((message & 0xFFFF) == PIX_TAG_SET_LONG)
      longs.emplace_back(static_cast<uint16_t>(lParam1 & 0xFFFF),
                         static_cast<int32_t>(reinterpret_cast<intptr_t>(lParam2)));
    return 0;
  }
  static int32_t Last(uint16_t t) {
    int32_t value = -1;
    for (const auto& [number, v] : longs)
      if (number == t) value = v;
    return value;
  }
};

// The stand-in's close, watched: the handle it was given and whether a
// thresholder was open on it.
struct CloseSpy {
  static inline ThrCloseFn real = nullptr;
  static inline std::vector<ThrHandle*> handles;
  static inline bool wasOpen = false;
  static int THRAPI Close(ThrHandle* handle) {
    handles.push_back(handle);
    wasOpen = handle != nullptr && handle->pInstance != nullptr;
    return real(handle);
  }
};

class ThrStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    m_savedFolder = cwd;
    ThrModelDriver::modelWantsThresholding = true;
    ASSERT_EQ(GetModuleHandleA("THR.DLL"), nullptr) << "a test left THR.DLL loaded";
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      prompts.push_back(r.text);
      return SDK_ANSWER_OK;
    });
    TraceCapture::Install(SDK_DEBUG_UNKNOWN);
    // The driver's section of SETSCAN.INI is named after this program.
    WriteSettings("Zerin VZ-5280CII", "None");
  }
  void TearDown() override {
    if (m_handle) End();
    SetDllDirectoryA(nullptr);
    SetCurrentDirectoryA(m_savedFolder.c_str());
    SDKSetPromptHandler(nullptr);
    WritePrivateProfileStringA(Section().c_str(), nullptr, nullptr, "SETSCAN.INI");
  }

  static std::string Section() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string base(path);
    base = base.substr(base.find_last_of("\\/") + 1);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return base;
  }
  static void WriteSettings(const char* model, const char* connection) {
    const std::string section = Section();
    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, "SETSCAN.INI");
    WritePrivateProfileStringA(section.c_str(), "Model", model, "SETSCAN.INI");
    WritePrivateProfileStringA(section.c_str(), "Connection", connection, "SETSCAN.INI");
  }
  static void UseThrDll(ThrDll which) {
    const std::string folder = FolderWith(which);
    ASSERT_TRUE(SetDllDirectoryA(folder.c_str())) << folder;
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
  }

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) {
    return PixMain(m_handle, message, lParam1, lParam2);
  }
  int32_t Open() {
    SDKDriverLink link{};
    const int32_t result = PixMain(0, PIX_DRV_NDRIVER, 0, &link);
    m_handle = link.hDriver;
    return result;
  }
  int32_t Start() {
    SDKDriverLink next{&NextDriver::Entry, 1, 0x777, 2};
    EXPECT_EQ(Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&next), nullptr), 0);
    return Send(PIX_DRV_SDRIVER, 0, nullptr);
  }
  int32_t End() {
    const int32_t result = Send(PIX_DRV_EDRIVER, 0, nullptr);
    m_handle = 0;
    return result;
  }
  ThrModelDriver& Driver() { return *ThrModelDriver::last; }

  // One page as the application reads it: the bits per sample its window
  // tells the next driver, and its data.
  struct Page {
    int32_t bitsPerSample = -1;
    std::vector<uint8_t> data;
  };
  Page ScanPage(int32_t thresholdType) {
    Page page;
    Driver().thresholdType = thresholdType;
    Driver().sides = {ScriptSide{}};
    NextDriver::longs.clear();
    int32_t result = Send(PIX_DRV_SPAGE, 0, nullptr);
    EXPECT_EQ(result, 0) << std::hex << result;
    result = Send(PIX_DRV_FORWARD, 0, nullptr);
    EXPECT_EQ(result, 0) << std::hex << result;
    uint8_t buffer[10];
    for (int guard = 0; guard < 100; ++guard) {
      result = Send(PIX_DRV_DATA, sizeof buffer, buffer);
      if (result < 0) break;
      page.data.insert(page.data.end(), buffer, buffer + result);
    }
    EXPECT_EQ(SDKErrorCode16(result), PIX_ERR_ENDZONE) << std::hex << result;
    page.bitsPerSample = NextDriver::Last(tag::kBitsPerSample);
    return page;
  }

  static bool Traced(const std::string& text) {
    for (const std::string& line : TraceCapture::Messages())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> prompts;

 private:
  uintptr_t m_handle = 0;
  std::string m_savedFolder;
};

// The scanned grey page as the application gets it without thresholding:
// turned to white-is-zero.
const std::vector<uint8_t> kGreyPage = [] {
  std::vector<uint8_t> grey;
  for (int i = 0; i < kImageWidth * kImageLength; ++i) grey.push_back((i % kImageWidth) < 8 ? 255 - 30 : 255 - 220);
  return grey;
}();

TEST_F(ThrStart, StartLoadsThrDllOnlyWhenTheModelAsksAndItIsUsable) {
  struct Case {
    const char* name;
    bool modelWants;
    ThrDll dll;
    bool loads;
  };
  const Case cases[] = {
      {"model asks, THR.DLL present", true, ThrDll::Real, true},
      {"model does not ask", false, ThrDll::Real, false},
      {"model asks, THR.DLL missing", true, ThrDll::Missing, false},
      {"model asks, THR.DLL lacks an entry point", true, ThrDll::WithoutEntryPoint, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseThrDll(c.dll);
    TraceCapture::Clear();
    prompts.clear();
    ThrModelDriver::modelWantsThresholding = c.modelWants;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Driver().m_ThresholderLib.version, kThrNotUsedText);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Driver().m_bStarted);
    EXPECT_THAT(prompts, IsEmpty());

    const SDKThresholderC& thr = Driver().m_Thresholder;
    const SDKThresholderLibC& lib = Driver().m_ThresholderLib;
    EXPECT_EQ(thr.IsLoaded(), c.loads);
    EXPECT_EQ(GetModuleHandleA("THR.DLL") != nullptr, c.loads);
    EXPECT_EQ(Traced("Software thresholding enabled.  trying to load THR.DLL"), c.modelWants);
    EXPECT_EQ(Traced("need thresholder, but not loaded"), c.modelWants && !c.loads);
    if (c.loads) {
      // The stand-in offers highest speed (kind 2), adaptive (1) and
      // adaptive fine detail (3), asked for from the last index down.
      EXPECT_THAT(lib.methods, ElementsAre(4, 3, 5));
      EXPECT_EQ(lib.version, "VZ software thresholder 1.0");
      EXPECT_EQ(thr.lOpenType, 5);
      EXPECT_NE(thr.handle.pInstance, nullptr);
      EXPECT_NE(thr.handle.pfnRead, nullptr);
    } else {
      EXPECT_THAT(lib.methods, IsEmpty());
      EXPECT_EQ(lib.version, kThrNotUsedText);
    }

    // The application asks for the fastest thresholder for the page.
    const Page page = ScanPage(5);
    if (c.loads) {
      EXPECT_EQ(page.bitsPerSample, 1);
      EXPECT_THAT(page.data, ElementsAre(0xFF, 0x00, 0xFF, 0x00));  // 1 is black
    } else {
      EXPECT_EQ(page.bitsPerSample, 8);
      EXPECT_EQ(page.data, kGreyPage);
    }
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(GetModuleHandleA("THR.DLL"), nullptr);
  }
}

// A second start of the same instance keeps the one thresholder; the end
// closes the open thresholder, de-initialises the library once for its one
// initialisation and lets go of it.
TEST_F(ThrStart, EndClosesTheThresholderAndUnloadsThrDll) {
  UseThrDll(ThrDll::Real);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(Driver().m_Thresholder.IsLoaded());
  ThrHandle* const openHandle = &Driver().m_Thresholder.handle;

  // Our own reference keeps the library in place to ask it afterwards.
  HMODULE ours = LoadLibraryA("THR.DLL");
  ASSERT_EQ(ours, static_cast<HMODULE>(Driver().m_Thresholder.hModule));
  auto thrEnum = reinterpret_cast<ThrEnumFn>(reinterpret_cast<void*>(GetProcAddress(ours, "ThrEnum")));
  ASSERT_NE(thrEnum, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(thrEnum(&count), 0);  // initialised by the driver

  CloseSpy::real = Driver().m_Thresholder.pfnClose;
  CloseSpy::handles.clear();
  Driver().m_Thresholder.pfnClose = &CloseSpy::Close;
  EXPECT_EQ(End(), 0);

  EXPECT_THAT(CloseSpy::handles, ElementsAre(openHandle));
  EXPECT_TRUE(CloseSpy::wasOpen);
  EXPECT_NE(thrEnum(&count), 0);  // no initialisation left
  FreeLibrary(ours);
  EXPECT_EQ(GetModuleHandleA("THR.DLL"), nullptr);
}

// An end that has to leave a hung scan thread behind keeps THR.DLL loaded
// for it; the next end, after the thread has finished, lets go of it.
TEST_F(ThrStart, AScanThreadLeftBehindKeepsThrDll) {
  UseThrDll(ThrDll::Real);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(Driver().m_Thresholder.IsLoaded());
  Driver().m_dwScanEndTimeout = 200;
  Driver().hangInRead = true;
  Driver().sides = {ScriptSide{}};
  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
  ASSERT_TRUE(Driver().WaitForCall("ReadFirstData", 1, std::chrono::seconds(10)));

  Driver().EndDriver();
  EXPECT_TRUE(Driver().m_Thresholder.IsLoaded());
  EXPECT_NE(GetModuleHandleA("THR.DLL"), nullptr);

  Driver().Release();
  ASSERT_TRUE(Driver().WaitScanThreadEnd(10000));
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(GetModuleHandleA("THR.DLL"), nullptr);
}

// The application's yield procedure, a function of this 64-bit program, is
// called at its whole address while a page is awaited.
int g_yields = 0;
int32_t CountingYield() {
  ++g_yields;
  return 0;
}

TEST_F(ThrStart, TheYieldProcedureIsCalledAtItsWholeAddress) {
  const auto address = reinterpret_cast<uintptr_t>(&CountingYield);
  ASSERT_GT(address, uintptr_t{0xFFFFFFFF});  // beyond what 32 bits carry
  UseThrDll(ThrDll::Missing);
  ThrModelDriver::modelWantsThresholding = false;
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, TAG_YIELDPROC, reinterpret_cast<void*>(address)), 0);
  g_yields = 0;
  EXPECT_EQ(ScanPage(0).data, kGreyPage);
  EXPECT_GE(g_yields, 1);
}

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new ThrModelDriver; }
