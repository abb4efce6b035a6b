// The panel's road to the scanner: the ASPI bridge while no driver holds the
// scanner, the driver's service window while one does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "deskpanel/panelapp.h"
#include "device/serviceproxy.h"
#include "isis/aspi.h"
#include "isis/sdkprompt.h"
#include "isis/stibridge.h"

namespace vz::panel {
namespace {

using DeviceInfo = ASPI32DEVICEINFO;

// The entry points are filled in by AspiInitialize and cleared by AspiFreeLibrary; a null pointer
// tells the other functions that the bridge is not loaded.
struct Bridge {
  HMODULE module = nullptr;
  DWORD (*GetSupportInfo)() = nullptr;
  DWORD (*SendCommand)(void*) = nullptr;
  int32_t (*Start)(MODELNAMEPROC) = nullptr;
  int32_t (*End)() = nullptr;
  int32_t (*GetDeviceInfo)(DeviceInfo*) = nullptr;
  void (*SwitchTarget)(const DeviceInfo*) = nullptr;
  bool started = false;
  std::mutex lock;  // start and end
};
Bridge g_bridge;
// Limits both the wait for the driver's answer and the wait for the bridge; AspiInitialize
// replaces it with the INI setting.
uint32_t g_timeoutMillis = 60000;
// -1 means not looked up yet; the first read of 256 bytes or more fetches the setting, which then
// holds for the process.
int g_clearReadBuffer = -1;

// The transfer buffer: grown, never shrunk; the old one stays until a larger
// one has been had.
std::vector<uint8_t> g_transfer;

const char* GetModelName(int32_t, int32_t index) { return BridgeModelName(index); }

// A request the driver's service window carries. The block and the data live
// here, not on the caller's stack: a driver that answers only after the send
// gave up may still write them, so an abandoned slot is never reused or freed.
struct ProxySlot {
  ScsiProxyRequest request{};
  uint8_t cdb[kProxyMaxCdb] = {};
  std::vector<uint8_t> data;
};
// Reused from one request to the next until a send gives up; the request after that makes a new
// one.
std::unique_ptr<ProxySlot> g_slot;
int g_abandonedSlots = 0;
// Bounds the memory lost to abandoned slots: once 8 are gone, requests through the driver fail at
// once with SS_ERR.
constexpr int kMaxAbandonedSlots = 8;
// Tells a refusal apart from other SS_ERR results, for ShowScannerError.
bool g_refusedByDriver = false;

// Sends one request to the driver's window and blocks until it answers or the timeout ends. The
// driver gets addresses inside this process, so the process id goes along with them. Results are
// copied to the caller only after an answer has come.
uint8_t ExecThroughDriver(HWND service, const PanelCommand& c, uint8_t* data, uint8_t* sense) {
  if (g_abandonedSlots >= kMaxAbandonedSlots) return SS_ERR;
  if (!g_slot) g_slot = std::make_unique<ProxySlot>();
  ProxySlot& s = *g_slot;
  s.request = {};
  // cdbLength has to fit kProxyMaxCdb, the size of the slot's array.
  std::memcpy(s.cdb, c.cdb.data(), c.cdbLength);
  // Zero-filled, so bytes the driver does not write cannot show data from the previous request.
  s.data.assign(c.length, 0);
  if (c.dir == DataDir::Out && c.length && data) std::memcpy(s.data.data(), data, c.length);
  s.request.size = sizeof s.request;
  s.request.direction = c.dir == DataDir::In ? kProxyDataIn : c.dir == DataDir::Out ? kProxyDataOut : 0;
  s.request.cdbLength = c.cdbLength;
  s.request.cdbAddress = reinterpret_cast<uintptr_t>(s.cdb);
  s.request.dataLength = c.length;
  s.request.dataAddress = c.length ? reinterpret_cast<uintptr_t>(s.data.data()) : 0;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(service, WM_EXEC_SCSICOMMAND, GetCurrentProcessId(), reinterpret_cast<LPARAM>(&s.request),
                           SMTO_NORMAL | SMTO_ABORTIFHUNG, g_timeoutMillis, &answer)) {
    g_slot.release();  // the driver may still write into it
    ++g_abandonedSlots;
    return SS_ABORTED;
  }
  if (answer == 0) {
    g_refusedByDriver = true;
    return SS_ERR;
  }
  // A failed request still hands over its data along with the sense bytes, so a read that ended
  // early is not lost to the caller.
  if (s.request.status != 0) {
    std::memcpy(sense, s.request.sense, kProxySenseBytes);
    if (c.dir == DataDir::In && data) std::memcpy(data, s.data.data(), c.length);
    return SS_ERR;
  }
  if (c.dir == DataDir::In && c.length && data) std::memcpy(data, s.data.data(), c.length);
  return SS_COMP;
}

// Runs one request through the bridge DLL and waits for its event if it is still pending. The data
// passes through a heap copy, so the bridge never holds the caller's pointer.
uint8_t ExecThroughBridge(const PanelCommand& c, uint8_t* data, uint8_t haId, uint8_t target, uint8_t* sense) {
  if (!g_bridge.SendCommand) return SS_ERR;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) return SS_ERR;
  // The block lives on the heap: a request the bridge has not finished in
  // time is left to it, with its block and data.
  auto srb = std::make_unique<SRB_ExecSCSICmd>();
  std::vector<uint8_t> buffer(c.length);
  if (c.dir == DataDir::Out && c.length && data) std::memcpy(buffer.data(), data, c.length);
  srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb->SRB_HaId = haId;
  srb->SRB_Target = target;
  srb->SRB_Flags = uint8_t((c.dir == DataDir::In    ? SRB_DIR_IN
                            : c.dir == DataDir::Out ? SRB_DIR_OUT
                                                    : 0) |
                           SRB_EVENT_NOTIFY);
  srb->SRB_BufLen = c.length;
  srb->SRB_BufPointer = c.length ? buffer.data() : nullptr;
  // Has to match the 14 bytes copied out of SenseArea below.
  srb->SRB_SenseLen = 14;
  srb->SRB_CDBLen = c.cdbLength;
  srb->SRB_PostProc = event;
  std::memcpy(srb->CDBByte, c.cdb.data(), c.cdbLength);
  const DWORD sent = g_bridge.SendCommand(srb.get());
  // The wait is skipped when the request has already finished; only a wait that does not end in
  // the event counts as a timeout.
  if (sent == SS_PENDING && SrbStillPending(*srb) && WaitForSingleObject(event, g_timeoutMillis) != WAIT_OBJECT_0) {
    srb.release();
    // Moving a vector keeps its storage in place, so SRB_BufPointer stays valid. The event is not
    // closed on this path either, because the bridge may still signal it.
    new std::vector<uint8_t>(std::move(buffer));  // left to the bridge with the block
    return SS_ABORTED;
  }
  CloseHandle(event);
  std::memcpy(sense, srb->SenseArea, 14);
  // Copied whatever the status is; the caller judges the data by the returned status.
  if (c.dir == DataDir::In && c.length && data) std::memcpy(data, buffer.data(), c.length);
  return srb->SRB_Status;
}

}  // namespace

