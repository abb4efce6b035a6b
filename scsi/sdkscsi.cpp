/*
 * Drives a SCSI scanner through the ASPI library, from loading it and surveying its adapters to
 * running commands and judging their status. Initialize must come first; Open or the iteration
 * then sets the current address, which SendCommand puts into each request block. Commands run
 * through one reusable slot, and a command the adapter will not give back takes that slot with it
 * and retires the device until the next Open. Failures leave as exceptions by way of StatusCheck,
 * which keeps the class's own INQUIRY probes away from a derived CheckStatus.
 */
#include "scsi/sdkscsi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "isis/sdkisis.h"
#include "isis/sdkprint.h"
#include "isis/sdktype.h"
#include "scsi/cdbinfo.h"
#include "scsi/devforms.h"
#include "scsi/scsistatus.h"
#include "scsi/sdkblocks.h"

namespace {

constexpr uint32_t kMaxInquiry = 255;

// The adapter changes this byte behind the compiler's back, so each look at it must be a real
// load. Acquire order keeps the later reads of host status, target status and data from moving
// ahead of it. The const_cast serves only atomic_ref, as nothing is written.
uint8_t LoadStatus(const uint8_t& status) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(status)).load(std::memory_order_acquire);
}

}  // namespace

// Request block, completion event and data of one command. The adapter may
// write into all three until the command completes.
struct SDKScsiC::CommandSlot {
  SRB_ExecSCSICmd srb{};
  HANDLE event = nullptr;
  std::vector<uint8_t> storage;

  ~CommandSlot() {
    if (event) CloseHandle(event);
  }
  // Data area of at least length bytes on the adapter's alignment.
  uint8_t* Data(uint32_t length, uint16_t alignment) {
    // Rounding up skips at most align - 1 bytes, which the extra align bytes of storage cover.
    // With alignment 16, storage at 0x1003 gives (0x1003 + 15) / 16 * 16 = 0x1010. The storage
    // never shrinks, and a later call that grows it invalidates the pointer returned here.
    const size_t align = std::max<uint16_t>(alignment, 1);
    if (storage.size() < length + align) storage.resize(length + align);
    const uintptr_t p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<uint8_t*>((p + align - 1) / align * align);
  }
};

// The event is manual reset and starts unset, so once AbandonCommands sets it, it stays set for
// later commands too. A trace sink that is already installed is kept.
SDKScsiC::SDKScsiC() : m_hAbandon(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Blocks warn through the command trace: route it to the trace log.
  if (!GetCmdTraceSink()) SetCmdTraceSink(&devforms::TraceToDebugLog);
}

SDKScsiC::~SDKScsiC() {
  SDKScsiC::Uninitialize();
  if (m_hAbandon) CloseHandle(m_hAbandon);
}

void SDKScsiC::AbandonCommands() {
  // The flag is set before the event, so a thread woken by the event already finds the flag true.
  m_bAbandon = true;
  if (m_hAbandon) SetEvent(m_hAbandon);
}

void SDKScsiC::ResumeCommands() {
  m_bAbandon = false;
  if (m_hAbandon) ResetEvent(m_hAbandon);
}

// ------------------------------------------------------------------ library

bool SDKScsiC::LoadAspiLibrary(AspiLibrary& library) {
  // Success here means only that the module loaded. Either entry point may still be null, which
  // Initialize checks before it uses the library.
  HMODULE module = LoadLibraryA("wnaspi32.dll");
  if (!module) return false;
  library.module = module;
  library.send = reinterpret_cast<PFN_SendASPI32Command>(GetProcAddress(module, "SendASPI32Command"));
  library.supportInfo = reinterpret_cast<PFN_GetASPI32SupportInfo>(GetProcAddress(module, "GetASPI32SupportInfo"));

  // Without readable version information the version stays 0; Initialize then takes the library
  // for an old one and Open reads no transfer limit from the adapter.
  library.version = 0;
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(module, path, MAX_PATH)) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size) {
      std::vector<uint8_t> info(size);
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT fixedLength = 0;
      if (GetFileVersionInfoA(path, 0, size, info.data()) &&
          VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) && fixed)
        library.version = fixed->dwFileVersionMS;
    }
  }
  return true;
}

