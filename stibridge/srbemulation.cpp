#include "stibridge/srbemulation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "stibridge/bridgeblocks.h"

namespace {

void Padded(uint8_t* to, const char* text, size_t width) {
  std::memset(to, ' ', width);
  std::memcpy(to, text, std::min(width, std::strlen(text)));
}

// The block that carries the caller's bytes: only the lengths the bridge can
// send as they are.
std::unique_ptr<SDKCmdC> CommandBlock(const SRB_ExecSCSICmd& srb) {
  std::unique_ptr<SDKCmdC> block;
  switch (srb.SRB_CDBLen) {
    case 6: block = std::make_unique<CDB6>(); break;
    case 8: block = std::make_unique<CDB8>(); break;
    case 10: block = std::make_unique<CDB10>(); break;
    default: return nullptr;
  }
  std::memcpy(block->GetBuffer(), srb.CDBByte, block->GetSize());
  return block;
}

// The bridge shows one adapter (0) with kTargets targets, each of them its
// one scanner; the ASPI side's own address (the adapter and target it was
// probed or switched to) reaches the scanner too. Any other address names a
// device the bridge does not have.
constexpr uint8_t kTargets = 8;

bool IsDeviceAdapter(CScsiIF& device, uint8_t ha) { return ha == 0 || int32_t(ha) == device.GetHaId(); }

bool HasDevice(CScsiIF& device, uint8_t ha, uint8_t target) {
  if (ha == 0 && target < kTargets) return true;
  const int32_t h = device.GetHaId(), t = device.GetTargetId();
  return h >= 0 && t >= 0 && int32_t(ha) == h && int32_t(target) == t;
}

// The status of a request for an address the bridge does not have.
uint8_t AddressStatus(CScsiIF& device, uint8_t ha, uint8_t target) {
  if (!IsDeviceAdapter(device, ha)) return SS_INVALID_HA;
  return HasDevice(device, ha, target) ? SS_COMP : SS_NO_DEVICE;
}

void Execute(SRB_ExecSCSICmd& srb, CScsiIF& device) {
  srb.SRB_Status = SS_COMP;
  srb.SRB_HaStat = HASTAT_OK;
  srb.SRB_TargStat = STATUS_GOOD;
  if (const uint8_t address = AddressStatus(device, srb.SRB_HaId, srb.SRB_Target); address != SS_COMP) {
    srb.SRB_Status = address;  // reaches nothing
    return;
  }
  const bool hasData = srb.SRB_BufLen != 0;
  std::unique_ptr<SDKCmdC> cdb = CommandBlock(srb);
  if (!cdb || (hasData && srb.SRB_BufPointer == nullptr)) {
    // Nothing is sent: a longer block would reach the scanner cut short.
    srb.SRB_Status = SS_INVALID_SRB;
    return;
  }
  try {
    ExecOutcome outcome;
    if (!hasData)
      outcome = device.ExecCommand(*cdb);
    else if (srb.SRB_Flags & SRB_DIR_IN)
      outcome = device.ExecRead(*cdb, srb.SRB_BufPointer, srb.SRB_BufLen);
    else
      outcome = device.ExecWrite(*cdb, srb.SRB_BufPointer, srb.SRB_BufLen);
    if (outcome.status != SS_COMP) {
      srb.SRB_Status = outcome.status;
      srb.SRB_HaStat = outcome.haStat;
      srb.SRB_TargStat = outcome.targStat;
    }
  } catch (const Error& e) {
    srb.SRB_Status = SS_ERR;
    srb.SRB_TargStat = STATUS_CHKCOND;
    std::memcpy(srb.SenseArea, e.abSense, sizeof e.abSense);
  } catch (const std::bad_alloc&) {
    srb.SRB_Status = SS_ERR;
  }
}

uint32_t AdapterInquiry(SRB_HAInquiry& ha, CScsiIF& device) {
  if (ha.SRB_HaId != 0) return ha.SRB_Status = SS_INVALID_HA;
  ha.HA_Count = 1;
  ha.HA_SCSI_ID = 7;
  Padded(ha.HA_ManagerId, "ASPI for WIN32", sizeof ha.HA_ManagerId);
  Padded(ha.HA_Identifier, "STI BRIDGE", sizeof ha.HA_Identifier);
  std::memset(ha.HA_Unique, 0, sizeof ha.HA_Unique);
  ha.HA_Unique[3] = kTargets;
  const uint32_t max = device.GetMaxTransfer();
  std::memcpy(ha.HA_Unique + 8, &max, sizeof max);  // largest transfer in bytes
  return ha.SRB_Status = SS_COMP;
}

uint32_t DeviceType(SRB_GDEVBlock& d, CScsiIF& device, bool found) {
  const uint8_t address = AddressStatus(device, d.SRB_HaId, d.SRB_Target);
  if (address == SS_INVALID_HA) return d.SRB_Status = SS_INVALID_HA;
  found = found && address == SS_COMP;
  d.SRB_DeviceType = found ? 0x06 : 0x1F;  // scanner, or none
  return d.SRB_Status = found ? SS_COMP : SS_NO_DEVICE;
}

}  // namespace

uint32_t RefuseSrb(void* request, uint8_t status, SrbSignalFn signal) {
  if (request == nullptr) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(request);
  header->SRB_Status = status;
  if (header->SRB_Cmd == SC_EXEC_SCSI_CMD) {
    auto& srb = *static_cast<SRB_ExecSCSICmd*>(request);
    if ((srb.SRB_Flags & SRB_EVENT_NOTIFY) && srb.SRB_PostProc != nullptr && signal) signal(srb.SRB_PostProc);
  }
  return status;
}

uint32_t EmulateSrb(void* request, CScsiIF& device, bool deviceFound, SrbSignalFn signal) {
  if (request == nullptr) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(request);
  switch (header->SRB_Cmd) {
    case SC_EXEC_SCSI_CMD: {
      auto& srb = *static_cast<SRB_ExecSCSICmd*>(request);
      Execute(srb, device);
      if ((srb.SRB_Flags & SRB_EVENT_NOTIFY) && srb.SRB_PostProc != nullptr && signal) signal(srb.SRB_PostProc);
      return SS_PENDING;
    }
    case SC_HA_INQUIRY: return AdapterInquiry(*static_cast<SRB_HAInquiry*>(request), device);
    case SC_GET_DEV_TYPE: return DeviceType(*static_cast<SRB_GDEVBlock*>(request), device, deviceFound);
    case SC_ABORT_SRB:
      // Every request is complete before SendASPI32Command returns.
      return header->SRB_Status = SS_ABORT_FAIL;
    default: return header->SRB_Status = SS_INVALID_CMD;
  }
}
