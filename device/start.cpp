// New, start and end of a driver object: the process's load count, the
// instance mutexes, the unit check, the page memory, the transfer size and
// the device report to the panel program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/cscanner.h"
#include "device/driverlog.h"
#include "device/hostrecord.h"
#include "device/outsidelibs.h"
#include "device/servicewnd.h"
#include "isis/sdkprompt.h"
#include "platform/isisrt.h"
#include "platform/processors.h"
#include "scsi/sdkblocks.h"
#include "tags/featuretable.h"

namespace {

constexpr size_t kPageAreaSize = 67108864;  // 64 MiB
constexpr uint32_t kStiTransfer = 65503;
constexpr uint32_t kStiLargeTransfer = 0xFFFE0;
constexpr int32_t kLayerAspi = 16;
constexpr int32_t kLayerSti = 32;

// Process-wide life of the driver objects: the load count, and the instance
// mutexes that an object which claimed them left behind when it ended
// before the others; they go with the last object.
std::mutex g_lifeLock;
int g_nLoadCount = 0;
std::vector<HANDLE> g_keptClaim;

void CloseKeptClaim() {
  for (HANDLE h : g_keptClaim) CloseHandle(h);
  g_keptClaim.clear();
}

// Whether an INQUIRY answer holds the expected bytes (hexadecimal text) at
// every position the mask marks with '1', within the compared length.
bool InquiryMatches(const uint8_t* inquiry, size_t size, const char* expected, const char* mask, int32_t length) {
  const std::string want = expected ? expected : "";
  const std::string bits = mask ? mask : "";
  for (size_t p = 0; p < size && static_cast<int64_t>(p) < length && p < bits.size(); ++p) {
    if (bits[p] != '1') continue;
    if (want.size() < 2 * p + 2) return false;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", inquiry[p]);
    if (want[2 * p] != hex[0] || want[2 * p + 1] != hex[1]) return false;
  }
  return true;
}

// The Still Image device's internal name as the ANSI code page writes it.
std::string ToAnsi(const wchar_t* wide) {
  char text[129] = {};
  if (wide) WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text - 1, nullptr, nullptr);
  return text;
}

}  // namespace

void CAutoHandle::Attach(void* handle) {
  Close();
  m_h = handle;
}

void CAutoHandle::Close() {
  if (m_h) CloseHandle(static_cast<HANDLE>(m_h));
  m_h = nullptr;
}

void* CAutoHandle::Detach() {
  void* h = m_h;
  m_h = nullptr;
  return h;
}

void CScannerDriver::ResetMembers() {
  m_bDriverLoaded = false;
  m_bEndDriver = false;
  m_Panel.Reset();
  m_PrescanStatus = 0;
  m_bInPrescan = false;
  m_Dialogs.Clear();
  m_dwMaxTransferLength = 16384;
  m_Sizes = {};
  m_bFront2 = true;
  m_Sheet.currentFront = false;
  m_Side.Reset();
  m_Sheet.BeginSession({});
  m_Cycle.Reset();
  m_nAppScanType = 0;
  m_nReadMode = 0;
  m_Sheet.mode = vz::BlankSkipReadMode::Direct;
  m_bBlankSkipSheet = m_bSpreadSheet = m_bDetectPageSizeRead = false;
  m_Sheet.frontExists = m_Sheet.backExists = m_bReadAhead = m_bReadAheadEnd = m_Sheet.detectWidthData = false;
  m_nMarginXLength = m_nMarginYLength = 0;
  m_bSizeByDeskew = false;
  m_BatchSep.Clear();
  m_nLastDither = 1;
  m_bTextEnhanced = false;
  m_bExtInquiryColorEmphasis = m_bExtInquiryColorSmoothing = false;
  m_szPermsModel[0] = '\0';
  m_bSettingsOnly = m_bInSetDefault = m_bInRestoreValue = false;
  m_bSkipScanBatchFunc = false;
  m_nStartUnitError = 0;
}