void SDKScsiC::FreeAspiLibrary(AspiLibrary& library) {
  if (library.module) FreeLibrary(library.module);
  library = AspiLibrary{};
}

bool SDKScsiC::ShiftAndCtrlHeld() {
  return (GetAsyncKeyState(VK_SHIFT) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000);
}

// ------------------------------------------------------------------ set-up

void SDKScsiC::Initialize(uint32_t flags) {
  m_bProbing = false;
  // This frees the previous slot and library before new ones are loaded. The zero in
  // m_dwTimeoutGiven below makes the first command send the 5000 ms time-out to the library.
  Uninitialize();  // most derived: a second Initialize starts clean
  m_dwFlags = flags;
  m_dwTimeoutGiven = 0;
  SetTimeout(5000);
  m_dwSenseLength = 14;

  m_bLibraryMissing = true;
  if (LoadAspiLibrary(m_library)) {
    if (m_library.send && m_library.supportInfo) {
      m_bLibraryMissing = false;
    } else {
      FreeAspiLibrary(m_library);
    }
  }
  if (!m_bLibraryMissing) {
    const uint32_t info = m_library.supportInfo();
    // A library that reports anything but SS_COMP is freed and counts as missing. With Shift and
    // Ctrl held it stays loaded with zero adapters instead, so IsLibraryMissing answers false.
    if (AspiSupportStatus(info) == SS_COMP) {
      m_ucAdapterCount = AspiSupportAdapterCount(info);
    } else if (ShiftAndCtrlHeld()) {
      m_ucAdapterCount = 0;
    } else {
      m_bLibraryMissing = true;
      FreeAspiLibrary(m_library);
    }
  }
  if (!m_bLibraryMissing) {
    m_dwAspiVersion = m_library.version;
    const uint32_t major = m_dwAspiVersion >> 16, minor = m_dwAspiVersion & 0xFFFF;
    // File version 4.5 or later counts as new: 0x00040006 splits into major 4 and minor 6 and
    // passes, 0x00040001 does not.
    m_bNewAspi = major > 4 || (major == 4 && minor >= 5);

    // The table holds exactly the adapters the library reports.
    m_adapterPresent.assign(m_ucAdapterCount, 0);
    for (uint8_t a = 0; a < m_ucAdapterCount; ++a) {
      m_adapterPresent[a] = 1;
      SRB_HAInquiry inquiry{};
      InquireAdapter(a, inquiry);
      // An inquiry that does not complete ends the survey. This adapter keeps its mark, while
      // those after it stay 0 and are passed over by Rescan and AdvanceAddress.
      if (inquiry.SRB_Status != SS_COMP) break;
      if (inquiry.HA_SCSI_ID == 0xFF) {
        m_adapterPresent[a] = 0;
        continue;
      }
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Alignment: HA_Unique[0] = 0x%x, HA_Unique[1] = 0x%x\n", inquiry.HA_Unique[0],
                    inquiry.HA_Unique[1]);
      UpdateAlignment(inquiry);
    }
  }
  // When no adapter asked for more, buffers are aligned to 16 bytes.
  if (m_wAlignment <= 1) m_wAlignment = 16;

  MakeCommandSlot();
}

void SDKScsiC::MakeCommandSlot() {
  auto slot = std::make_unique<CommandSlot>();
  // Manual reset matters here: SendCommand may wait on the event several times for one command,
  // and resets it itself before each send. The new slot replaces m_pSlot only once its event
  // exists.
  slot->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!slot->event) SDKThrow(PIX_ERR_MEMORY);
  m_pSlot = std::move(slot);
}

void SDKScsiC::Uninitialize() {
  // Only a slot the device still owns is freed. One left to a hung command was released from
  // m_pSlot earlier and is not touched.
  m_pSlot.reset();
  if (m_library.module || m_library.send) FreeAspiLibrary(m_library);
  m_library = AspiLibrary{};
}

void SDKScsiC::InquireAdapter(uint8_t adapter, SRB_HAInquiry& inquiry) {
  inquiry = SRB_HAInquiry{};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  // The status is preset to an error, so a send that leaves the block untouched is not read as
  // success.
  inquiry.SRB_Status = SS_ERR;
  inquiry.SRB_HaId = adapter;
  inquiry.SRB_Flags = SRB_DIR_IN;
  m_library.send(&inquiry);
}

