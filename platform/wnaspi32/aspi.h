// ASPI for Win32 request blocks and codes, as the ASPI stand-in and its
// callers use them. Blocks are byte-packed; on 64-bit Windows the fields
// that hold addresses (buffer, completion event or routine, the block to
// abort) are pointer-sized and the offsets after them move accordingly.
#pragma once
#include <cstdint>

namespace aspi {

enum : uint8_t {
  SC_HA_INQUIRY = 0x00,
  SC_GET_DEV_TYPE = 0x01,
  SC_EXEC_SCSI_CMD = 0x02,
  SC_ABORT_SRB = 0x03,
  SC_RESET_DEV = 0x04,
  SC_RESCAN_SCSI_BUS = 0x07,
  SC_GETSET_TIMEOUTS = 0x08,
};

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

enum : uint8_t {
  SRB_POSTING = 0x01,
  SRB_DIR_IN = 0x08,
  SRB_DIR_OUT = 0x10,
  SRB_EVENT_NOTIFY = 0x40,
};

enum : uint8_t { HASTAT_OK = 0x00, HASTAT_SEL_TO = 0x11 };

#pragma pack(push, 1)
struct SRB_Header {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};

struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  uint8_t HA_Unique[16];  // 0-1 buffer alignment mask, 3 targets, 8-11 transfer unit count
  uint16_t HA_Rsvd1;
};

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

struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};

struct SRB_BusDeviceReset {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
};

struct SRB_GetSetTimeouts {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint32_t SRB_Timeout;  // seconds
};

struct ASPI32BUFF {
  uint8_t* AB_BufPointer;
  uint32_t AB_BufLen;
  uint32_t AB_ZeroFill;
  uint32_t AB_Reserved;
};
#pragma pack(pop)

constexpr unsigned kPtrGrowth = sizeof(void*) - 4;
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(sizeof(SRB_ExecSCSICmd) == 96 + 3 * kPtrGrowth);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, CDBByte) == 48 + 3 * kPtrGrowth);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SenseArea) == 64 + 3 * kPtrGrowth);

}  // namespace aspi
