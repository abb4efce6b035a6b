// The service window's protocol with the panel program: the message numbers,
// the SCSI request block that lives in the sender's memory, and the serving
// of one request against a device. Portable: the panel program includes it,
// and the serving is tested natively with fakes for memory and device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz {

inline constexpr const char* kServiceWindowClass = "{736434CE-D583-43e8-9B8C-C9FD1583FC0F}";

inline constexpr uint32_t WM_EXEC_SCSICOMMAND = 0x8064;  // sender's pid, request address
inline constexpr uint32_t WM_END_SERVICEWINDOW = 0x8065;
inline constexpr uint32_t WM_SET_PROCESSID = 0x8066;       // sender's pid
inline constexpr uint32_t WM_GET_CONTRASTDATA = 0x8067;    // level | column << 8, destination
inline constexpr uint32_t WM_GET_BRIGHTNESSDATA = 0x8068;  // colour code, destination
inline constexpr uint32_t WM_GET_THRESHOLDDATA = 0x8069;   // side, destination

inline constexpr uint32_t kProxyDataIn = 8;
inline constexpr uint32_t kProxyDataOut = 16;
inline constexpr size_t kProxySenseBytes = 14;
// The longest command block of any operation-code group.
inline constexpr size_t kProxyMaxCdb = 16;
// The most data one request may carry; a longer request is answered as a
// buffer that cannot be reserved.
inline constexpr uint32_t kProxyMaxData = 16u << 20;

// The request block. The two addresses are pointer-sized; every other field
// keeps its place and width.
struct ScsiProxyRequest {
  uint32_t size;       // not read by the driver
  uint32_t direction;  // kProxyDataIn, kProxyDataOut, anything else: no data
  uint32_t cdbLength;
  uint64_t cdbAddress;  // in the sender
  uint32_t dataLength;
  uint64_t dataAddress;             // in the sender
  int32_t status;                   // kept on success, else the error code
  uint8_t sense[kProxySenseBytes];  // after a failed command
  uint8_t reserved[2];
};
static_assert(sizeof(ScsiProxyRequest) == 64);
static_assert(offsetof(ScsiProxyRequest, cdbLength) == 8);
static_assert(offsetof(ScsiProxyRequest, cdbAddress) == 16);
static_assert(offsetof(ScsiProxyRequest, dataLength) == 24);
static_assert(offsetof(ScsiProxyRequest, dataAddress) == 32);
static_assert(offsetof(ScsiProxyRequest, status) == 40);
static_assert(offsetof(ScsiProxyRequest, sense) == 44);

// The sender's memory, as the service window reaches it.
class ProxyMemory {
 public:
  virtual ~ProxyMemory() = default;
  virtual bool Read(uint64_t address, void* out, size_t size) = 0;
  virtual bool Write(uint64_t address, const void* data, size_t size) = 0;
};

// The driver's command layer: each returns 0 or the code of the failure, and
// after a failure SenseOfLastFailure gives the scanner's sense bytes. The CDB
// always points at kProxyMaxCdb bytes.
class ProxyDevice {
 public:
  virtual ~ProxyDevice() = default;
  virtual int32_t Command(const uint8_t* cdb) = 0;
  virtual int32_t Read(const uint8_t* cdb, uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t Write(const uint8_t* cdb, const uint8_t* buffer, uint32_t length) = 0;
  virtual void SenseOfLastFailure(uint8_t (&sense)[kProxySenseBytes]) = 0;
};

// Serves the request at `address` in the sender. False when the block could
// not be read or written back (the sender then sees no answer); otherwise
// the block is back in the sender with its status set: kept when the command
// ran well, else the failure's code (PIX_ERR_PARAM for a block whose command
// or data could not be read or whose lengths are impossible, PIX_ERR_MEMORY
// for data beyond kProxyMaxData).
bool ServeScsiProxyRequest(ProxyMemory& sender, ProxyDevice& device, uint64_t address);

}  // namespace vz