void SDKScsiC::UpdateAlignment(const SRB_HAInquiry& inquiry) {
  // The first two bytes form a little-endian alignment mask, one less than the alignment: 0x1F,
  // 0x00 gives 31 and so 32 bytes. The alignment only grows, so with 32 in force a mask of 15
  // changes nothing. A zero mask and masks above 256 are ignored.
  const uint16_t mask = static_cast<uint16_t>(inquiry.HA_Unique[0] | (inquiry.HA_Unique[1] << 8));
  if (mask != 0 && mask >= m_wAlignment && mask <= 256) m_wAlignment = static_cast<uint16_t>(mask + 1);
}

void SDKScsiC::Rescan() {
  if (!m_library.send) return;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  for (uint8_t a = 0; a < m_ucAdapterCount; ++a) {
    if (!m_adapterPresent[a]) continue;
    SRB_RescanPort rescan{};
    rescan.SRB_Cmd = SC_RESCAN_SCSI_BUS;
    rescan.SRB_HaId = a;
    m_library.send(&rescan);
  }
  SetCursor(previous);
}

// ------------------------------------------------------------------ open

void SDKScsiC::Open(const char* connection) {
  const std::string_view name = connection ? connection : "";
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Open got [%s]", std::string(name).c_str());
  // A simulated connection needs no address or library: SendCommand then answers reads with zeros
  // and lets everything else succeed.
  if (IsNoneConnection(name)) {
    m_bSimulated = true;
    return;
  }
  m_bSimulated = false;
  m_address = ScsiAddress{};
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: setting m_ucLun to zero");
  const auto address = ParseScsiConnectionName(name);
  if (!address) SDKThrow(PIX_ERR_PARAM);
  m_address = *address;
  if (m_address.lun != 0) SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: got m_ucLun of %d", m_address.lun);
  // Dropping the cached INQUIRY bytes makes Match ask the new address instead of comparing the
  // previous device's data.
  m_dwInquiryLength = 0;
  m_bRetired = false;
  // Opening without a library succeeds; it is the first command that fails, with PIX_ERR_NODEVICE.
  if (!m_library.send) return;

  if (!m_pSlot) MakeCommandSlot();  // the last one was left to a hung command

  m_dwMaxTransferLength = 0xFFFFFFFFu;
  SRB_HAInquiry inquiry{};
  InquireAdapter(m_address.adapter, inquiry);
  UpdateAlignment(inquiry);

  // The seventeenth byte ends the 16-character identifier, which need not carry a terminator. The
  // text is lowered afterwards so that the two prefixes below match in either case.
  char identifier[17] = {};
  std::memcpy(identifier, inquiry.HA_Identifier, 16);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Host Adapter ID is '%s'", identifier);
  for (char& c : identifier) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (!m_bNewAspi) return;
  if (std::strncmp(identifier, "adpu160m", 8) == 0 || std::strncmp(identifier, "kf650", 5) == 0) return;
  uint32_t pages = 0;
  std::memcpy(&pages, inquiry.HA_Unique + 8, 4);
  // One page is held back from the count: 17 pages allow 16 * 4096 = 65536 bytes. A count of 0 or
  // 1 sets no limit, since 1 would leave room for nothing. The 64-bit product cannot overflow, and
  // one beyond 32 bits leaves the limit as it was.
  if (pages > 1) {
    const uint64_t limit = uint64_t{pages - 1} * 4096;
    if (limit <= m_dwMaxTransferLength) m_dwMaxTransferLength = static_cast<uint32_t>(limit);
  }
}

// ------------------------------------------------------------------ iteration

void SDKScsiC::IterateBegin() {
  m_address = ScsiAddress{};
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: setting m_ucLun to zero in IterateBegin");
  // One step before address 0-0, so that the first step lands on it.
  if (m_dwFlags & 1)
    m_address.lun = 0xFF;
  else
    m_address.target = 0xFF;
  m_dwInquiryLength = 0;
  m_bFirstIteration = true;
  // Simulation stays on until IterateNext moves past its offer. If the offer is taken, the
  // caller's following Match therefore succeeds without any hardware.
  m_bSimulated = true;
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateBegin ends with %d-%d.%d", m_address.adapter, m_address.target,
                m_address.lun);
}

