// What a program needs to use the ASPI bridge stibridge.dll: the model-name
// callback, the device record, the exports of both builds with their
// ordinals, and the record in which a failed command travels (command bytes
// and sense), shared by the bridge and the adjustment tool. Portable: no
// windows.h.
//
// Two builds under the one name stibridge.dll:
//  - started on request (the panel program): the six ASPI functions and
//    StartASPI32, EndASPI32, GetASPI32DeviceInfo, SwitchTarget; nothing is
//    opened before StartASPI32;
//  - started at load (the adjustment tool): the six ASPI functions only; it
//    finds the scanner itself with its own model list on the first call,
//    or passes every call through to the system's WNASPI32.DLL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isis/aspi.h"

// The caller's model names: kind 0 names a Still Image device's local name
// must begin with, kind 1 names "vendor product" of a SCSI INQUIRY must begin
// with; index from 0; null after the last name.
extern "C" typedef const char* (*MODELNAMEPROC)(int32_t kind, int32_t index);
enum : int32_t { MODELNAME_STI = 0, MODELNAME_SCSI = 1 };
// Names of a caller's list read before the search gives up on it.
inline constexpr int32_t kMaxModelNames = 256;

// Device kinds of ASPI32DEVICEINFO::dwKind. Bit 0x10 names the ASPI side.
enum : uint32_t {
  ASPI32_KIND_SCSI = 17,       // SCSI scanner through the ASPI layer
  ASPI32_KIND_STI = 33,        // Still Image device
  ASPI32_KIND_STI_LARGE = 34,  // Still Image device in the large-transfer mode
  ASPI32_KIND_ASPI_BIT = 0x10,
};

// The bridge's device record (GetASPI32DeviceInfo; SwitchTarget reads only
// kind, adapter and target). No addresses: 184 bytes everywhere.
#pragma pack(push, 1)
struct ASPI32DEVICEINFO {
  uint32_t dwSize;  // the caller sets sizeof(ASPI32DEVICEINFO)
  uint32_t dwStarted;
  uint32_t dwKind;
  int32_t nHaId;      // -1 for a Still Image device
  int32_t nTargetId;  // -1 for a Still Image device
  char szDeviceName[32];
  char szInternalName[128];
  uint32_t dwMaxTransfer;  // 0x10000, or 0x100000 in the large-transfer mode
};
#pragma pack(pop)
static_assert(sizeof(ASPI32DEVICEINFO) == 184);
static_assert(offsetof(ASPI32DEVICEINFO, szDeviceName) == 20);
static_assert(offsetof(ASPI32DEVICEINFO, szInternalName) == 52);
static_assert(offsetof(ASPI32DEVICEINFO, dwMaxTransfer) == 180);

// A failed command: its bytes (up to 10), their count and 14 sense bytes.
#pragma pack(push, 1)
struct Error {
  uint8_t abCdb[10];
  uint8_t ucCdbLength;
  uint8_t abSense[14];
};
#pragma pack(pop)
static_assert(sizeof(Error) == 25);

// Longest command block the bridge carries.
inline constexpr uint8_t kBridgeMaxCdb = 10;

// Exports. Started-on-request build: ordinals 1-5, 7 and 100-103; started-at-
// load build: the six ASPI functions as ordinals 1-6 in alphabetical order.
extern "C" {
typedef uint32_t (*PFN_BridgeGetASPI32SupportInfo)(void);
typedef uint32_t (*PFN_BridgeSendASPI32Command)(void* srb);
typedef int32_t (*PFN_BridgeASPI32Buffer)(ASPI32BUFF* buffer);  // GetASPI32Buffer, FreeASPI32Buffer
typedef uint32_t (*PFN_BridgeGetASPI32DllVersion)(void);
typedef int32_t (*PFN_BridgeTranslateASPI32Address)(uint32_t* path, uint32_t* devnode);
typedef int32_t (*PFN_StartASPI32)(MODELNAMEPROC proc);
typedef int32_t (*PFN_EndASPI32)(void);
typedef int32_t (*PFN_GetASPI32DeviceInfo)(ASPI32DEVICEINFO* info);
typedef void (*PFN_SwitchTarget)(const ASPI32DEVICEINFO* info);
}

namespace stibridge {
// Ordinals of the started-on-request build.
enum : uint16_t {
  kOrdGetASPI32SupportInfo = 1,
  kOrdSendASPI32Command = 2,
  kOrdFreeASPI32Buffer = 3,
  kOrdGetASPI32Buffer = 4,
  kOrdGetASPI32DllVersion = 5,
  kOrdTranslateASPI32Address = 7,
  kOrdStartASPI32 = 100,
  kOrdEndASPI32 = 101,
  kOrdGetASPI32DeviceInfo = 102,
  kOrdSwitchTarget = 103,
};
// Ordinals of the started-at-load build.
enum : uint16_t {
  kLoadOrdFreeASPI32Buffer = 1,
  kLoadOrdGetASPI32Buffer = 2,
  kLoadOrdGetASPI32DllVersion = 3,
  kLoadOrdGetASPI32SupportInfo = 4,
  kLoadOrdSendASPI32Command = 5,
  kLoadOrdTranslateASPI32Address = 6,
};
}  // namespace stibridge
