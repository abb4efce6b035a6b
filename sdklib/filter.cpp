// Image-processing filter stage of the driver base: the chain description,
// PIXIP.PXN, the filter thread driving the chain through the ISIS runtime,
// and FiltMini, the end driver that turns the chain's output into messages
// on m_qDriver.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "isis/sdkprint.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"
#include "platform/isisrt.h"
#include "sdklib/filterstage.h"
#include "sdklib/sdkdlgsys.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdkpixip.h"

namespace {

constexpr int kCat = SDK_DEBUG_FILT_THRD;
constexpr int32_t kKeySoftwareRotation = 13001;

// PIXIP.PXN, once per process.
struct PixipModule {
  std::mutex lock;
  HMODULE module = nullptr;
  bool loadedHere = false;
  int32_t (*pixMain2)(uint32_t) = nullptr;
};
PixipModule g_pixip;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

int32_t Send(const SDKDriverLink& l, uint32_t m, uintptr_t a, void* b) {
  return l.pEntry && l.hDriver ? l.pEntry(l.hDriver, m, a, b) : PIX_ERR_PARAM;
}

// The chain as the filter thread drives it: its handle (the first driver's
// link record) and the open zone.
class RuntimeChain final : public SDKFilterChainPort {
 public:
  explicit RuntimeChain(uintptr_t chain) : m_chain(*reinterpret_cast<const SDKDriverLink*>(chain)), m_handle(chain) {}
  ~RuntimeChain() override { EndZoneIfOpen(); }

  int32_t StartZone() override {
    int32_t error = 0;
    m_zone = PixStartZone(m_handle, &error);
    if (!m_zone) return error < 0 ? error : PIX_ERR_SOFTWARE;
    return PixZoneEntry(m_zone, &m_entry);
  }
  int32_t ZoneTagLong(uint16_t tag, intptr_t v) override {
    return Send(m_entry, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(v));
  }
  int32_t ZoneTagAscii(uint16_t tag, const char* text) override {
    return Send(m_entry, PIX_TAG_SET_ASCII, tag, const_cast<char*>(text));
  }
  int32_t ZoneTagRational(uint16_t tag, int32_t n, int32_t d) override {
    int32_t v[2] = {n, d};
    return Send(m_entry, PIX_TAG_SET_RATIONAL, tag, v);
  }
  int32_t ZoneData(const uint8_t* data, uint16_t count) override {
    return PixZoneData(m_zone, const_cast<uint8_t*>(data), count);
  }
  int32_t EndZone() override {
    const int32_t r = PixEndZone(m_zone);
    m_zone = 0;
    return r;
  }
  int32_t ChainTagLong(uint16_t tag, intptr_t v) override {
    return Send(m_chain, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(v));
  }
  int32_t ChainTagAscii(uint16_t tag, const char* text) override {
    return Send(m_chain, PIX_TAG_SET_ASCII, tag, const_cast<char*>(text));
  }
  int32_t ChainTagRational(uint16_t tag, int32_t n, int32_t d) override {
    int32_t v[2] = {n, d};
    return Send(m_chain, PIX_TAG_SET_RATIONAL, tag, v);
  }
  int32_t NextPage() override { return Send(m_chain, PIX_DRV_NEXTPAGE, 0, nullptr); }
  void EndZoneIfOpen() {
    if (m_zone) EndZone();
  }

 private:
  SDKDriverLink m_chain;
  uintptr_t m_handle;
  uintptr_t m_zone = 0;
  SDKDriverLink m_entry{};
};

bool SameLink(const SDKDriverLink& a, const SDKDriverLink& b) { return a.pEntry == b.pEntry && a.hDriver == b.hDriver; }

// Appends a driver to the end of a chain: follows the next links to the
// driver without a next and makes the block its next.
int32_t AppendToChain(const SDKDriverLink* chain, const SDKDriverLink* block) {
  if (!chain || !block) return PIX_ERR_PARAM;
  SDKDriverLink last = *chain;
  for (int guard = 0; guard < 64; ++guard) {
    SDKDriverLink next{};
    if (const int32_t r = Send(last, PIX_DRV_GETNEXT, 0, &next); r < 0) return r;
    if (!next.hDriver) return Send(last, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(block), nullptr);
    last = next;
  }
  return PIX_ERR_SOFTWARE;  // a chain that loops
}

// Takes a driver out of a chain: the driver whose next it is gets none.
int32_t UnlinkFromChain(const SDKDriverLink* chain, const SDKDriverLink* block) {
  if (!chain || !block) return PIX_ERR_PARAM;
  SDKDriverLink at = *chain;
  for (int guard = 0; guard < 64; ++guard) {
    SDKDriverLink next{};
    if (const int32_t r = Send(at, PIX_DRV_GETNEXT, 0, &next); r < 0) return r;
    if (!next.hDriver) return PIX_ERR_PARAM;
    if (SameLink(next, *block)) return Send(at, PIX_DRV_SETNEXT, 0, nullptr);
    at = next;
  }
  return PIX_ERR_SOFTWARE;
}

// FiltMini's instance: the driver whose m_qDriver takes the chain's output.
struct FiltMiniInstance {
  SDKDriverBaseC* driver = nullptr;
};

}  // namespace

