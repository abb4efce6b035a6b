// Framework start and end of a driver instance: the configuration tags at
// creation; at start the model and device search, the capabilities, the tag
// numbers, initialisation and defaults; at end the device and thresholder
// are released.
#include <windows.h>

#include "drvstart/sdkcataloghostwin.h"
#include "drvstart/sdkstartseq.h"
#include "isis/sdkprint.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"
#include "platform/isisrt.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkthrload.h"
#include "tags/sdkcatalogstart.h"
#include "tags/sdktagsel.h"

namespace {

constexpr int32_t kKeyOpenTimeout = 12003;
constexpr int32_t kKeyWorkTimeout = 12004;

// The driver's side of the model and device search.
class StartHostC : public SDKStartHostC {
 public:
  explicit StartHostC(SDKDriverBaseC& d) : m_d(d) {}

  std::optional<std::string> ScannerIdText() override {
    SDKTagBaseC* id = m_d.FindTagByNameNE("ScannerID");
    if (!id) return std::nullopt;
    return id->GetAscii();
  }
  std::string IniModel() override { return SDKReadDriverSetting(m_d, "Model", "", 128); }
  std::string IniConnection() override { return SDKReadDriverSetting(m_d, "Connection", "", 64); }
  std::vector<std::string> Models() override { return SDKModelNames(); }
  int32_t FindLong(int32_t model, int32_t key, int32_t fallback) override {
    return static_cast<int32_t>(SDKDefaultValuesC(m_d.GetDefaultTagTable(), model).GetLong(key, fallback));
  }
  std::string FindText(int32_t model, int32_t key, const std::string& fallback) override {
    const char* t = SDKDefaultValuesC(m_d.GetDefaultTagTable(), model).GetAscii(key, fallback.c_str());
    return t ? t : "";
  }
  void InitializeDeviceOnce(int32_t timeoutMs) override {
    if (m_d.m_bDevInitialized) return;
    m_d.Initialize(0);
    m_d.SetTimeout(static_cast<uint32_t>(timeoutMs));
    m_d.m_bDevInitialized = true;
  }
  void OpenDevice(const std::string& connection) override { m_d.Open(connection.c_str()); }
  bool MatchDevice(const std::string& id, const std::string& mask, int32_t length) override {
    return m_d.Match(id.c_str(), mask.c_str(), length);
  }
  bool IsSimulated() override { return m_d.IsSimulated(); }
  bool AcceptDevice(const std::string& id) override { return m_d.AcceptDevice(id.c_str()); }
  void CloseDevice() override { m_d.Close(); }
  void SetModelNumber(int32_t model) override { m_d.m_nDialogNumber = model; }
  void SetScannerId(const std::string& model) override {
    if (SDKTagBaseC* id = m_d.FindTagByNameNE("ScannerID")) id->SetAscii(model.c_str());
  }
  std::vector<std::string> DeviceChoices() override {
    SDKDriverLockC lock(&m_d);
    SDKTagConfig_1C* config = Config();
    if (!config) return {};
    m_savedCurrentOnly = config->m_bCurrentOnly;
    config->m_bCurrentOnly = false;
    SDKChoicePtrC c;
    config->GetChoice(c);
    std::vector<std::string> devices;
    for (long i = 0; c && i < c->GetCount(); ++i) devices.push_back(c->GetAscii(i));
    return devices;
  }
  void RestoreDeviceCurrentOnly() override {
    if (SDKTagConfig_1C* config = Config()) config->m_bCurrentOnly = m_savedCurrentOnly;
  }
  void SetDeviceText(const std::string& device) override {
    if (SDKTagBaseC* config = m_d.FindTagByNameNE("Config_1")) config->SetAscii(device.c_str());
  }
  void ResetDeviceList() override {
    if (SDKTagConfig_1C* config = Config()) config->ResetDeviceList();
  }
  std::string NoDevicesText() override {
    char text[256];
    SDKLocalize("No Devices Found", text, sizeof text);
    return text;
  }
  void RunConfigureDialog() override;