// Counts like an odometer: the logical unit runs fastest when flag 1 is set, then the target from
// 0 to 15, then the next adapter marked present. From 0-15.7 with adapter 1 present it goes to
// 1-0.0. The increments also turn the starting 0xFF into 0.
bool SDKScsiC::AdvanceAddress() {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext starts (1) with %d-%d.%d", m_address.adapter, m_address.target,
                m_address.lun);
  if (m_dwFlags & 1) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext use Lun is on (%d)", m_address.lun);
    if (++m_address.lun <= 7) return true;
    m_address.lun = 0;
  }
  if (++m_address.target <= 15) return true;
  m_address.target = 0;
  for (unsigned a = m_address.adapter + 1u; a < m_ucAdapterCount; ++a) {
    if (m_adapterPresent[a]) {
      m_address.adapter = static_cast<uint8_t>(a);
      return true;
    }
  }
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: no more adapters.");
  return false;
}

bool SDKScsiC::OfferSimulated(const char** connection, const char** description) {
  if (!m_bFirstIteration) return false;
  // The offer is used up even when the keys are not held, so pressing them later in the same
  // listing has no effect.
  m_bFirstIteration = false;
  if (!ShiftAndCtrlHeld()) return false;
  if (connection) *connection = "None";
  if (description) *description = "Simulated Connection";
  return true;
}

bool SDKScsiC::IterateNext(const char** connection, const char** description) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext starts with %d-%d.%d", m_address.adapter, m_address.target,
                m_address.lun);
  if (OfferSimulated(connection, description)) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext returns true here");
    return true;
  }
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext returns false here");
  if (m_ucAdapterCount == 0 || !m_library.send) return false;
  m_bSimulated = false;
  for (;;) {
    if (!AdvanceAddress()) return false;
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext trying %d-%d.%d", m_address.adapter, m_address.target,
                  m_address.lun);
    // Name and description live in members because the caller receives bare pointers to them.
    // Those pointers hold only until the next IterateNext.
    m_strIterName = FormatScsiConnectionName(m_address, (m_dwFlags & 1) != 0);
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: calling it [%s]", m_strIterName.c_str());
    // The flag must be cleared on both ways out of the probe, or later commands would bypass a
    // derived CheckStatus.
    m_bProbing = true;
    try {
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext sending inquiry");
      Inquire(36);
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext inquire worked");
    } catch (const SDKErrorC&) {
      m_bProbing = false;
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext inquiry failed");
      continue;
    }
    m_bProbing = false;
    char type[8];
    // The description starts with the whole first INQUIRY byte in three decimal digits: 0x06 gives
    // "006", 0x7F gives "127". Up to 28 characters from bytes 8 to 35 follow, ending early at a
    // zero byte, with any padding blanks kept.
    std::snprintf(type, sizeof type, "%03d", m_abInquiry[0]);
    m_strIterDescription = type;
    for (size_t i = 8; i < 36; ++i) {
      if (m_abInquiry[i] == 0) break;
      m_strIterDescription += static_cast<char>(m_abInquiry[i]);
    }
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: IterateNext setting **lplpsz... to [%s]", m_strIterName.c_str());
    if (connection) *connection = m_strIterName.c_str();
    if (description) *description = m_strIterDescription.c_str();
    return true;
  }
}

// ------------------------------------------------------------------ match