// The end driver of every filter chain.
int32_t FiltMini(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  message &= 0xFFFF;
  auto* self = reinterpret_cast<FiltMiniInstance*>(hDriver);
  SDKDriverBaseC* driver = self ? self->driver : nullptr;
  auto put = [driver](SDKMsgPtr msg) {
    if (driver) driver->m_qDriver.PutBuffer(std::move(msg));
  };
  switch (message) {
    case PIX_DRV_NDRIVER:
      if (!lParam2) return PIX_ERR_PARAM;
      static_cast<SDKDriverLink*>(lParam2)->hDriver = reinterpret_cast<uintptr_t>(new FiltMiniInstance);
      return 0;
    case PIX_DRV_SDRIVER:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_SDRIVER\n");
      if (self) self->driver = reinterpret_cast<SDKDriverBaseC*>(lParam1);
      break;
    case PIX_DRV_NZONE:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_NZONE\n");
      put(std::make_unique<SDKMsgWindowStartC>(1));
      break;
    case PIX_TAG_SET_LONG:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_SET_LONG\n");
      put(std::make_unique<SDKMsgTagLongC>(uint16_t(lParam1), reinterpret_cast<intptr_t>(lParam2)));
      break;
    case PIX_TAG_SET_ASCII:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_SET_ASCII\n");
      put(std::make_unique<SDKMsgTagAsciiC>(uint16_t(lParam1), static_cast<const char*>(lParam2)));
      break;
    case PIX_TAG_SET_RATIONAL:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_SET_RATIONAL\n");
      if (const auto* v = static_cast<const int32_t*>(lParam2))
        put(std::make_unique<SDKMsgTagRatC>(uint16_t(lParam1), v[0], v[1]));
      break;
    case PIX_DRV_DATA:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_DATA\n");
      if (driver && lParam2) SDKFiltMiniPutData(driver->m_qDriver, lParam2, uint32_t(lParam1 & 0xFFFF));
      break;
    case PIX_DRV_BARDATAREADY:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_BARDATAREADY\n");
      put(std::make_unique<SDKMsgBardataReadyC>());
      break;
    case PIX_DRV_NEXTPAGE:
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_NEXTPAGE\n");
      put(std::make_unique<SDKMsgNextPageC>());
      break;
    case PIX_DRV_EPAGE: SDKDebugPrint(kCat, "FiltMini::PIX_DRV_EPAGE\n"); break;
    case PIX_DRV_EDRIVER: {
      SDKDebugPrint(kCat, "FiltMini::PIX_DRV_EDRIVER\n");
      const int32_t r = PixDefaultMessage(hDriver, message, lParam1, lParam2);
      delete self;
      return r;
    }
    case PIX_DRV_EXTRADRIVER:
    case PIX_DRV_EXTRASTACK:
    case PIX_DRV_EXTRAPAGE:
    case PIX_DRV_EXTRAZONE: return 4;
    case PIX_DRV_GETINST:
      if (lParam1) *reinterpret_cast<HMODULE*>(lParam1) = ThisModule();
      return 0;
    default: break;
  }
  return PixDefaultMessage(hDriver, message, lParam1, lParam2);
}

// Read through the scan path's tag reads: the page start asks with the
// scan-side values in place.
const char* SDKDriverBaseC::GetFilterList() {
  const bool rotate = ScanDefaultValue(kKeySoftwareRotation, 1) != 0 && ScanRotation() != 1;
  const bool filters = ScanTagGet(TAG_CUSTOMFILTER_ENABLED, 0) != 0;
  const bool g4 = ScanTagGet(TAG_COMPRESSION, 1) == 4;
  return SDKFilterListFor(rotate, filters, g4);
}