void CScannerDriver::NewDriver() {
  {
    std::lock_guard lock(g_lifeLock);
    ++g_nLoadCount;
    m_bNewDriverCounted = true;
  }
  try {
    // Host recognition is deferred from the library's load to here, out of
    // the loader lock.
    vz::RecogniseHostOnce();
    m_dwDialogFlags = 0;
    LogText("NewDriver");
    SDKBaseClassC::NewDriver();

    ResetMembers();
    m_bScanCancel = false;
    ClearPanelStop();
    m_Cycle.SetNoPageTimer(static_cast<uint32_t>(ReadIniInt("NoPageTimer", 3000)));
    m_bSkipBlankSkip = ReadIniInt("SkipBlankSkip", 0) != 0;
    m_bBackup = ReadIniInt("Backup", 0) != 0;
    m_nDeskewMode = ReadIniInt("DeskewMode", 6);
    m_nDetectWidthThreshold = ReadIniInt("DetectWidthThreshold", 32);
    m_nBlankSkipThreshold = ReadIniInt("BlankSkipThreshold", 128);
    m_nDeskewThreshold = ReadIniInt("DeskewThreshold", 50);
    m_nPatchcodeThreshold = ReadIniInt("PatchcodeThreshold", 128);
    m_nAutoWidth = ReadIniInt("AutoWidth", 257) * 12000 / 254;
    m_nAutoLength = ReadIniInt("AutoLength", 454) * 12000 / 254;

    {
      std::lock_guard lock(g_lifeLock);
      vz::LoadOutsideLibraries(ReadIniInt("LoadLibraryErrorMessage", 1) != 0);
    }
    SetGetScsiMaxTransferSize(
        vz::OutsideFn<vz::GetScsiMaxTransferSizeEntry>(vz::OutsideLib::VtqMisc, "GetScsiMaxTransferSize"));

    if (auto reg = vz::OutsideFn<vz::panel::RegisterDriverFn>(vz::OutsideLib::PanelLink, "RegisterDriver"))
      m_Panel.Bind(static_cast<uint32_t>(reg()));
    if (auto attach = vz::OutsideFn<vz::panel::HandleFn>(vz::OutsideLib::PanelLink, "AttachPanel"))
      if (FindWindowA("KorvanPanel", nullptr)) attach(static_cast<int32_t>(m_Panel.Handle()));

    m_dwMaxTransferLength = 16384;
    m_PrescanStatus = 0;
    m_bInPrescan = false;
    m_bTwainButton = ReadIniInt("TwainButton", 0) != 0;
    m_bTwainBatchSep = ReadIniInt("TwainBatchSep", 1) != 0;
    m_bFront2 = true;
    m_Dialogs.StartAgain();
    m_Sheet.mode = vz::BlankSkipReadMode::Direct;
    m_bCustomFilterOn = m_bPostFilterOn = false;

    CheckScannerModel();

    // A language the driver has no texts for: the localisation library
    // shows English.
    uint32_t language = PixLocGetLanguage();
    if (!IsLanguageSupported(language)) {
      language = 1033;
      PixLocSetLanguage(static_cast<uint16_t>(language));
    }
    m_dwLanguage = language;
    GetHelpFileName(m_szHelpPath, sizeof m_szHelpPath);

    FreeBrightnessContrastData();
    m_bTextEnhanced = false;

    if (auto send = vz::OutsideFn<vz::panel::SendMeToPanelFn>(vz::OutsideLib::PanelLink, "SendMeToPanel"))
      send(static_cast<int32_t>(m_Panel.Handle()), vz::HostExePath().c_str());
    LogText("NewDriver return");
  } catch (...) {
    // A failed start of the object leaves the count as it was.
    std::lock_guard lock(g_lifeLock);
    if (m_bNewDriverCounted) {
      m_bNewDriverCounted = false;
      if (--g_nLoadCount == 0) {
        CloseKeptClaim();
        vz::UnloadOutsideLibraries();
        SetGetScsiMaxTransferSize(nullptr);
      }
    }
    throw;
  }
}

void CScannerDriver::StartDriver() {
  if (GetDriverLogLevel() != 0 && ReadIniInt("WriteLogWarn", 0) != 0) {
    char module[MAX_PATH] = {};
    GetDriverModuleName(module, sizeof module);
    if (SDKPrompt(GetActiveWindow(), "Are you sure writing log file?", module,
                  SDK_PROMPT_YESNO | SDK_PROMPT_ICONQUESTION) == SDK_ANSWER_NO)
      SetDriverLogLevel(0);
  }

  m_hDriverMutex.Attach(CreateMutexA(nullptr, FALSE, "VZ5280Cdriver_mutex"));
  NotifyLockSTIByDriver();

  LogText("StartDriver");
  LogText("SDKBaseClassC::StartDriver start");
  try {
    SDKBaseClassC::StartDriver();
  } catch (const SDKErrorC& e) {
    LogPrintf("StartDriver throw %d", e.code);
    throw;
  }
  LogText("SDKBaseClassC::StartDriver finish");

  CreateInstanceMutexes();
  // The device is set up before the service window starts: the panel's
  // requests through the window reach a device ready for them.
  InitializeStiDevice();
  CMsgWndStartGuard serviceWindow(this);
  CheckScannerModel();
  m_bDriverLoaded = true;
  TestUnitReady();
  InitializeBuffers();
  SetMaxTransferLength();
  ApplyStartSettings();
  SendTargetInfoToPanel();
  CatalogHost().SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  InitializeBlankSkip();
  if (const uint32_t autoLength = ReadAutoLength()) m_nAutoLength = static_cast<int32_t>(autoLength);
  m_bCustomFilterOn = false;
  LogText("StartDriver return");
}

