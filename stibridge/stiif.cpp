/*
 * Holds three things that depend on each other: the library, the service object created from it,
 * and the locked device. Probe builds them up through Load and LoadDevice, and Release takes them
 * down in reverse order. The three Exec methods meet in ExecEscape, which needs the device that
 * LoadDevice left behind and reports failure only by throwing. The transfer size found while
 * loading decides what GetKind and GetMaxTransfer answer until the device is unloaded.
 */
#include "stibridge/stiif.h"

#include <cstring>

#include "scsi/stiscsi.h"
#include "stibridge/bridgeblocks.h"
#include "stibridge/bridgetrace.h"

namespace {

// Set while this thread's REQUEST SENSE runs: a sense that fails itself is
// not followed by another. Per thread, so that two threads sending at once
// do not take each other's guard.
thread_local bool t_bInSense = false;

// A null text counts as converted and gives an empty string. The conversion fails when the result
// with its terminator exceeds 256 bytes.
bool ToAnsi(const wchar_t* text, char (&out)[256]) {
  out[0] = 0;
  if (text == nullptr) return true;
  return WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr) != 0;
}

// The zero fill supplies the terminator: a 40-character local name keeps its first 31 characters
// in the 32-byte field.
void CopyName(char* to, size_t size, const char* from) {
  std::memset(to, 0, size);
  std::memcpy(to, from, strnlen(from, size - 1));
}

}  // namespace

CSTIIF::CSTIIF(StiCreateFn create) : m_pCreate(create) {
  BridgeTrace("CSTIIF constructor...\r\n");
  BridgeTrace("CSTIIF constructor success\r\n");
}

CSTIIF::~CSTIIF() {
  BridgeTrace("CSTIIF destructor...\r\n");
  Release();
  BridgeTrace("CSTIIF destructor success\r\n");
}

int CSTIIF::IsLibraryPresent() {
  if (m_pCreate) return 1;
  return CLibrary::IsPresent(CLibrary::SystemPath(kLibraryName).c_str()) ? 1 : 0;
}

int CSTIIF::Load() {
  BridgeTrace("STI load...\r\n");
  if (m_pSti) return 1;
  StiCreateFn create = m_pCreate;
  if (!create) {
    // A library left loaded by an earlier attempt that failed further down is used again.
    if (!m_library.Handle() && !m_library.Load(CLibrary::SystemPath(kLibraryName).c_str())) return 0;
    create = reinterpret_cast<StiCreateFn>(m_library.GetProc("StiCreateInstanceW"));
    if (!create) return 0;
  }
  IStillImageW* sti = nullptr;
  if (FAILED(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &sti, nullptr)) || sti == nullptr) return 0;
  m_pSti = sti;
  BridgeTrace("STI load success\r\n");
  return 1;
}

// The order matters: the device comes from the service object, and the code of both lives in the
// library, so the library is freed last.
void CSTIIF::Release() {
  UnloadDevice();
  if (m_pSti) {
    BridgeTrace("STI release...\r\n");
    m_pSti->Release();
    m_pSti = nullptr;
    BridgeTrace("STI release success\r\n");
  }
  m_library.Free();
}

// Common exit for a failed LoadDevice: gives back a device already created, locked or not, and the
// list. The service object stays.
bool CSTIIF::FailLoadDevice(void* list) {
  UnloadDevice();
  if (list) LocalFree(list);
  return false;
}

