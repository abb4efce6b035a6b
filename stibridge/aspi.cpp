/*
 * Finds a SCSI scanner through the ASPI layer and carries commands to it. Probe loads the library,
 * sends INQUIRY to the targets of each adapter and keeps the address of the first one whose name
 * matches; the Exec methods then send to that address, or to a switched one, through ExecSrb.
 * Commands sent before a successful Load, or after Unload, throw. A request that survives its
 * abort blocks all further sending until Unload clears that state.
 */
#include "stibridge/aspi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "stibridge/bridgeblocks.h"
#include "stibridge/bridgetrace.h"

namespace {

// A request with its own event and data copy: when the adapter keeps a
// request past its abort, it keeps writing into these, never into the
// caller's memory, and they are left to it.
struct Slot {
  SRB_ExecSCSICmd srb{};
  HANDLE event = nullptr;
  std::unique_ptr<uint8_t[]> data;
  // Runs on the ways out of ExecSrb except the one that releases the slot, where the adapter may
  // still signal the event and write the data.
  ~Slot() {
    if (event) CloseHandle(event);
  }
};

// The status byte changes behind the compiler's back while a request is pending, so each look has
// to read memory again.
volatile uint8_t& StatusOf(SRB_ExecSCSICmd& srb) { return *reinterpret_cast<volatile uint8_t*>(&srb.SRB_Status); }

// INQUIRY text is padded with blanks to a fixed width and need not end in a zero, hence the
// bounded length.
std::string Trimmed(const uint8_t* text, size_t width) {
  std::string s(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), width));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// This wait comes on top of the request's own limit: with the default 60000 ms, a stuck request
// returns after about 62 seconds.
constexpr uint32_t kAbortWaitMs = 2000;

}  // namespace

CAspi::CAspi() {
  BridgeTrace("CAspi constructor...\r\n");
  BridgeTrace("CAspi constructor success\r\n");
}

CAspi::~CAspi() {
  BridgeTrace("CAspi destructor...\r\n");
  Unload();
  BridgeTrace("CAspi destructor success\r\n");
}

int CAspi::IsLibraryPresent() { return CLibrary::IsPresent(kLibraryName) ? 1 : 0; }

int CAspi::Load() {
  // A repeated call changes nothing, so it does not lift the block left by a request that never
  // came back; that takes Unload first.
  if (m_bLoaded) return 1;
  if (!m_library.Load(kLibraryName)) return 0;
  m_pSend = reinterpret_cast<SendFn>(m_library.GetProc("SendASPI32Command"));
  m_pSupportInfo = reinterpret_cast<InfoFn>(m_library.GetProc("GetASPI32SupportInfo"));
  if (!m_pSend || !m_pSupportInfo) {
    Unload();
    return 0;
  }
  // One value carries both the status of the ASPI layer and the adapter count, and the count is
  // used only when the status is SS_COMP.
  const DWORD info = m_pSupportInfo();
  if (AspiSupportStatus(info) != SS_COMP) {
    Unload();
    return 0;
  }
  m_nAdapters = AspiSupportAdapterCount(info);
  m_bLoaded = true;
  return 1;
}

// Forgets the probed and switched addresses along with the library, but keeps the device name, the
// last sense bytes and the wait limit.
void CAspi::Unload() {
  m_library.Free();
  m_bLoaded = false;
  m_bRetired = false;
  m_pSend = nullptr;
  m_pSupportInfo = nullptr;
  m_nAdapters = 0;
  m_nHaId = m_nTargetId = -1;
  m_bSwitched = false;
  m_nSwitchedHaId = m_nSwitchedTargetId = -1;
}

int CAspi::Probe(MODELNAMEPROC proc) {
  BridgeTrace("CAspi::Probe()\n");
  if (!Load()) {
    BridgeTrace("CAspi::Probe()=>Load NG!!\n");
    return 0;
  }
  BridgeTrace("CAspi::Probe()=>Load OK!!\n");
  for (int32_t ha = 0; ha < m_nAdapters; ++ha) {
    // Target 7 is left out because it is by custom the adapter's own id.
    for (int32_t target = 0; target <= 6; ++target) {
      InquiryCDB cdb;
      InquiryData data;
      bool answered = false;
      // A target may answer its first command with CHECK CONDITION (unit
      // attention after power-on): ask once more, then go on to the next.
      for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
        try {
          const ExecOutcome r =
              ExecSrb(ha, target, cdb.GetBuffer(), cdb.GetSize(), SRB_DIR_IN, data.GetBuffer(), data.GetSize());
          // CHECK CONDITION leaves ExecSrb as an exception, so it reaches the catch and the second
          // attempt, not this break.
          if (r.status != SS_COMP) break;  // nobody at this target
          answered = true;
        } catch (const Error&) {
        }
      }
      if (!answered) continue;
      const std::string name = Trimmed(data.Vendor.Data(), 8) + " " + Trimmed(data.Product.Data(), 16);
      for (int32_t k = 0; proc && k < kMaxModelNames; ++k) {
        const char* model = proc(MODELNAME_SCSI, k);
        if (model == nullptr) break;
        const size_t n = strnlen(model, 256);
        // The model only has to be a prefix: "ABC D1" also accepts a device named "ABC D10". The
        // order of the names from proc therefore matters only for which one matches first, not for
        // the address kept.
        if (name.compare(0, n, model, n) == 0 && name.size() >= n) {
          std::memset(m_szDeviceName, 0, sizeof m_szDeviceName);
          // The name is at most 8 + 1 + 16 = 25 characters, and the cleared buffer supplies the
          // closing zero.
          std::memcpy(m_szDeviceName, name.data(), std::min(name.size(), sizeof m_szDeviceName - 1));
          m_nHaId = ha;
          m_nTargetId = target;
          BridgeTrace("CAspi::Probe()=>LoadDevice OK!!\n");
          return 1;
        }
      }
    }
  }
  BridgeTrace("CAspi::Probe()=>LoadDevice NG!!\n");
  // A search without a match also unloads a library that was loaded before the call.
  Unload();
  return 0;
}