// Swapping with an empty vector gives the memory back, which clear() would not do.
void FreeTransferBuffer() { std::vector<uint8_t>().swap(g_transfer); }

// Resets the scanner list, reads the timeout and loads the bridge with its six entry points. It
// does not start the bridge; AspiStart does that. In simulation it succeeds without the DLL, so
// the pointers stay null.
bool AspiInitialize(DWORD& error) {
  Trace("AspiInitialize...");
  App().scannerCount = 0;
  App().currentScanner = -1;
  const std::string section = DriverSection();
  g_timeoutMillis = section.empty() ? 60000 : GetPrivateProfileIntA(section.c_str(), "TimeOut", 60000, "SETSCAN.INI");
  // A setting of 0 or more than ten minutes falls back to one minute.
  if (g_timeoutMillis == 0 || g_timeoutMillis > 600000) g_timeoutMillis = 60000;
  if (g_transfer.empty()) g_transfer.resize(0x4000);
  if (App().simulation) return true;
  if (!g_bridge.module) g_bridge.module = LoadSharedLibrary("stibridge.dll");
  if (!g_bridge.module) {
    // The loader may leave no error code behind; the substitute makes sure a failure does not
    // report 0.
    error = GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
    return false;
  }
  HMODULE m = g_bridge.module;
  g_bridge.GetSupportInfo = reinterpret_cast<DWORD (*)()>(GetProcAddress(m, "GetASPI32SupportInfo"));
  g_bridge.SendCommand = reinterpret_cast<DWORD (*)(void*)>(GetProcAddress(m, "SendASPI32Command"));
  g_bridge.Start = reinterpret_cast<int32_t (*)(MODELNAMEPROC)>(GetProcAddress(m, "StartASPI32"));
  g_bridge.End = reinterpret_cast<int32_t (*)()>(GetProcAddress(m, "EndASPI32"));
  g_bridge.GetDeviceInfo = reinterpret_cast<int32_t (*)(DeviceInfo*)>(GetProcAddress(m, "GetASPI32DeviceInfo"));
  g_bridge.SwitchTarget = reinterpret_cast<void (*)(const DeviceInfo*)>(GetProcAddress(m, "SwitchTarget"));
  // All six or none: with one missing the DLL is unloaded again, so a later call starts from a
  // fresh load.
  if (!g_bridge.GetSupportInfo || !g_bridge.SendCommand || !g_bridge.Start || !g_bridge.End ||
      !g_bridge.GetDeviceInfo || !g_bridge.SwitchTarget) {
    error = ERROR_PROC_NOT_FOUND;
    AspiFreeLibrary();
    return false;
  }
  Trace("AspiInitialize success");
  return true;
}