int CSTIIF::LoadDevice(MODELNAMEPROC proc) {
  // A device already held is kept, and proc is not asked again.
  if (m_pDevice) {
    BridgeTrace("LoadDevice()=>m_pDevice\n");
    return 1;
  }
  BridgeTrace("STI load device...\r\n");
  if (!m_pSti) {
    BridgeTrace("LoadDevice()=>m_pSti NULL!!\n");
    return 0;
  }
  DWORD count = 0;
  void* list = nullptr;
  if (FAILED(m_pSti->GetDeviceList(0, 0, &count, &list))) {
    BridgeTrace("GetDeviceList False\n");
    return FailLoadDevice(list);
  }
  if (list == nullptr) {
    BridgeTrace("pInfo = NULL\n");
    return FailLoadDevice(list);
  }
  BridgeTrace("LoadDevice: count=%lu\r\n", count);
  if (count == 0) {
    BridgeTrace("dwStiTotal = 0\n");
    return FailLoadDevice(list);
  }
  auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(list);
  for (DWORD i = 0; i < count && m_pDevice == nullptr; ++i) {
    char internal[256], local[256];
    if (!ToAnsi(info[i].szDeviceInternalName, internal)) {
      BridgeTrace("nRet = 0\n");
      return FailLoadDevice(list);
    }
    // A local name that cannot be converted becomes empty and so matches no model, and the scan
    // goes on; a failed internal name ends it.
    if (!ToAnsi(info[i].pszLocalName, local)) local[0] = 0;
    BridgeTrace("LoadDevice: #%lu internal=%s\r\n", i, internal);
    BridgeTrace("LoadDevice: #%lu local=%s\r\n", i, local);
    BridgeTrace("szLocalName:%s\n", local);
    for (int32_t k = 0; proc && k < kMaxModelNames; ++k) {
      const char* model = proc(MODELNAME_STI, k);
      if (model == nullptr) break;
      BridgeTrace("GetName:%.255s\n", model);
      // Compares only the model's length, so model "AB" accepts local name "AB 12". An empty model
      // is skipped because it would match every device.
      const size_t n = strnlen(model, 256);
      if (n == 0 || std::strncmp(local, model, n) != 0) continue;
      BridgeTrace("tcsncmp OK\n");
      IStiDevice* device = nullptr;
      // Uses the wide name inside the list, so the list must not be freed before this.
      if (FAILED(m_pSti->CreateDevice(info[i].szDeviceInternalName, STI_DEVICE_CREATE_BOTH, &device, nullptr)) ||
          device == nullptr) {
        BridgeTrace("CreateDevice Failed!!\n");
        return FailLoadDevice(list);
      }
      m_pDevice = device;
      CopyName(m_szLocalName, sizeof m_szLocalName, local);
      CopyName(m_szInternalName, sizeof m_szInternalName, internal);
      break;
    }
  }
  if (!m_pDevice) return FailLoadDevice(list);

  BridgeTrace("STI lock device...\r\n");
  // Waits up to 60 seconds for another holder of the device to let go.
  if (FAILED(m_pDevice->LockDevice(kLockTimeoutMs))) return FailLoadDevice(list);
  m_bLocked = true;
  BridgeTrace("STI lock device success\r\n");

  uint32_t answer = 0;
  DWORD actual = 0;
  // Only an answer of 1 turns large transfers on. A failed query is marked 2, which means the
  // small size and not a failed load.
  if (FAILED(m_pDevice->Escape(STI_ESCAPE_QUERY_LARGE, &answer, 0, nullptr, 0, &actual))) answer = 2;
  BridgeTrace(answer == 2 ? "Escape1 NG!!\n" : "Escape1 OK!!\n");
  m_bLargeTransfer = answer == 1;
  if (m_bLargeTransfer) {
    // The value 1 itself travels in the pointer argument; it is not an address. If enabling fails,
    // the whole load is undone.
    if (FAILED(m_pDevice->Escape(STI_ESCAPE_ENABLE_LARGE, reinterpret_cast<void*>(uintptr_t{1}), 0, nullptr, 0,
                                 &actual))) {
      BridgeTrace("Escape2 NG!!\n");
      return FailLoadDevice(list);
    }
    BridgeTrace("Escape2 OK!!\n");
  }
  BridgeTrace("STI load device success\r\n");
  LocalFree(list);
  return 1;
}