bool SDKScsiC::Match(const char* expected, const char* mask, int32_t length) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Match called");
  if (m_bSimulated) return true;
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Match here 1");
  if (m_bLibraryMissing) return false;
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Match here 2");
  const std::string_view want = expected ? expected : "";
  const std::string_view bits = mask ? mask : "";
  for (;;) {
    // Each '1' in the mask at position p compares INQUIRY byte p with the two characters at 2p of
    // the expected text. For p = 3 and a byte of 0x1F these must be "1F" at positions 6 and 7;
    // lower-case digits do not match.
    for (size_t p = 0; p < m_dwInquiryLength && static_cast<int64_t>(p) < length && p < bits.size(); ++p) {
      if (bits[p] != '1') continue;
      // An expected text shorter than the mask asks for cannot match.
      if (want.size() < 2 * p + 2) return false;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", m_abInquiry[p]);
      if (want[2 * p] != hex[0] || want[2 * p + 1] != hex[1]) return false;
    }
    // Bytes already held are compared first, so a mismatch among them costs no command. Otherwise
    // one INQUIRY of the full length follows and the comparison runs again; success sets
    // m_dwInquiryLength to length, which ends the loop. A length of 0 or less matches at once.
    if (static_cast<int64_t>(m_dwInquiryLength) >= length) return true;
    m_bProbing = true;
    try {
      Inquire(static_cast<uint32_t>(length));
    } catch (const SDKErrorC& e) {
      m_bProbing = false;
      // Only a target that is not there fails to match. A busy,
      // reserved, faulty or hung scanner answers its own error, as it
      // does over Still Image, so that a configured scanner is not
      // taken for an unconfigured one.
      const SRB_ExecSCSICmd* srb = m_pSlot ? &m_pSlot->srb : nullptr;
      // The slot still holds the failed probe's request block, unless a hang took the slot away.
      // Since m_bProbing is already cleared, this virtual call reaches a derived CheckStatus,
      // which may read the sense through GetSense. This class's own version throws the code
      // unchanged.
      if (e.code == PIX_ERR_CHECKCONDITION && srb && srb->SRB_HaStat == 0 && srb->SRB_TargStat == STATUS_CHKCOND)
        CheckStatus(e.code, nullptr);  // the scanner's sense, turned into its error
      if (e.code == PIX_ERR_DEVICEBUSY || e.code == PIX_ERR_RESERVATION || e.code == PIX_ERR_CMDABORTED ||
          e.code == PIX_ERR_CMDPENDING || e.code == PIX_ERR_TIMEOUT || e.code == PIX_ERR_CANCEL)
        throw;
      return false;
    }
    m_bProbing = false;
  }
}

// ------------------------------------------------------------------ status

void SDKScsiC::CheckStatus(int32_t error, const void* status) {
  // An explicit error wins over the request block. With no error and no block there is nothing to
  // judge, and the call returns.
  if (error != 0) SDKThrow(error);
  if (!status) return;
  const auto* srb = static_cast<const SRB_ExecSCSICmd*>(status);
  if (const int32_t code = AspiCompletionCode(LoadStatus(srb->SRB_Status), srb->SRB_HaStat, srb->SRB_TargStat))
    SDKThrow(code);
}

// The qualified call skips any override while a probe runs. A CheckStatus override must not return
// from a non-zero code: SendCommand carries on after its refusals and would dereference a missing
// slot.
void SDKScsiC::StatusCheck(int32_t code, const void* status) {
  if (m_bProbing)
    SDKScsiC::CheckStatus(code, status);
  else
    CheckStatus(code, status);
}

// ------------------------------------------------------------------ commands

void SDKScsiC::SendTimeoutIfChanged() {
  if (m_dwTimeout == m_dwTimeoutGiven) return;
  // Recorded before the request goes out, so a request the library rejects is not repeated with
  // every command. Its result is only traced.
  m_dwTimeoutGiven = m_dwTimeout;
  SRB_GetSetTimeouts request{};
  request.SRB_Cmd = SC_GETSET_TIMEOUTS;
  request.SRB_HaId = m_address.adapter;
  request.SRB_Flags = SRB_DIR_OUT;
  request.SRB_Target = m_address.target;
  request.SRB_Lun = m_address.lun;
  // The time-out is rounded up to whole seconds: 5000 ms gives 5, 5001 ms gives 6. Adding in 64
  // bits keeps values near the 32-bit maximum from wrapping to a tiny time-out.
  request.SRB_Timeout = static_cast<uint32_t>((uint64_t{m_dwTimeout} + 999) / 1000);
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "About to set new timeout to %ums or %u seconds (why not half-seconds]\n",
                m_dwTimeout, request.SRB_Timeout);
  const uint32_t rc = m_library.send(&request);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Timeout set; return code %u SRB_Status %d\n", rc, request.SRB_Status);
}