// Starts the bridge and enters the device it reports as scanner 0. If already started it returns
// at once, unless force asks for an end and a new start. Without a loaded bridge it succeeds only
// in simulation.
bool AspiStart(bool force) {
  std::lock_guard g(g_bridge.lock);
  if (!g_bridge.Start) return App().simulation;
  if (g_bridge.started) {
    if (!force) return true;
    Trace("AspiEnd start");
    g_bridge.End();
    g_bridge.started = false;
  }
  Trace("StartASPI32 start");
  if (!g_bridge.Start(GetModelName)) {
    Trace("StartASPI32 error");
    App().currentScanner = -1;
    return false;
  }
  Trace("StartASPI32 end");
  // Set before the device query, so the bridge counts as started even if the query fails, and a
  // forced start will end it first.
  g_bridge.started = true;
  DeviceInfo info{};
  info.dwSize = sizeof info;
  if (!g_bridge.GetDeviceInfo(&info)) {
    App().currentScanner = -1;
    return false;
  }
  ScannerInfo s;
  s.haId = uint8_t(info.nHaId);
  s.target = uint8_t(info.nTargetId);
  s.kind = info.dwKind;
  // The length is bounded in case the field has no terminator.
  s.deviceName.assign(info.szDeviceName, strnlen(info.szDeviceName, sizeof info.szDeviceName - 1));
  s.internalName.assign(info.szInternalName, strnlen(info.szInternalName, sizeof info.szInternalName - 1));
  const ModelRow* row = FindModelByDeviceName(s.deviceName);
  s.modelIndex = row ? row->modelIndex : 0;
  s.newModel = s.folio = IsNewModelName(s.deviceName) ? 1 : 0;
  // A reported 0 means no figure was given and takes the limit; a larger figure is cut down to it.
  s.maxTransfer = std::min<uint32_t>(info.dwMaxTransfer ? info.dwMaxTransfer : kMaxTransferLimit, kMaxTransferLimit);
  App().scanners[0] = s;
  App().currentScanner = 0;
  App().scannerCount = 1;
  return true;
}

