// The request and status blocks that carry one SCSI command through the
// Still Image escape call, and the escape codes. Shared by the Still Image
// stand-in and by every caller that sends SCSI commands as escapes.
//
// 64-bit: the two buffer addresses are pointer-sized; the block keeps its
// 4-byte packing, so on 64-bit Windows it is 40 bytes (32 on 32-bit).
#pragma once
#include <cstddef>
#include <cstdint>

namespace sti {

enum : uint32_t {
  kEscapeScsiCommand = 1,       // in-data: address of a StiScsiRequest
  kEscapeGetLargeTransfer = 2,  // in-data: address of a 32-bit word, set to 1 when offered
  kEscapeSetLargeTransfer = 3,  // in-data: the value 1 itself
};

enum : uint32_t {
  kDirectionNone = 0,
  kDirectionIn = 1,
  kDirectionOut = 2,
  kDirectionSetSenseLength = 3,  // the new sense length is a 16-bit value in Cdb[0..1]
};

// Completion status values (those of the ASPI request status).
enum : uint32_t {
  kStatusPending = 0,
  kStatusGood = 1,
  kStatusAborted = 2,
  kStatusError = 4,
  kStatusInvalidCommand = 0x80,
  kStatusInvalidAdapter = 0x81,
  kStatusNoDevice = 0x82,
};

#pragma pack(push, 4)
struct StiScsiStatus;
struct StiScsiRequest {
  uint32_t Direction;
  uint8_t Cdb[10];
  uint16_t CdbLength;
  uint32_t DataLength;
  void* Data;
  StiScsiStatus* Status;
  uint32_t Reserved;
};
struct StiScsiStatus {
  uint32_t Status;
  uint8_t Sense[64];
};
#pragma pack(pop)

static_assert(sizeof(StiScsiStatus) == 68);
static_assert(offsetof(StiScsiRequest, Cdb) == 4);
static_assert(offsetof(StiScsiRequest, CdbLength) == 14);
static_assert(offsetof(StiScsiRequest, DataLength) == 16);
static_assert(offsetof(StiScsiRequest, Data) == 20);
static_assert(offsetof(StiScsiRequest, Status) == 20 + sizeof(void*));
static_assert(offsetof(StiScsiRequest, Reserved) == 20 + 2 * sizeof(void*));
static_assert(sizeof(StiScsiRequest) == (sizeof(void*) == 8 ? 40 : 32));

// Description under which the stand-in lists the virtual scanner, whichever
// model it is.
inline constexpr const wchar_t* kUsbDescription = L"ZERIN VZ-5280CII USB";

}  // namespace sti
