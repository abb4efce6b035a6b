// The blocks of the Still Image escape that carries one SCSI command, as the
// driver, the ASPI bridge and the stand-in STI.DLL all see them. Portable: no
// windows.h.
//
// The request holds two addresses, which are pointer-sized; the block keeps
// its 4-byte packing: 32 bytes in a 32-bit build, 40 in a 64-bit one. The
// status block has no address and keeps its 68 bytes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Escape codes sent to the open device.
enum : uint32_t {
  STI_ESCAPE_SCSI_REQUEST = 1,  // in-data: address of a StiScsiRequest
  STI_ESCAPE_QUERY_LARGE = 2,   // in-data: address of a 32-bit word set to 1 when offered
  STI_ESCAPE_ENABLE_LARGE = 3,  // in-data: the value 1 itself
};

// StiScsiRequest::dwDirection.
enum : uint32_t {
  STI_DIR_NONE = 0,
  STI_DIR_IN = 1,
  STI_DIR_OUT = 2,
  STI_DIR_SET_SENSE_LENGTH = 3,  // new sense length in Cdb[0..1], little-endian
};

inline constexpr size_t kStiCdbBytes = 10;
inline constexpr size_t kStiSenseBytes = 64;

#pragma pack(push, 4)
struct StiScsiStatus {
  uint32_t dwStatus;  // request status values (SS_COMP...); 4 after the driver's REQUEST SENSE
  uint8_t Sense[kStiSenseBytes];
};
static_assert(sizeof(StiScsiStatus) == 68);

struct StiScsiRequest {
  uint32_t dwDirection;
  uint8_t Cdb[kStiCdbBytes];
  uint16_t wCdbLength;
  uint32_t dwDataLength;
  void* pData;
  StiScsiStatus* pStatus;
  uint32_t dwReserved;
};
#pragma pack(pop)
static_assert(offsetof(StiScsiRequest, Cdb) == 4);
static_assert(offsetof(StiScsiRequest, wCdbLength) == 14);
static_assert(offsetof(StiScsiRequest, dwDataLength) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(StiScsiRequest) == 32);
static_assert(offsetof(StiScsiRequest, pData) == 20);
#else
static_assert(offsetof(StiScsiRequest, pData) == 20);
static_assert(offsetof(StiScsiRequest, pStatus) == 28);
static_assert(sizeof(StiScsiRequest) == 40);
#endif

// One entry of the driver's Still Image device list: the description in the
// ANSI code page and the service's internal device name (wide).
struct SDKStiDeviceEntry {
  char szDescription[128];  // at most 32 characters used
  char16_t wszInternalName[129];
};
static_assert(sizeof(SDKStiDeviceEntry) == 386);