int32_t SDKDriverBaseC::LoadPixip(int32_t mode) {
  std::lock_guard<std::mutex> lock(g_pixip.lock);
  if (mode == 1) {
    if (!g_pixip.module) g_pixip.module = GetModuleHandleA("PIXIP.PXN");
    if (!g_pixip.module) {
      char dir[MAX_PATH] = {};
      const UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
      if (n > 0 && n < MAX_PATH) {
        std::string path(dir);
        if (path.back() != '\\') path += '\\';
        path += "RUDUDED\\PIXIP.PXN";
        g_pixip.module = LoadLibraryA(path.c_str());
        g_pixip.loadedHere = g_pixip.module != nullptr;
      }
    }
    if (g_pixip.module) {
      g_pixip.pixMain2 = reinterpret_cast<int32_t (*)(uint32_t)>(GetProcAddress(g_pixip.module, "PixMain2"));
      if (g_pixip.pixMain2) g_pixip.pixMain2(0x300);
    }
    // The help file of the image-processing dialogs: the driver's own when
    // it exists in the image-processing folder, else the general one.
    char dir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
    std::string help;
    if (n > 0 && n < MAX_PATH) {
      const std::string folder = std::string(dir) + "\\rududed\\";
      char local[MAX_PATH];
      for (const std::string& name : {std::string(m_szModuleName) + "_pixipdlg.hlp", std::string("pixipdlg.hlp")}) {
        SDKLocalize(name.c_str(), local, sizeof local);
        if (GetFileAttributesA((folder + local).c_str()) != INVALID_FILE_ATTRIBUTES) {
          help = local;
          break;
        }
      }
    }
    IPixipHelp* settings = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_PixipHelp, nullptr, CLSCTX_INPROC_SERVER, IID_IPixipHelp,
                                   reinterpret_cast<void**>(&settings)))) {
      settings->SetHelpFile(help.empty() ? nullptr : help.c_str());
      settings->Release();
    }
  } else if (mode == 2) {
    if (g_pixip.pixMain2) g_pixip.pixMain2(0);
    if (g_pixip.loadedHere && g_pixip.module) FreeLibrary(g_pixip.module);
    g_pixip.module = nullptr;
    g_pixip.pixMain2 = nullptr;
    g_pixip.loadedHere = false;
  } else {
    g_pixip.module = nullptr;
    g_pixip.pixMain2 = nullptr;
    g_pixip.loadedHere = false;
  }
  return 0;
}

void SDKDriverBaseC::FilterPages() {
  m_bFilterThreadRunning = true;
  SDKDebugPrint(kCat, "FilterPages called.\n");
  if (m_hScanThreadInitEvent) {
    SDKDebugPrint(kCat, "Waiting for Scan Thread init function to complete");
    WaitForSingleObject(static_cast<HANDLE>(m_hScanThreadInitEvent), INFINITE);
    SDKDebugPrint(kCat, "Done waiting for Scan Thread init function to complete");
  }
  SDKQueueC& input = *m_pFilterInput;
  SDKMsgPtr final;
  uintptr_t mini = 0, chain = 0;
  bool comInitialized = false;
  IPixipFilterList* filterList = nullptr;
  // The chain cannot be built: the user is told through the prompt
  // function, the scan is stopped and its messages drained so that the scan
  // thread is not left blocked, and the application gets the error.
  auto fail = [&](int32_t code) {
    SDKShowError(this, code);
    ScanAheadClearInternal(input);
    final = std::make_unique<SDKMsgErrorC>(code);
  };
  try {
    int32_t error = 0;
    mini = PixMakeDriver(&FiltMini, &error);
    if (!mini) {
      fail(error < 0 ? error : PIX_ERR_SOFTWARE);
    } else if ((error = PixStartDriver(mini, reinterpret_cast<uintptr_t>(this))) < 0) {
      fail(error);
    } else if (const char* list = GetFilterList(); !list || !(chain = PixOpenChain(list, &error))) {
      fail(error < 0 ? error : PIX_ERR_SOFTWARE);
    } else {
      const auto* chainLink = reinterpret_cast<const SDKDriverLink*>(chain);
      Send(*chainLink, PIX_TAG_SET_LONG, TAG_ROTATION, reinterpret_cast<void*>(intptr_t{1}));
      int32_t comError = 0;
      if (ScanTagGet(TAG_CUSTOMFILTER_ENABLED, 0) != 0) {
        // The image-processing driver runs the configured chain object. A
        // COM failure is reported like a chain that cannot be built.
        comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        LoadPixip(1);
        HRESULT hr = S_OK;
        filterList = LoadFilterList(*this, &hr);
        if (!filterList) {
          SDKDebugPrint(kCat, "FilterPages: no image-processing chain object (0x%08lx)\n",
                        static_cast<unsigned long>(hr));
          comError = PIX_ERR_SOFTWARE;
        } else {
          Send(*chainLink, PIX_TAG_SET_LONG, TAG_IPIXIPFILTERLIST, filterList);
        }
      }
      if (comError < 0) {
        fail(comError);
      } else if (const int32_t r = AppendToChain(chainLink, reinterpret_cast<const SDKDriverLink*>(mini)); r < 0) {
        fail(r);
      } else {
        RuntimeChain port(chain);
        SDKFilterStageIO io{input, m_qDriver, port, [this, &input] { ScanAheadClearInternal(input); }};
        final = SDKRunFilterStates(io);
      }
    }
  } catch (...) {
    // A thread entry: nothing may leave it, or the host process ends.
    final = std::make_unique<SDKMsgErrorC>(SDKCurrentErrorCode());
    ScanAheadClearInternal(input);
  }

  LoadPixip(2);
  if (chain) {
    UnlinkFromChain(reinterpret_cast<const SDKDriverLink*>(chain), reinterpret_cast<const SDKDriverLink*>(mini));
    PixCloseDriver(chain);
  }
  if (mini) PixCloseDriver(mini);
  if (filterList) filterList->Release();
  if (comInitialized) CoUninitialize();
  if (!final || final->GetType() != SDK_MSG_ERROR) final = std::make_unique<SDKMsgScanDoneC>();
  m_qDriver.PutBuffer(std::move(final));
  SDKDebugPrint(kCat, "Returning from FilterPages.\n");
  if (m_hIPDoneEvent) SetEvent(static_cast<HANDLE>(m_hIPDoneEvent));
  m_bFilterThreadRunning = false;
}