// Each half falls back on its own: after SwitchAddress(1, -1), commands go to adapter 1 and the
// probed target.
int32_t CAspi::GetTargetId() { return m_bSwitched && m_nSwitchedTargetId >= 0 ? m_nSwitchedTargetId : m_nTargetId; }

int32_t CAspi::GetHaId() { return m_bSwitched && m_nSwitchedHaId >= 0 ? m_nSwitchedHaId : m_nHaId; }

void CAspi::SwitchAddress(int32_t haId, int32_t target) {
  m_bSwitched = true;
  m_nSwitchedHaId = haId;
  m_nSwitchedTargetId = target;
}

void CAspi::DropSwitchedAddress() {
  m_bSwitched = false;
  m_nSwitchedHaId = m_nSwitchedTargetId = -1;
}

ExecOutcome CAspi::ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
  return ExecSrb(GetHaId(), GetTargetId(), cdb.GetBuffer(), cdb.GetSize(), SRB_DIR_IN, buffer, length);
}

ExecOutcome CAspi::ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
  // The cast is harmless to the caller's data, because ExecSrb writes back only when the direction
  // is in.
  return ExecSrb(GetHaId(), GetTargetId(), cdb.GetBuffer(), cdb.GetSize(), SRB_DIR_OUT, const_cast<void*>(buffer),
                 length);
}

ExecOutcome CAspi::ExecCommand(SDKCmdC& cdb) {
  return ExecSrb(GetHaId(), GetTargetId(), cdb.GetBuffer(), cdb.GetSize(), SRB_DIR_OUT, nullptr, 0);
}

ExecOutcome CAspi::ExecSrb(int32_t haId, int32_t target, const uint8_t* cdb, uint32_t cdbLength, uint8_t direction,
                           void* buffer, uint32_t length) {
  if (!m_bLoaded || !m_pSend) ThrowNotLoaded();
  // A request that never came back holds the adapter: nothing more is sent.
  if (m_bRetired) return {SS_ABORTED, HASTAT_COMMAND_TIMEOUT, STATUS_GOOD};
  // These values go into single bytes of the request; unchecked, adapter 256 would turn into
  // adapter 0.
  if (cdbLength == 0 || cdbLength > sizeof(SRB_ExecSCSICmd::CDBByte) || haId < 0 || haId > 0xFF || target < 0 ||
      target > 0xFF)
    return {SS_INVALID_SRB, HASTAT_OK, STATUS_GOOD};

  auto slot = std::make_unique<Slot>();
  // The event is manual-reset: once set it stays set, so a completion before the wait begins is
  // not missed.
  slot->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!slot->event) return {SS_ERR, HASTAT_OK, STATUS_GOOD};
  const bool hasData = buffer && length;
  if (hasData) {
    slot->data.reset(new (std::nothrow) uint8_t[length]);
    if (!slot->data) return {SS_ERR, HASTAT_OK, STATUS_GOOD};
    // Reads are filled from the caller's buffer too. The whole length is copied back later, so
    // bytes the device did not deliver keep the caller's values.
    std::memcpy(slot->data.get(), buffer, length);
  }
  SRB_ExecSCSICmd& srb = slot->srb;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = uint8_t(haId);
  // With SRB_EVENT_NOTIFY, SRB_PostProc holds an event handle instead of a callback address.
  srb.SRB_Flags = uint8_t((direction & (SRB_DIR_IN | SRB_DIR_OUT)) | SRB_EVENT_NOTIFY);
  srb.SRB_Target = uint8_t(target);
  srb.SRB_BufLen = hasData ? length : 0;
  srb.SRB_BufPointer = hasData ? slot->data.get() : nullptr;
  srb.SRB_SenseLen = sizeof m_abSense;
  srb.SRB_CDBLen = uint8_t(cdbLength);
  srb.SRB_PostProc = slot->event;
  std::memcpy(srb.CDBByte, cdb, cdbLength);

  m_pSend(&srb);
  if (StatusOf(srb) == SS_PENDING && WaitForSingleObject(slot->event, m_dwWaitMs) != WAIT_OBJECT_0) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = uint8_t(haId);
    abort.SRB_ToAbort = &srb;
    m_pSend(&abort);
    WaitForSingleObject(slot->event, kAbortWaitMs);
    // The status decides, not the result of the wait: a request that finished while being aborted
    // is handled below like any other.
    if (StatusOf(srb) == SS_PENDING) {
      // The adapter still owns the request: leave it the slot, send nothing more.
      (void)slot.release();
      m_bRetired = true;
      return {SS_ABORTED, HASTAT_COMMAND_TIMEOUT, STATUS_GOOD};
    }
  }
  const uint8_t status = StatusOf(srb);
  if (hasData && (direction & SRB_DIR_IN)) std::memcpy(buffer, slot->data.get(), length);
  // After other statuses, such as an abort, the sense bytes of an earlier command stay in place.
  if (status == SS_COMP || status == SS_ERR) std::memcpy(m_abSense, srb.SenseArea, sizeof m_abSense);
  // Data and sense are copied before this throws, so a caller that catches the error still finds
  // what a short read delivered.
  if (srb.SRB_HaStat == HASTAT_OK && srb.SRB_TargStat == STATUS_CHKCOND) ThrowCommandError(cdb, cdbLength, m_abSense);
  return {status, srb.SRB_HaStat, srb.SRB_TargStat};
}