 private:
  SDKTagConfig_1C* Config() { return dynamic_cast<SDKTagConfig_1C*>(m_d.FindTagByNameNE("Config_1")); }
  SDKDriverBaseC& m_d;
  bool m_savedCurrentOnly = true;
};

HWND FindConfigureParent() {
  HWND parent = GetActiveWindow();
  if (parent) return parent;
  SDKDebugPrintUnknown("No parent window found, probably capture, trying to locate Capture dialog");
  parent = FindWindowA("CaptureMain", nullptr);
  SDKDebugPrintUnknown("FindWindow returned %04x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
  if (parent) return parent;
  SDKDebugPrintUnknown("No parent window found, probably exchange, trying to locate Exchange dialog");
  parent = FindWindowA(nullptr, "Acrobat Exchange");
  SDKDebugPrintUnknown("FindWindow returned %04x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
  return parent;
}

void StartHostC::RunConfigureDialog() {
  SDKDriverLockC lock(&m_d);
  SDKDebugPrintUnknown("Driver needs to be configured - preparing to display configure dialog.");
  HWND parent = FindConfigureParent();
  // Someone is there to answer: the configure dialog, after which the start
  // looks again at the settings it wrote.
  if (SDKGetDialogSystem() && !SDKPromptAnswersWithoutBox()) {
    m_d.ConfigureDialog(parent);
    return;
  }
  // Without a configure dialog the operator is told through the prompt,
  // which an unattended host answers at once, and the start fails as an
  // unconfigured driver.
  char text[400], caption[128];
  SDKLocalize("The scanner driver is not configured. Choose the scanner and its connection, then start again.", text,
              sizeof text);
  SDKLocalize("Configure Scanner", caption, sizeof caption);
  SDKPrompt(parent, text, caption, SDK_PROMPT_OK | SDK_PROMPT_ICONWARNING);
  SDKThrow(PIX_ERR_NOTCONFIGURED);
}

}  // namespace

void SDKDriverBaseC::SDKCatalogHostDeleter::operator()(SDKCatalogHostC* host) const { delete host; }

SDKCatalogHostC& SDKDriverBaseC::CatalogHost() {
  if (!m_pCatalogHost) {
    SDKDriverCatalogHostC::Install();
    m_pCatalogHost.reset(new SDKDriverCatalogHostC(*this));
  }
  return *m_pCatalogHost;
}

void SDKDriverBaseC::NewDriver() {
  SDKDebugPrintUnknown("NewDriver\n");
  SDKDriverLockC lock(this);
  char locFile[MAX_PATH + 8];
  std::snprintf(locFile, sizeof locFile, "%s.loc", m_szModuleName);
  PixLocSetFile(locFile);
  CatalogHost();
  SDKNewDriverTags(m_Tags);
  if (SDKTagBaseC* wia = FindTagByNameNE("WiaHandle")) m_pWiaHandleTag = wia;
  SDKDebugPrintUnknown("Done w/NewDriver\n");
  m_bStarted = false;
}

void SDKDriverBaseC::StartDriver() {
  SDKDebugPrintUnknown("StartDriver\n");
  // The first stack request is never held back by an earlier no-page.
  m_dwLastNopage = GetTickCount() - 3600000u;
  CatalogHost();

  StartHostC host(*this);
  const SDKStartResultC found = SDKRunStartSequence(host);

  if (SDKTagBaseC* id = FindTagByNameNE("ScannerID")) id->SetAscii(found.modelText.c_str());
  SetTimeout(static_cast<uint32_t>(SDKDefaultValuesC(GetDefaultTagTable(), 150).GetLong(kKeyWorkTimeout, 25000)));
  BuildCapabilities();

  // The tags the framework consults are looked up once every tag has its
  // number, before any is initialised or given its default.
  SDKNumberStartTags(m_Tags);
  CacheStartTags();
  SDKInitializeStartTags(m_Tags);

  SDKChoicePtrC windows;
  if (m_pWindowTag) m_pWindowTag->GetChoice(windows);
  m_bMultiWindow = windows && windows->GetCount() >= 2;

  // A model that asks for software thresholding gets THR.DLL's fastest
  // thresholder; without it the model scans without software thresholding.
  if (m_Caps.softwareThresholding && !m_Thresholder.IsLoaded()) SDKLoadThresholder(m_Thresholder, m_ThresholderLib);
  m_bStarted = true;
}

void SDKDriverBaseC::EndDriver() {
  SDKDebugPrintUnknown("EndDriver\n");
  if (m_bDevInitialized) {
    ScanAheadClearInternal();
    // A scan thread left inside a command still runs in the device and its
    // library: both stay rather than be pulled from under that thread.
    if (WaitScanThreadEnd(0))
      Uninitialize();
    else
      SDKDebugPrintUnknown("EndDriver: scan thread still running; the device stays open\n");
  }
  // A scan or filter thread left behind may still threshold through the
  // library: it stays loaded rather than be pulled from under that thread.
  if (WaitScanThreadEnd(0))
    SDKUnloadThresholder(m_Thresholder, m_ThresholderLib);
  else
    SDKDebugPrintUnknown("EndDriver: scan thread still running; THR.DLL stays loaded\n");
}

// The tags the framework consults, in the order it looks them up; a missing
// required one raises -4502.
void SDKDriverBaseC::CacheStartTags() {
  auto required = [this](const char* name) { return FindTagByName(name); };
  auto optional = [this](const char* name) { return FindTagByNameNE(name); };
  m_pWindowTag = required("Window");
  m_Start.subWindow = required("SubWindow");
  m_Start.windowCountFront = optional("WindowCountFront");
  m_Start.windowCountBack = optional("WindowCountBack");
  m_Start.scanType = FindTagNE(TAG_SCANTYPE);
  m_Start.scanOrientation = FindTagNE(TAG_SCANORIENTATION);
  m_Start.dataOrientation = FindTagNE(TAG_DATAORIENTATION);
  m_Start.previewSpeed = optional("PreviewSpeed");
  m_Start.samplesPerPixel = FindTag(TAG_SAMPLESPERPIXEL);
  m_Start.bitsPerSample = FindTag(TAG_BITSPERSAMPLE);
  m_Start.mode = required("Mode");
  m_Start.compression = FindTag(TAG_COMPRESSION);
  m_Start.photometric = FindTag(TAG_PHOTOMETRICINTERPRETATION);
  m_Start.modeLimit = FindTagNE(TAG_MODELIMIT);
  m_Start.nopageTimeout = FindTagNE(TAG_NOPAGE_TIMEOUT);
  m_Start.detectJobSep = FindTagNE(TAG_DETECTJOBSEP);
  m_Start.xResolution = FindTag(TAG_XRESOLUTION);
  m_Start.yResolution = FindTag(TAG_YRESOLUTION);
  m_Start.units = required("Units");
  m_Start.pageSize = FindTag(TAG_PAGESIZE);
  for (const char* name : {"XPosition", "YPosition", "ImageWidth", "ImageLength", "XPositionInch", "YPositionInch",
                           "ImageWidthInch", "ImageLengthInch", "BrightnessManual", "ContrastManual"})
    required(name);
  m_Start.brightness = FindTag(TAG_BRIGHTNESS);
  m_Start.contrast = FindTag(TAG_CONTRAST);
}