bool CScannerDriver::AcceptDevice(const char* identification) {
  // Over ASPI the INQUIRY answer has been compared already. A Still Image
  // device is chosen by its description, which does not tell the models
  // apart: the scanner itself is asked, so that one scanner is listed and
  // started as the one model it is.
  if (IsSimulated() || IsAspiConnection()) return true;
  uint8_t inquiry[vz::kInquiryDataSize] = {};
  try {
    ExecInquiry(inquiry);
  } catch (const SDKErrorC& e) {
    // A scanner that cannot answer is taken as the settings name it.
    LogThrow("AcceptDevice", e.code);
    return true;
  }
  return InquiryMatches(inquiry, sizeof inquiry, identification, FindDefaultText(FeatureKey::InquiryMask, ""),
                        FindDefaultLong(FeatureKey::InquiryLength, 36));
}

void CScannerDriver::CreateInstanceMutexes() {
  if (!m_hProductMutex.IsEmpty() || !m_hDeviceMutex.IsEmpty()) {
    LogThrow("CreateInstanceMutexes", PIX_ERR_DRIVERBUSY);
    SDKThrow(PIX_ERR_DRIVERBUSY);
  }
  {
    std::lock_guard lock(g_lifeLock);
    if (g_nLoadCount != 1) return;
  }
  if (vz::SuIsMultiStartChecked() == 0) return;

  char section[MAX_PATH + 160] = {};
  GetDefaultSectionName(section, sizeof section);
  const std::string product = std::string("VTQ_MUTEX_") + section;
  std::string device;
  if (IsSimulated())
    device = product + "_None";
  else if (!IsAspiConnection())
    device = product + "_STI";
  else
    device = product + "_" + std::to_string(GetAddress().target);

  auto claim = [this](const std::string& name, CAutoHandle& holder) {
    if (HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str())) {
      CloseHandle(other);
      LogPrintf("PIX_ERR_DRIVERBUSY: mutex %s", name.c_str());
      return false;
    }
    holder.Attach(CreateMutexA(nullptr, FALSE, name.c_str()));
    return true;
  };
  if (!claim(product, m_hProductMutex)) SDKThrow(PIX_ERR_DRIVERBUSY);
  if (!claim(device, m_hDeviceMutex)) {
    m_hProductMutex.Close();
    SDKThrow(PIX_ERR_DRIVERBUSY);
  }
}

void CScannerDriver::TestUnitReady() {
  // A scanner just powered on answers with a reset for a while; one that
  // keeps answering so ends the start with that error instead of holding
  // the application's thread.
  for (int attempt = 1;; ++attempt) {
    LogText("TestUnitReady");
    try {
      TestUnitReadyCB cdb;
      ExecCommand(cdb);
      m_nStartUnitError = 0;
      return;
    } catch (const SDKErrorC& e) {
      if (e.code == PIX_ERR_POWERONRESET) {
        if (attempt >= kPowerOnRetries) {
          LogThrow("TestUnitReady", e.code);
          throw;
        }
        Sleep(kPowerOnRetryMs);
        continue;
      }
      // Any other fault (cover open, jam) is the first scan's answer.
      LogPrintf("TestUnitReady failed with %d; kept for the first scan", e.code);
      m_nStartUnitError = e.code;
      return;
    }
  }
}