void SDKScsiC::SendCommand(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length, uint32_t direction) {
  if (m_bSimulated) {
    if (direction == SRB_DIR_IN && data && length) std::memset(data, 0, length);
    return;
  }
  if (m_bRetired) StatusCheck(PIX_ERR_TIMEOUT, nullptr);
  if (!m_library.send || !m_pSlot) StatusCheck(PIX_ERR_NODEVICE, nullptr);
  // A transfer the adapter cannot carry is refused: clipping it would leave
  // the CDB asking for more than is transferred.
  if (length > m_dwMaxTransferLength) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "transfer of %u bytes exceeds the adapter's limit of %u", length,
                  m_dwMaxTransferLength);
    StatusCheck(PIX_ERR_PARAM, nullptr);
  }
  if (cdbLength == 0) cdbLength = CdbLengthByGroup(cdb[0]);
  if (cdbLength == 0 || cdbLength > sizeof(SRB_ExecSCSICmd::CDBByte)) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "throwing PIX_ERR_PARAM.  Couldn't calculate CDB Length.  must specify");
    StatusCheck(PIX_ERR_PARAM, nullptr);
  }
  SendTimeoutIfChanged();

  CommandSlot& slot = *m_pSlot;
  uint8_t* bounce = nullptr;
  if (data && length) {
    bounce = slot.Data(length, m_wAlignment);
    // Copied for both directions: a write needs its payload here, and a read gets the caller's old
    // bytes back wherever the adapter stored nothing.
    std::memcpy(bounce, data, length);  // keeps the read marks where nothing arrives
  }
  // A fresh block clears the status and sense of the previous command, which would otherwise be
  // taken for this one's.
  slot.srb = SRB_ExecSCSICmd{};
  SRB_ExecSCSICmd& srb = slot.srb;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = m_address.adapter;
  srb.SRB_Flags = static_cast<uint8_t>(direction | SRB_EVENT_NOTIFY);
  srb.SRB_Target = m_address.target;
  srb.SRB_Lun = m_address.lun;
  srb.SRB_BufLen = bounce ? length : 0;
  srb.SRB_BufPointer = bounce;
  srb.SRB_SenseLen = static_cast<uint8_t>(std::min<uint32_t>(m_dwSenseLength, sizeof srb.SenseArea));
  srb.SRB_CDBLen = static_cast<uint8_t>(cdbLength);
  srb.SRB_PostProc = slot.event;
  std::memcpy(srb.CDBByte, cdb, cdbLength);

  // This must come before the send. The event is still set from the last command and would end the
  // wait at once, while a reset after the send could wipe out this command's own completion.
  ResetEvent(slot.event);
  m_library.send(&srb);
  bool abandoned = false;
  if (LoadStatus(srb.SRB_Status) == SS_PENDING) {
    const HANDLE waits[2] = {slot.event, m_hAbandon};
    // With the default grace, a 5000 ms time-out waits up to 15000 ms. Completion stands first in
    // the array, so it wins when both events are set. The status byte, not the wake reason,
    // decides below whether the command is finished.
    const DWORD woke = WaitForMultipleObjects(m_hAbandon ? 2 : 1, waits, FALSE, m_dwTimeout + m_dwCompletionGrace);
    // Given up from another thread: a last short chance to complete.
    if (woke == WAIT_OBJECT_0 + 1 && LoadStatus(srb.SRB_Status) == SS_PENDING) {
      abandoned = WaitForSingleObject(slot.event, kAbandonWaitMs) != WAIT_OBJECT_0;
    }
  }

  // A command that finished during the short extra wait skips this branch and is handled normally.
  // Otherwise the sender gets PIX_ERR_CANCEL without the operator being asked, and no data is
  // copied back, even if the abort succeeds.
  if (abandoned && LoadStatus(srb.SRB_Status) == SS_PENDING) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "pending command given up; left to the adapter\n");
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = m_address.adapter;
    abort.SRB_ToAbort = &srb;
    m_library.send(&abort);
    if (LoadStatus(srb.SRB_Status) == SS_PENDING) {
      // The adapter keeps the request block, its event and its data.
      (void)m_pSlot.release();
      // The slot was released, not destroyed, so the references to it remain valid and its memory
      // is deliberately never freed. The next Open makes a new slot and clears this flag.
      m_bRetired = true;
    }
    StatusCheck(PIX_ERR_CANCEL, nullptr);
  }

  if (LoadStatus(srb.SRB_Status) == SS_PENDING) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "timed out command; SHOULD NEVER HAPPEN.  about to abort\n");
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = m_address.adapter;
    abort.SRB_ToAbort = &srb;
    m_library.send(&abort);
    // The abort has its time to take effect; while the command is still
    // pending after it, the operator decides whether to wait on.
    const auto waitForCompletion = [&](uint32_t ms) {
      const DWORD start = GetTickCount();
      // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32
      // ms. Waiting in slices of 50 ms lets the status be noticed even if the event is never set.
      while (LoadStatus(srb.SRB_Status) == SS_PENDING && GetTickCount() - start < ms)
        WaitForSingleObject(slot.event, 50);
    };
    waitForCompletion(m_dwAbortWait);
    while (LoadStatus(srb.SRB_Status) == SS_PENDING) {
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Prompting user for abort/retry\n");
      if (!RetryHungCommand()) {
        SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "User answered cancel; this may not be safe.\n");
        break;
      }
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "User answered try again.\n");
      waitForCompletion(m_dwAbortWait);
    }
    if (LoadStatus(srb.SRB_Status) == SS_PENDING) {
      // The adapter still owns the request block, its event and its data:
      // leave the slot to it and take the device out of service.
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "command did not abort; retiring the device\n");
      (void)m_pSlot.release();
      m_bRetired = true;
      // A probe first reports the code belonging to the pending status, which lets Match pass a
      // hung scanner on as an error instead of a mismatch. If that yields no code, the time-out
      // below is thrown.
      if (m_bProbing) SDKScsiC::CheckStatus(0, &srb);  // still pending
      StatusCheck(PIX_ERR_TIMEOUT, nullptr);
    }
  }

  const uint8_t status = LoadStatus(srb.SRB_Status);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Command done; status == 0x%x(srb), 0x%x(ha), 0x%x(targ)\n", status, srb.SRB_HaStat,
                srb.SRB_TargStat);
  if (status != SS_COMP) SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "SCSI command did NOT complete successfully\n");
  // Data and sense are copied out before the status is judged, because StatusCheck may throw. The
  // caller thus keeps whatever a failed read delivered, and GetSense can still explain the
  // failure.
  if (bounce && direction == SRB_DIR_IN) std::memcpy(data, bounce, length);
  std::memcpy(m_abSense.data(), srb.SenseArea, sizeof srb.SenseArea);
  StatusCheck(0, &srb);
}

