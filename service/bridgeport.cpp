#include "service/bridgeport.h"

#include <cstring>
#include <memory>

#include "isis/aspi.h"

namespace vz::svc {

int BridgePort::LoadASPI(const wchar_t* library) {
  UnloadASPI();
  OutputDebugStringA("LoadASPI()\n");
  module_ = LoadLibraryW(library);
  if (module_ == nullptr) return 0;
  send_ = reinterpret_cast<SendFn>(GetProcAddress(module_, "SendASPI32Command"));
  support_ = reinterpret_cast<SupportFn>(GetProcAddress(module_, "GetASPI32SupportInfo"));
  const bool all = send_ && support_ && GetProcAddress(module_, "GetASPI32Buffer") &&
                   GetProcAddress(module_, "FreeASPI32Buffer") && GetProcAddress(module_, "TranslateASPI32Address");
  if (!all) {
    UnloadASPI();
    return 0;
  }
  const DWORD info = support_();
  if (AspiSupportStatus(info) != SS_COMP) {
    UnloadASPI();
    return 0;
  }
  adapters_ = AspiSupportAdapterCount(info);
  return 1;
}

void BridgePort::UnloadASPI() {
  if (module_ == nullptr) return;
  OutputDebugStringA("UnloadASPI()\n");
  FreeLibrary(module_);
  module_ = nullptr;
  send_ = nullptr;
  support_ = nullptr;
  adapters_ = 0;
}

ScsiOutcome BridgePort::Exec(const ScsiRequest& r) {
  ScsiOutcome out;
  out.srbStatus = SS_ERR;
  if (send_ == nullptr || r.cdb.size() > 16) {
    out.srbStatus = SS_INVALID_SRB;
    return out;
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return out;  // nothing sent
  // On the heap: a request the bridge never finishes is left to it, not freed under it.
  auto owned = std::make_unique<SRB_ExecSCSICmd>();
  SRB_ExecSCSICmd& srb = *owned;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = r.adapter;
  srb.SRB_Flags = uint8_t((r.direction & (SRB_DIR_IN | SRB_DIR_OUT)) | SRB_EVENT_NOTIFY);
  srb.SRB_Target = r.target;
  srb.SRB_Lun = 0;
  srb.SRB_BufLen = r.length;  // whole: the block's length field is 32 bits
  srb.SRB_BufPointer = r.data;
  srb.SRB_SenseLen = 14;
  srb.SRB_CDBLen = uint8_t(r.cdb.size());
  srb.SRB_PostProc = event;
  std::memcpy(srb.CDBByte, r.cdb.data(), r.cdb.size());
  const DWORD sent = send_(&srb);
  if (sent == SS_PENDING && SrbStillPending(srb) && WaitForSingleObject(event, commandTimeoutMs) != WAIT_OBJECT_0) {
    // The command did not end in time: abort it and wait for the abort to settle.
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = r.adapter;
    abort.SRB_ToAbort = &srb;
    send_(&abort);
    const bool settled = WaitForSingleObject(event, 5000) == WAIT_OBJECT_0 && srb.SRB_Status != SS_PENDING;
    out.srbStatus = SS_ABORTED;
    out.haStat = HASTAT_COMMAND_TIMEOUT;
    if (settled) {
      CloseHandle(event);
    } else {
      (void)owned.release();  // still the bridge's: it may yet complete it and signal the event
    }
    return out;
  }
  CloseHandle(event);
  out.srbStatus = srb.SRB_Status;
  out.haStat = srb.SRB_HaStat;
  out.targStat = srb.SRB_TargStat;
  if (srb.SRB_Status == SS_COMP || srb.SRB_Status == SS_ERR) std::memcpy(out.sense.data(), srb.SenseArea, 14);
  return out;
}

}  // namespace vz::svc
