// Stand-in for ASPI for Win32 (WNASPI32.DLL): one host adapter chain with
// the virtual scanner at the target the scenario names, when the scenario
// connects it by SCSI.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "isis/aspi.h"
#include "simscanner/scanner.h"

using vzsim::Scanner;

namespace {

// Commands that never complete stay here until they are aborted.
std::mutex g_pendingLock;
std::vector<SRB_ExecSCSICmd*> g_pending;

bool connected() { return Scanner::instance().scenario().scsi(); }
uint8_t adapterCount() { return connected() ? uint8_t(Scanner::instance().scenario().scsiAdapter + 1) : 0; }

void complete(SRB_ExecSCSICmd* srb, uint8_t status) {
  srb->SRB_Status = status;
  if ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && srb->SRB_PostProc != nullptr) {
    SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
  } else if ((srb->SRB_Flags & SRB_POSTING) && srb->SRB_PostProc != nullptr) {
    reinterpret_cast<void(__cdecl*)(SRB_ExecSCSICmd*)>(srb->SRB_PostProc)(srb);
  }
}

// A hung command given up by the adapter's own time-out: it comes back
// aborted unless the caller aborted it first.
struct TimeOut {
  SRB_ExecSCSICmd* srb;
  uint32_t millis;
};

DWORD WINAPI TimeOutThread(void* parameter) {
  // The thread keeps this library loaded until it has finished.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimeOutThread), &self);
  const TimeOut t = *static_cast<TimeOut*>(parameter);
  delete static_cast<TimeOut*>(parameter);
  Sleep(t.millis);
  {
    std::lock_guard g(g_pendingLock);
    auto it = std::find(g_pending.begin(), g_pending.end(), t.srb);
    if (it != g_pending.end()) {
      g_pending.erase(it);
      t.srb->SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
      complete(t.srb, SS_ABORTED);
    }
  }
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

// Called with g_pendingLock held.
void timeOutLater(SRB_ExecSCSICmd* srb, uint32_t millis) {
  auto* t = new TimeOut{srb, millis};
  HANDLE thread = CreateThread(nullptr, 0, &TimeOutThread, t, 0, nullptr);
  if (thread)
    CloseHandle(thread);
  else
    delete t;  // no thread: the command stays pending until aborted
}

// Which way the data of a command flows when the caller leaves it to ASPI.
vzsim::Direction directionOf(const SRB_ExecSCSICmd& srb) {
  if (srb.SRB_BufLen == 0) return vzsim::Direction::None;
  if (srb.SRB_Flags & SRB_DIR_IN) return vzsim::Direction::In;
  if (srb.SRB_Flags & SRB_DIR_OUT) return vzsim::Direction::Out;
  switch (srb.CDBByte[0]) {
    case 0x03:
    case 0x12:
    case 0x25:
    case 0x28:
    case 0xD5: return vzsim::Direction::In;
    default: return vzsim::Direction::Out;
  }
}

DWORD execute(SRB_ExecSCSICmd* srb) {
  srb->SRB_HaStat = HASTAT_OK;
  srb->SRB_TargStat = 0;
  const auto& sc = Scanner::instance().scenario();
  if (srb->SRB_HaId >= adapterCount()) {
    srb->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  if (srb->SRB_HaId != sc.scsiAdapter || srb->SRB_Target != sc.scsiTarget || srb->SRB_Lun != 0) {
    // Nobody answers the selection.
    srb->SRB_HaStat = HASTAT_SEL_TO;
    complete(srb, SS_ERR);
    return SS_ERR;
  }
  if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > 16 || (srb->SRB_BufLen != 0 && srb->SRB_BufPointer == nullptr)) {
    complete(srb, SS_INVALID_SRB);
    return SS_INVALID_SRB;
  }
  const vzsim::Direction dir = directionOf(*srb);
  std::span<uint8_t> data;
  if (dir != vzsim::Direction::None) data = {srb->SRB_BufPointer, srb->SRB_BufLen};
  srb->SRB_Status = SS_PENDING;
  const vzsim::ScsiResult r = Scanner::instance().execute({srb->CDBByte, srb->SRB_CDBLen}, dir, data);
  switch (r.outcome) {
    case vzsim::Outcome::Hang: {
      // An adapter with a time-out of its own gives the command up after
      // it, from a thread of its own: the sender waits for the completion
      // as for any command. Without one the command stays pending until the
      // caller aborts it.
      std::lock_guard g(g_pendingLock);
      g_pending.push_back(srb);
      if (sc.aspiTimeoutMillis) timeOutLater(srb, sc.aspiTimeoutMillis);
      return SS_PENDING;
    }
    case vzsim::Outcome::Disconnected: complete(srb, SS_NO_DEVICE); return SS_NO_DEVICE;
    case vzsim::Outcome::Done: break;
  }
  if (r.escapeStatus != 0) {
    complete(srb, uint8_t(r.escapeStatus));
    return r.escapeStatus;
  }
  // The request completed; the target's status tells how, and a CHECK
  // CONDITION brings its sense data along.
  srb->SRB_TargStat = r.status;
  if (r.status == vzsim::status::kCheckCondition) {
    const size_t n = std::min<size_t>({srb->SRB_SenseLen, sizeof srb->SenseArea, r.sense.size()});
    std::memcpy(srb->SenseArea, r.sense.data(), n);
  }
  complete(srb, SS_COMP);
  return SS_COMP;
}

DWORD abortSrb(SRB_Abort* a) {
  auto* target = static_cast<SRB_ExecSCSICmd*>(a->SRB_ToAbort);
  std::lock_guard g(g_pendingLock);
  auto it = std::find(g_pending.begin(), g_pending.end(), target);
  if (it == g_pending.end()) {
    a->SRB_Status = SS_ABORT_FAIL;
    return SS_ABORT_FAIL;
  }
  g_pending.erase(it);
  complete(target, SS_ABORTED);
  a->SRB_Status = SS_COMP;
  return SS_COMP;
}

DWORD adapterInquiry(SRB_HAInquiry* h) {
  if (h->SRB_HaId >= adapterCount() && !(h->SRB_HaId == 0 && adapterCount() == 0)) {
    h->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  h->HA_Count = adapterCount();
  h->HA_SCSI_ID = 7;
  std::memcpy(h->HA_ManagerId, "ASPI for WIN32  ", 16);
  std::memcpy(h->HA_Identifier, "VZSIM SCSI HOST ", 16);
  std::memset(h->HA_Unique, 0, sizeof h->HA_Unique);
  h->HA_Unique[0] = 0x03;  // buffers aligned to 4 bytes
  h->HA_Unique[3] = 16;    // targets
  h->HA_Unique[8] = 17;    // transfer units of 4 KB, plus one: 64 KB per command
  h->SRB_Status = SS_COMP;
  return SS_COMP;
}

}  // namespace

extern "C" {

DWORD __cdecl GetASPI32SupportInfo() {
  if (!connected()) return DWORD(SS_NO_ADAPTERS) << 8;
  return (DWORD(SS_COMP) << 8) | adapterCount();
}

DWORD __cdecl SendASPI32Command(void* request) {
  if (request == nullptr) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(request);
  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY: return adapterInquiry(static_cast<SRB_HAInquiry*>(request));
    case SC_GET_DEV_TYPE: {
      auto* d = static_cast<SRB_GDEVBlock*>(request);
      const auto& sc = Scanner::instance().scenario();
      const bool here =
          connected() && d->SRB_HaId == sc.scsiAdapter && d->SRB_Target == sc.scsiTarget && d->SRB_Lun == 0;
      d->SRB_DeviceType = here ? 0x06 : 0x1F;
      d->SRB_Status = here ? SS_COMP : SS_NO_DEVICE;
      return d->SRB_Status;
    }
    case SC_EXEC_SCSI_CMD: return execute(static_cast<SRB_ExecSCSICmd*>(request));
    case SC_ABORT_SRB: return abortSrb(static_cast<SRB_Abort*>(request));
    case SC_RESET_DEV:
    case SC_RESCAN_SCSI_BUS:
    case SC_GETSET_TIMEOUTS:
      header->SRB_Status = header->SRB_HaId < adapterCount() ? SS_COMP : SS_INVALID_HA;
      return header->SRB_Status;
    default: header->SRB_Status = SS_INVALID_CMD; return SS_INVALID_CMD;
  }
}

BOOL __cdecl GetASPI32Buffer(ASPI32BUFF* b) {
  if (b == nullptr || b->AB_BufLen == 0 || b->AB_BufLen > 512 * 1024) return FALSE;
  b->AB_BufPointer =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, b->AB_BufLen, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  return b->AB_BufPointer != nullptr;  // fresh pages are zero-filled
}

BOOL __cdecl FreeASPI32Buffer(ASPI32BUFF* b) {
  if (b == nullptr || b->AB_BufPointer == nullptr) return FALSE;
  VirtualFree(b->AB_BufPointer, 0, MEM_RELEASE);
  b->AB_BufPointer = nullptr;
  return TRUE;
}

BOOL __cdecl TranslateASPI32Address(DWORD*, DWORD*) { return FALSE; }

DWORD __cdecl GetASPI32DLLVersion() { return 0x0000003C | (4u << 8); }

}  // extern "C"