bool AspiStarted() {
  std::lock_guard g(g_bridge.lock);
  return g_bridge.started;
}

// Calls End whenever the bridge is loaded, whether or not a start succeeded.
void AspiEnd() {
  std::lock_guard g(g_bridge.lock);
  if (!g_bridge.End) return;
  Trace("AspiEnd start");
  g_bridge.End();
  Trace("AspiEnd end");
  g_bridge.started = false;
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
// It does not call End; that is left to AspiEnd.
void AspiFreeLibrary() {
  if (App().simulation || !g_bridge.module) return;
  std::lock_guard g(g_bridge.lock);
  // The pointers are cleared before the DLL goes, so the null checks elsewhere stop calls into
  // unloaded code.
  g_bridge.GetSupportInfo = nullptr;
  g_bridge.SendCommand = nullptr;
  g_bridge.Start = nullptr;
  g_bridge.End = nullptr;
  g_bridge.GetDeviceInfo = nullptr;
  g_bridge.SwitchTarget = nullptr;
  g_bridge.started = false;
  Trace("freelibrary STIBRIDGE..");
  FreeLibrary(g_bridge.module);
  g_bridge.module = nullptr;
  Trace("freelibrary success");
}

// With reset set, the kind and the ids are ignored and the bridge gets a null pointer.
void AspiSwitchTarget(uint32_t kind, int32_t haId, int32_t target, bool reset) {
  if (!g_bridge.SwitchTarget) return;
  if (reset) {
    g_bridge.SwitchTarget(nullptr);
    return;
  }
  DeviceInfo info{};
  info.dwSize = sizeof info;
  info.dwKind = kind;
  info.nHaId = haId;
  info.nTargetId = target;
  g_bridge.SwitchTarget(&info);
}

namespace {

// The common path of all requests: fills in the address, prepares the read buffer, picks the route
// and condenses the sense bytes. It works on a copy, so the caller's command keeps its CDB.
uint8_t ExecAt(const PanelCommand& command, uint8_t* data, ScsiResult& result, bool useCurrent, uint8_t haId,
               uint8_t target) {
  Trace("AspiExecScsiCommand 0x%02x...", command.cdb[0]);
  PanelCommand c = command;
  result = {};
  if (useCurrent) {
    const ScannerInfo* s = App().Current();
    if (s == nullptr) return SS_NO_DEVICE;
    haId = s->haId;
    target = s->target;
    // The logical unit goes into the top three bits of CDB byte 1: unit 1 adds 0x20.
    c.cdb[1] = uint8_t(c.cdb[1] | (s->lun << 5));
  }
  if (c.dir == DataDir::In && c.length >= 256 && data) {
    if (g_clearReadBuffer < 0) {
      const std::string section = DriverSection();
      g_clearReadBuffer =
          section.empty() ? 1 : int(GetPrivateProfileIntA(section.c_str(), "ClearReadBuffer", 1, "SETSCAN.INI"));
    }
    if (g_clearReadBuffer) MarkReadBuffer(data, c.length);
  }
  uint8_t sense[32] = {};
  uint8_t status;
  // Decided anew for each request, as a driver can start or end between two of them. A found
  // driver window takes precedence even over simulation.
  HWND service = IsDriverRunning() ? FindDriverWindow() : nullptr;
  g_refusedByDriver = false;
  if (service)
    status = ExecThroughDriver(service, c, data, sense);
  else if (App().simulation)
    status = SS_COMP;
  else
    status = ExecThroughBridge(c, data, haId, target, sense);
  // The sense bytes start as zeros, so a route that returns none yields the summary of an all-zero
  // block.
  result = SenseSummary(sense);
  Trace("AspiExecScsiCommand return 0x%02x", status);
  return status;
}

}  // namespace

// With useCurrent false the request goes to adapter 0, target 0, and no logical unit is added to
// the CDB.
uint8_t ExecScsi(const PanelCommand& command, uint8_t* data, ScsiResult& result, bool useCurrent) {
  return ExecAt(command, data, result, useCurrent, 0, 0);
}

bool LastRequestRefusedByDriver() { return g_refusedByDriver; }

// Returns the requested size, or 4 when the memory cannot be had, in which case the old buffer
// stays. Growing does not carry the old contents over.
uint32_t EnsureTransferBuffer(uint32_t size) {
  if (g_transfer.size() >= size) return size;
  try {
    std::vector<uint8_t> bigger(size);
    g_transfer.swap(bigger);  // the old buffer goes only once the new one is had
  } catch (const std::bad_alloc&) {
    return 4;
  }
  return size;
}

// Uses the address in info rather than the current scanner, because IdentifyScanner calls it
// before the entry is stored. If the request fails, colour keeps its value.
void ReadVendorPage(ScannerInfo& info) {
  uint8_t page[30] = {};
  ScsiResult sense;
  if (ExecAt(InquiryVendorPage(), page, sense, false, info.haId, info.target) == SS_COMP) info.colour = page[28] & 0x40;
}

bool IdentifyScanner() {
  PanelApp& app = App();
  // All changes are made on this copy and stored only at the end, so a failed inquiry or an
  // unknown model leaves the list as it was.
  ScannerInfo s = app.Current() ? *app.Current() : app.scanners[0];
  uint8_t inquiry[36] = {};
  ScsiResult sense;
  if (ExecAt(Inquiry(), inquiry, sense, false, s.haId, s.target) != SS_COMP) return false;
  if (app.scannerCount >= 8) return false;
  // Standard INQUIRY data holds the vendor at byte 8, the product at 16 and the revision at 32.
  const std::string vendor = InquiryText(inquiry + 8, 8), product = InquiryText(inquiry + 16, 16),
                    revision = InquiryText(inquiry + 32, 4);
  const ModelRow* row = FindModelByInquiry(vendor, product);
  if (row == nullptr) return false;
  s.modelIndex = row->modelIndex;
  s.folio = row->folio;
  s.noPadding = revision.rfind("DE", 0) == 0 ? 1 : 0;
  ReadVendorPage(s);
  app.scanners[0] = s;
  app.currentScanner = 0;
  ++app.scannerCount;
  return true;
}

// Returns the message id even when show is false, so a caller can learn the cause without a box
// appearing.
int ShowScannerError(HWND owner, uint8_t status, const ScsiResult& sense, bool show) {
  // A driver serves only the panel program installed in the maker's folder;
  // a panel started from anywhere else is told so, not sent to check cables.
  if (LastRequestRefusedByDriver()) {
    if (show) {
      char self[MAX_PATH] = {};
      const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
      char text[1024];
      // GetModuleFileNameA returns the full buffer size when it has cut the path short, so that
      // case shows "?" like a failure.
      std::snprintf(text, sizeof text, FormatText(kMessageNotInstalled).c_str(), InstalledPanelFolder().c_str(),
                    n > 0 && n < MAX_PATH ? self : "?");
      SDKPrompt(owner, text, Text(2).text.c_str(), MB_OK | MB_ICONWARNING);
    }
    return kMessageNotInstalled;
  }
  const int id = ScannerMessageId(status, sense);
  if (show && id != kNoScannerMessage) {
    const std::string caption = Text(2).text;
    SDKPrompt(owner, Text(id).text.c_str(), caption.c_str(),
              MB_OK | (id == kMessageNoDevice ? MB_ICONSTOP : MB_ICONINFORMATION));
  }
  return id;
}

}  // namespace vz::panel