void CScannerDriver::InitializeBuffers() {
  auto fail = [this](const char* where) {
    if (auto status = vz::OutsideFn<vz::panel::SendDriverStatusFn>(vz::OutsideLib::PanelLink, "SendDriverStatus"))
      status(static_cast<int32_t>(m_Panel.Handle()), 0, 0);
    ExecAbortCommand(true);
    LogThrow(where, PIX_ERR_MEMORY);
    SDKThrow(PIX_ERR_MEMORY);
  };
  TakeBackPageAreas();
  if (!m_Sheet.page.Allocate(kPageAreaSize)) fail("InitializeBuffers.1");
  if (!m_Sheet.wholeSheet.Allocate(kPageAreaSize)) fail("InitializeBuffers.2");
  LendPageAreas();
  // On one processor the page faults are taken where they fall.
  if (const unsigned processors = ProcessorsOfProcess(); processors > 1) m_Sheet.prefaultWorkers.Start(processors);
}

namespace {

// A lent area's memory is committed virtual memory (CVirtualBuffer): an area
// lost to a kept READ gives it back the same way.
std::shared_ptr<ReadArea> LentArea(const CVirtualBuffer& buffer) {
  return std::make_shared<ReadArea>(buffer.Span(), [](uint8_t* p) { VirtualFree(p, 0, MEM_RELEASE); });
}

}  // namespace

void CScannerDriver::LendPageAreas() {
  const auto lend = [this](CVirtualBuffer& buffer, std::shared_ptr<ReadArea>& lent) {
    if (buffer.IsEmpty() || (lent && lent->Memory().data() == buffer.GetData())) return;
    lent = LentArea(buffer);
    LendReadArea(lent);
  };
  // The page buffer and its spare take turns: their lent areas follow them.
  const auto over = [](const std::shared_ptr<ReadArea>& lent, const CVirtualBuffer& buffer) {
    return lent && !buffer.IsEmpty() && lent->Memory().data() == buffer.GetData();
  };
  if (over(m_pageArea, m_Sheet.pageSpare) || over(m_pageSpareArea, m_Sheet.page))
    std::swap(m_pageArea, m_pageSpareArea);
  lend(m_Sheet.page, m_pageArea);
  lend(m_Sheet.pageSpare, m_pageSpareArea);
  lend(m_Sheet.wholeSheet, m_wholeSheetArea);
  lend(m_Sheet.detectWidth, m_detectWidthArea);
}

void CScannerDriver::TakeBackPageAreas() {
  const auto takeBack = [this](CVirtualBuffer& buffer, std::shared_ptr<ReadArea>& lent) {
    if (!lent) return;
    WithdrawReadArea(lent.get());
    // A READ the device kept may still write into the buffer: it is left to
    // that READ, whose area frees it once the device gives the READ back.
    if (lent->Lost()) buffer.Abandon();
    lent.reset();
  };
  // The pieces still out keep their bytes before the buffers may change.
  m_Sheet.ReleaseStreams();
  takeBack(m_Sheet.page, m_pageArea);
  takeBack(m_Sheet.pageSpare, m_pageSpareArea);
  takeBack(m_Sheet.wholeSheet, m_wholeSheetArea);
  takeBack(m_Sheet.detectWidth, m_detectWidthArea);
}

void CScannerDriver::RenewLostPageAreas() {
  const auto lost = [](const std::shared_ptr<ReadArea>& lent) { return lent && lent->Lost(); };
  if (!lost(m_pageArea) && !lost(m_pageSpareArea) && !lost(m_wholeSheetArea) && !lost(m_detectWidthArea)) return;
  LogText("page memory left to a READ the device kept; fresh memory taken");
  const bool page = !m_Sheet.page.IsEmpty(), whole = !m_Sheet.wholeSheet.IsEmpty();
  TakeBackPageAreas();
  // Nothing read into memory left behind is served any more.
  if (page && m_Sheet.page.IsEmpty()) {
    m_Sheet.reader.reset();
    m_Sheet.sheetRead = false;
    m_Sheet.page.Allocate(kPageAreaSize);
  }
  if (whole && m_Sheet.wholeSheet.IsEmpty()) {
    m_Sheet.held = {};
    m_Sheet.wholeSheet.Allocate(kPageAreaSize);
  }
  // The width read allocates its memory again.
  if (m_Sheet.detectWidth.IsEmpty()) m_Sheet.detectWidthData = false;
  LendPageAreas();
}

void CScannerDriver::SetMaxTransferLength() {
  if (IsSimulated()) {
    m_dwMaxTransferLength = kStiTransfer;
  } else if (!IsAspiConnection()) {
    SDKStiC* sti = GetStiDevice();
    m_dwMaxTransferLength = sti && sti->IsUsbDevice() ? kStiLargeTransfer : kStiTransfer;
  } else {
    m_dwMaxTransferLength = GetScsiTransferSize(GetAdapter());
  }
  LogPrintf("m_dwMaxTransferLength = %d", static_cast<int>(m_dwMaxTransferLength));
}

