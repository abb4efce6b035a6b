// Request blocks of the ASPI for Win32 interface, as the driver and the
// stand-in WNASPI32.DLL both see them. Portable: no windows.h, so the virtual
// scanner's native code can include it too.
//
// The blocks are byte-packed. Addresses and handles are pointer-sized; every
// other field keeps its order and width. The sizes of the 32-bit layout are
// pinned beside the 64-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>

// Request kinds (SRB_Cmd).
enum : uint8_t {
  SC_HA_INQUIRY = 0x00,
  SC_GET_DEV_TYPE = 0x01,
  SC_EXEC_SCSI_CMD = 0x02,
  SC_ABORT_SRB = 0x03,
  SC_RESET_DEV = 0x04,
  SC_RESCAN_SCSI_BUS = 0x07,
  SC_GETSET_TIMEOUTS = 0x08,
};

// Request status (SRB_Status); the Still Image status block uses the same values.
enum : uint8_t {
  SS_PENDING = 0x00,
  SS_COMP = 0x01,
  SS_ABORTED = 0x02,
  SS_ABORT_FAIL = 0x03,
  SS_ERR = 0x04,
  SS_INVALID_CMD = 0x80,
  SS_INVALID_HA = 0x81,
  SS_NO_DEVICE = 0x82,
  SS_INVALID_SRB = 0xE0,
  SS_NO_ADAPTERS = 0xE8,
};

// Request flags (SRB_Flags).
enum : uint8_t {
  SRB_POSTING = 0x01,
  SRB_DIR_IN = 0x08,
  SRB_DIR_OUT = 0x10,
  SRB_EVENT_NOTIFY = 0x40,
};

// Adapter status (SRB_HaStat).
enum : uint8_t { HASTAT_OK = 0x00, HASTAT_COMMAND_TIMEOUT = 0x0B, HASTAT_SEL_TO = 0x11 };

// Target status bytes (SRB_TargStat).
enum : uint8_t {
  STATUS_GOOD = 0x00,
  STATUS_CHKCOND = 0x02,
  STATUS_BUSY = 0x08,
  STATUS_RESCONF = 0x18,
};

// GetASPI32SupportInfo: status in bits 8-15, adapter count in bits 0-7.
inline constexpr uint8_t AspiSupportStatus(uint32_t info) { return static_cast<uint8_t>(info >> 8); }
inline constexpr uint8_t AspiSupportAdapterCount(uint32_t info) { return static_cast<uint8_t>(info); }

#pragma pack(push, 1)

// The header every request block starts with.
struct SRB_Header {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

// Adapter inquiry (SC_HA_INQUIRY). No addresses: same layout on every build.
struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;  // 0xFF: no adapter at this number
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  uint8_t HA_Unique[16];  // bytes 0-1 alignment mask, bytes 8-11 maximum transfer pages + 1
  uint16_t HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Unique) == 42);

// Device type of a target (SC_GET_DEV_TYPE).
struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);

// Execute one SCSI command (SC_EXEC_SCSI_CMD).
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t SRB_HaStat;
  uint8_t SRB_TargStat;
  void* SRB_PostProc;  // completion event (SRB_EVENT_NOTIFY) or routine (SRB_POSTING)
  void* SRB_Rsvd2;
  uint8_t SRB_Rsvd3[16];
  uint8_t CDBByte[16];
  uint8_t SenseArea[32];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SRB_ExecSCSICmd) == 96);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64);
#else
static_assert(sizeof(SRB_ExecSCSICmd) == 108);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 28);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 60);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 76);
#endif

// Whether the ASPI layer is still at work on a request it answered
// SS_PENDING: the layer writes the final status, perhaps from a thread of its
// own, so it is read afresh. A request already final needs no wait.
inline bool SrbStillPending(const SRB_ExecSCSICmd& srb) {
  return *static_cast<const volatile uint8_t*>(&srb.SRB_Status) == SS_PENDING;
}

// Abort a pending request (SC_ABORT_SRB).
struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};
static_assert(offsetof(SRB_Abort, SRB_ToAbort) == 8);

// Rescan an adapter's bus (SC_RESCAN_SCSI_BUS).
struct SRB_RescanPort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_RescanPort) == 8);

// Set the command time-out of a target (SC_GETSET_TIMEOUTS, flag 0x10 = set).
struct SRB_GetSetTimeouts {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint32_t SRB_Timeout;  // whole seconds
};
static_assert(sizeof(SRB_GetSetTimeouts) == 14);

// A transfer buffer of the library (GetASPI32Buffer / FreeASPI32Buffer).
struct ASPI32BUFF {
  uint8_t* AB_BufPointer;
  uint32_t AB_BufLen;
  uint32_t AB_ZeroFill;
  uint32_t AB_Reserved;
};

#pragma pack(pop)

// The library's entry points (looked up by name).
extern "C" {
typedef uint32_t (*PFN_SendASPI32Command)(void* srb);
typedef uint32_t (*PFN_GetASPI32SupportInfo)(void);
}