void SDKScsiC::Execute(const uint8_t* cdb, void* data, uint32_t length, uint32_t direction) {
  SendCommand(cdb, 0, data, length, direction);
}

void SDKScsiC::ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: ExecRead here [%d]", m_address.lun);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: ExecRead here1 [%d]", m_address.lun);
  SDKCommandFormsC::ExecRead(cdb, buffer, length);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: ExecRead here2 [%d]", m_address.lun);
}

void SDKScsiC::GetSense(SDKCmdC& block) {
  // The shorter of the two sizes limits the copy, so a larger block keeps its remaining bytes.
  // Simulated and refused commands leave the stored sense as it was.
  std::memcpy(block.GetBuffer(), m_abSense.data(), std::min<size_t>(block.GetSize(), m_abSense.size()));
  SDKDebugPrint(SDK_DEBUG_SCSI_DATA, "Got Sense Data:\n");
  devforms::DumpBlock(block, SDK_DEBUG_SCSI_DATA);
}

void SDKScsiC::Inquire(uint32_t length) {
  // Cleared first, so a failed INQUIRY leaves no bytes that count as valid. The new length is set
  // only after the read has succeeded.
  m_dwInquiryLength = 0;
  if (length > kMaxInquiry) SDKThrow(PIX_ERR_PARAM);  // the allocation length is one byte
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "About to run Inquiry on %d-%d.%d", m_address.adapter, m_address.target,
                m_address.lun);
  InquiryCDB cdb;
  cdb.ucAllocationLength.Set(length);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Inquire here [%d]", m_address.lun);
  SDKScsiC::ExecRead(cdb, m_abInquiry.data(), length);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Inquire here2 [%d]", m_address.lun);
  m_dwInquiryLength = length;
  InquiryData data;
  // The block serves only the trace dump, so bytes beyond its size are left out here but stay in
  // m_abInquiry.
  std::memcpy(data.GetBuffer(), m_abInquiry.data(), std::min<uint32_t>(length, data.GetSize()));
  devforms::DumpBlock(data, SDK_DEBUG_SCSI_DATA);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Inquire here3 [%d]", m_address.lun);
}