void CSTIIF::UnloadDevice() {
  if (!m_pDevice) return;
  BridgeTrace("STI unload device...\r\n");
  // Unlocking needs the live device, so it comes before Release. The flag is off when loading
  // failed before the lock was taken.
  if (m_bLocked) {
    BridgeTrace("STI unlock device...\r\n");
    m_pDevice->UnLockDevice();
    m_bLocked = false;
    BridgeTrace("STI unlock device success\r\n");
  }
  m_pDevice->Release();
  m_pDevice = nullptr;
  m_bLargeTransfer = false;
  m_szLocalName[0] = m_szInternalName[0] = 0;
  BridgeTrace("STI unload device success\r\n");
}

int CSTIIF::Probe(MODELNAMEPROC proc) {
  BridgeTrace("CSTIIF::Probe()\n");
  if (!Load()) {
    BridgeTrace("CSTIIF::Probe()=>Load NG!!\n");
    return 0;
  }
  BridgeTrace("CSTIIF::Probe()=>Load OK!!\n");
  if (LoadDevice(proc)) {
    BridgeTrace("CSTIIF::Probe()=>LoadDevice OK!!\n");
    return 1;
  }
  BridgeTrace("CSTIIF::Probe()=>LoadDevice NG!!\n");
  // Drops the service object and library too, so the next probe starts from nothing.
  Release();
  return 0;
}

void CSTIIF::ExecEscape(SDKCmdC& cdb, void* buffer, uint32_t length, uint32_t direction) {
  if (!m_pDevice) ThrowNotLoaded();
  // Nothing is sent for an empty or oversized command; the Error then carries zero sense.
  if (cdb.GetSize() == 0 || cdb.GetSize() > kStiCdbBytes) ThrowCommandError(cdb.GetBuffer(), cdb.GetSize(), nullptr);
  StiScsiStatus status{};
  StiScsiRequest request{};
  request.dwDirection = direction;
  std::memcpy(request.Cdb, cdb.GetBuffer(), cdb.GetSize());
  request.wCdbLength = uint16_t(cdb.GetSize());
  // Without a buffer the length is forced to 0, whatever the caller passed.
  request.dwDataLength = buffer ? length : 0;
  request.pData = buffer;
  request.pStatus = &status;
  DWORD actual = 0;
  const HRESULT hr = m_pDevice->Escape(STI_ESCAPE_SCSI_REQUEST, &request, 0, nullptr, 0, &actual);
  // The escape and the command must both succeed. The status block starts at zero, which is not
  // SS_COMP, so one left unfilled counts as a failure.
  if (SUCCEEDED(hr) && status.dwStatus == SS_COMP) return;

  // A REQUEST SENSE that fails itself ends here quietly.
  if (t_bInSense) return;
  // Cleared by the destructor, so the throw below also resets it; otherwise later failures on this
  // thread would return as successes.
  struct Guard {
    Guard() { t_bInSense = true; }
    ~Guard() { t_bInSense = false; }
  } guard;
  SenseCDB sense;
  uint8_t bytes[14] = {};
  // Re-enters this method once. If the sense fails too, the inner call returns without throwing,
  // and the Error below carries whatever is in bytes, zeros if nothing arrived.
  ExecEscape(sense, bytes, sizeof bytes, STI_DIR_IN);
  status.dwStatus = SS_ERR;
  std::memcpy(status.Sense, bytes, sizeof bytes);
  ThrowCommandError(cdb.GetBuffer(), cdb.GetSize(), bytes);
}

ExecOutcome CSTIIF::ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
  // Coming back means the command completed, so the default outcome, SS_COMP, is the right answer.
  ExecEscape(cdb, buffer, length, STI_DIR_IN);
  return {};
}

ExecOutcome CSTIIF::ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
  // The request has one untyped data pointer for both directions; STI_DIR_OUT marks this buffer as
  // the source.
  ExecEscape(cdb, const_cast<void*>(buffer), length, STI_DIR_OUT);
  return {};
}

ExecOutcome CSTIIF::ExecCommand(SDKCmdC& cdb) {
  ExecEscape(cdb, nullptr, 0, STI_DIR_NONE);
  return {};
}