// The pass-through threads of a device-specific filter and a post filter;
// their switches are never set in this driver.
void SDKDriverBaseC::CustomFilterPages() {
  m_bCustomFilterThreadRunning = true;
  SDKDebugPrint(kCat, "CustomFilterPages called.\n");
  SDKQueueC& input = *m_pCustomFilterInput;
  SDKRunPassThrough(input, m_qExtra, "Extra thread", [this, &input] { ScanAheadClearInternal(input); });
  SDKDebugPrint(kCat, "Returning from CustomFilterPages.\n");
  m_bCustomFilterThreadRunning = false;
}

void SDKDriverBaseC::PostFilterPages() {
  m_bPostFilterThreadRunning = true;
  SDKDebugPrint(kCat, "PostFilterPages called.\n");
  SDKQueueC& input = *m_pPostFilterInput;
  SDKRunPassThrough(input, m_qPost, "Post thread", [this, &input] { ScanAheadClearInternal(input); });
  SDKDebugPrint(kCat, "Returning from PostFilterPages.\n");
  m_bPostFilterThreadRunning = false;
}
// A driver library whose resources hold the template "PIXIPDIALOG" (US
// English) shows the dialog system's chain dialog: 0 after OK,
// PIX_ERR_CANCEL after Cancel or an error. Otherwise the chain object shows
// its own. Where the prompt function answers without a window (a handler
// installed, an unattended process) it answers in that dialog's place, so
// that no host waits on a window nobody sees. The chain object's dialog
// answers IDOK when the chain is to be kept, IDCANCEL when the user
// cancelled; a dialog that fails raises the component's error.
int32_t SDKDriverBaseC::PixipDialog(void* chain, HWND parent, int32_t mode) {
  auto* list = static_cast<IPixipFilterList*>(chain);
  if (!list) SDKThrow(PIX_ERR_PARAM);
  const SDKDialogSystemC* system = SDKGetDialogSystem();
  if (system && system->chainDialog &&
      SDKHasDialogTemplate("PIXIPDIALOG", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)))
    return system->chainDialog(this, list, parent, mode);
  if (SDKPromptAnswersWithoutBox()) {
    char caption[64];
    SDKLocalize("Image Processing", caption, sizeof caption);
    const int32_t answer =
        SDKPrompt(parent, SDKDescribeFilterList(list).c_str(), caption, SDK_PROMPT_OKCANCEL | SDK_PROMPT_ICONQUESTION);
    return answer == SDK_ANSWER_OK ? IDOK : IDCANCEL;
  }
  const HRESULT hr = list->ShowDialog(parent);
  if (FAILED(hr)) SDKThrow(static_cast<int32_t>(hr));
  return hr == S_OK ? IDOK : IDCANCEL;
}