void CScannerDriver::ApplyStartSettings() {
  // Scanner facts the settings below depend on; a scanner that cannot
  // answer keeps the earlier values (the front-to-back distance its
  // default).
  GetOffsetSize();
  try {
    GetExtendedInquiry();
  } catch (const SDKErrorC& e) {
    LogThrow("GetExtendedInquiry", e.code);
  }
  const uint8_t caps = m_ExtendedInquiry[28];
  m_bExtInquiryColorEmphasis = IsModel150Or151() && (caps & 0x20) != 0;
  m_bExtInquiryColorSmoothing = IsModel150Or151() && (caps & 0x10) != 0;
  ReapplyDependentTags();
  CatalogHost().GetPageSize();
  SetInternalMargin();
  SaveCurrentSetting(1);
  // The saved preference sets are listed, and selecting one loads it.
  m_TagMembers.m_UserPreference.InitPreferences();
}

void CScannerDriver::SendTargetInfoToPanel() {
  using namespace vz::panel;
  LogText("SendTargetInfoToPanel");
  const auto handle = static_cast<int32_t>(m_Panel.Handle());
  auto simulation = vz::OutsideFn<SetSimulationModeFn>(vz::OutsideLib::PanelLink, "SetSimulationMode");
  auto scsiId = vz::OutsideFn<SendScsiIdToPanelFn>(vz::OutsideLib::PanelLink, "SendScsiIdToPanel");
  auto iface = vz::OutsideFn<SendInterfaceToPanelFn>(vz::OutsideLib::PanelLink, "SendInterfaceToPanel");

  if (IsSimulated()) {
    if (simulation) simulation(handle, 1);
    if (scsiId) scsiId(handle, -1, -1);
    if (iface) iface(handle, kLayerAspi, 1, m_szPermsModel, "", m_dwMaxTransferLength);
    return;
  }
  LogText("SetSimulationMode(FALSE)");
  if (simulation) simulation(handle, 0);
  const ScsiAddress address = GetAddress();
  LogPrintf("SendScsiIdToPanel(%d, %d)", address.adapter, address.target);
  if (scsiId) scsiId(handle, address.adapter, address.target);

  char name[64] = {};
  try {
    uint8_t inquiry[vz::kInquiryDataSize] = {};
    ExecInquiry(inquiry);
    char vendor[9] = {}, product[17] = {};
    std::memcpy(vendor, inquiry + 8, 8);
    std::memcpy(product, inquiry + 16, 16);
    TrimRight(vendor);
    TrimRight(product);
    std::snprintf(name, sizeof name, "%s %s", vendor, product);
  } catch (const SDKErrorC&) {
    name[0] = '\0';
  }

  SDKStiC* sti = GetStiDevice();
  if (IsAspiConnection() || !sti || sti->GetDeviceCount() == 0) {
    LogPrintf("SendInterfaceToPanel(%s)", name);
    if (iface) iface(handle, kLayerAspi, 1, name, "", m_dwMaxTransferLength);
    return;
  }
  const std::wstring open = sti->GetOpenName();
  for (int i = 0; i < sti->GetDeviceCount(); ++i) {
    const wchar_t* internal = sti->GetDeviceName(i);
    if (!internal || _wcsicmp(internal, open.c_str()) != 0) continue;
    const std::string ansi = ToAnsi(internal);
    const SDKStiDeviceEntry* info = sti->GetDeviceInfo(i);
    const char* display = info ? info->szDescription : "";
    LogPrintf("SendInterfaceToPanel(%s, %s)", display, ansi.c_str());
    if (iface) iface(handle, kLayerSti, sti->IsUsbDevice() ? 2 : 1, display, ansi.c_str(), m_dwMaxTransferLength);
  }
}

bool CScannerDriver::StopScanThreadForEnd() {
  if (WaitScanThreadEnd(0)) return true;
  SetScanCancel();
  if (WaitScanThreadEnd(m_dwScanEndTimeout)) return true;
  // The thread has had its bound: the later waits of this end only look,
  // so that the application is not held once more for each of them.
  m_dwScanEndTimeout = 0;
  return false;
}

void CScannerDriver::ReleaseOwnResources(bool scanThreadEnded) {
  // Nothing may reach this object through the service window any more.
  LogText("g_msgwnd.End()");
  g_msgwnd.EndFor(this);
  LogText("g_msgwnd.End() finish");
  // Memory a stuck scan thread may still write into is kept, not freed.
  TakeBackPageAreas();
  if (scanThreadEnded) {
    StopFilterThreads();
    StopDuplexFilterThreads();
  }
  m_Sheet.ReleaseAreas(!scanThreadEnded);
  if (!scanThreadEnded) {
    LogText("EndDriver: scan thread still running; page memory kept");
    // The scanner is let go for other drivers; the device object and its
    // library stay, since the thread is still inside them, but the thread
    // sends nothing more: its commands would land in another driver's pages.
    if (SDKStiC* sti = GetStiDevice()) sti->LetGo();
  }
  FreeBrightnessContrastData();
  if (m_Panel.Handle()) {
    if (GetPanelStatus() != 3)
      if (auto status = vz::OutsideFn<vz::panel::SendDriverStatusFn>(vz::OutsideLib::PanelLink, "SendDriverStatus"))
        status(static_cast<int32_t>(m_Panel.Handle()), 0, 0);
    if (auto detach = vz::OutsideFn<vz::panel::HandleFn>(vz::OutsideLib::PanelLink, "DetachPanel"))
      detach(static_cast<int32_t>(m_Panel.Handle()));
    if (auto unregister = vz::OutsideFn<vz::panel::HandleFn>(vz::OutsideLib::PanelLink, "UnregisterDriver"))
      unregister(static_cast<int32_t>(m_Panel.Handle()));
    m_Panel.Unbind();
  }
}

void CScannerDriver::EndDriver() {
  bool last = false;
  {
    std::lock_guard lock(g_lifeLock);
    if (m_bNewDriverCounted) {
      m_bNewDriverCounted = false;
      last = --g_nLoadCount == 0;
    } else {
      last = g_nLoadCount == 0;
    }
  }
  m_bEndDriver = true;
  m_bDriverLoaded = false;
  AbandonCommands();  // a command the scanner keeps does not hold the end

  if (!last) {
    LogText("Skip processes at EndDriver because nLoadCount != 0");
    ReleaseOwnResources(StopScanThreadForEnd());
    m_hDriverMutex.Close();
    // The claim stays with the process until its last driver object ends.
    {
      std::lock_guard lock(g_lifeLock);
      if (!m_hProductMutex.IsEmpty()) g_keptClaim.push_back(static_cast<HANDLE>(m_hProductMutex.Detach()));
      if (!m_hDeviceMutex.IsEmpty()) g_keptClaim.push_back(static_cast<HANDLE>(m_hDeviceMutex.Detach()));
    }
    SDKBaseClassC::EndDriver();
    LogText("EndDriver finish");
    return;
  }

  LogText("EndDriver");
  // A running scan ends before what its thread uses goes away.
  WaitForApplicationToGetData();
  // The sheet is unloaded once the scan thread is gone: a thread still
  // inside a command holds the device, and the unload would wait for it
  // without bound.
  const bool scanThreadEnded = StopScanThreadForEnd();
  if (scanThreadEnded)
    ExecAbortCommand(true);
  else
    LogText("EndDriver: scan thread still inside a command; sheet not unloaded");
  // Open driver dialogs are cancelled, newest first.
  const auto dialogs = m_Dialogs.Slots();
  for (auto e = dialogs.rbegin(); e != dialogs.rend(); ++e) {
    HWND wnd = static_cast<HWND>(e->window);
    if (wnd && IsWindow(wnd)) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutA(wnd, WM_COMMAND, IDCANCEL, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
  }
  // A help window the driver opened goes with it.
  WinHelpA(nullptr, m_szHelpPath, HELP_QUIT, 0);
  ReleaseOwnResources(scanThreadEnded);
  m_hDriverMutex.Close();
  m_hProductMutex.Close();
  m_hDeviceMutex.Close();
  {
    std::lock_guard lock(g_lifeLock);
    CloseKeptClaim();
  }
  SDKBaseClassC::EndDriver();
  NotifyUnlockSTIByDriver();
  {
    std::lock_guard lock(g_lifeLock);
    if (g_nLoadCount == 0) {
      SetGetScsiMaxTransferSize(nullptr);
      vz::UnloadOutsideLibraries();
    }
  }
  LogText("EndDriver finish");
}
