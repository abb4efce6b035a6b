#include "device/serviceproxy.h"

#include <cstring>
#include <memory>
#include <new>

#include "isis/sdkisis.h"

namespace vz {

namespace {

std::unique_ptr<uint8_t[]> Reserve(uint32_t length) {
  if (length > kProxyMaxData) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[length == 0 ? 1 : length]());
}

// Runs the block's command; returns the status to report (0: ran well) and
// whether the device itself failed (then its sense bytes are reported).
int32_t Run(ProxyMemory& sender, ProxyDevice& device, const ScsiProxyRequest& request, bool& deviceFailed) {
  if (request.cdbLength == 0 || request.cdbLength > kProxyMaxCdb) return PIX_ERR_PARAM;
  // The whole longest command is reserved and zeroed, so a command whose
  // group is longer than what the sender gave never reads past it.
  uint8_t cdb[kProxyMaxCdb] = {};
  if (!sender.Read(request.cdbAddress, cdb, request.cdbLength)) return PIX_ERR_PARAM;

  const uint32_t length = request.dataLength;
  if (request.direction == kProxyDataIn && length != 0) {
    auto buffer = Reserve(length);
    if (!buffer) return PIX_ERR_MEMORY;
    const int32_t code = device.Read(cdb, buffer.get(), length);
    deviceFailed = code != 0;
    // What the command left in the buffer goes back, also after a failure.
    if (!sender.Write(request.dataAddress, buffer.get(), length) && code == 0) return PIX_ERR_PARAM;
    return code;
  }
  if (request.direction == kProxyDataOut && length != 0) {
    auto buffer = Reserve(length);
    if (!buffer) return PIX_ERR_MEMORY;
    if (!sender.Read(request.dataAddress, buffer.get(), length)) return PIX_ERR_PARAM;
    const int32_t code = device.Write(cdb, buffer.get(), length);
    deviceFailed = code != 0;
    return code;
  }
  const int32_t code = device.Command(cdb);
  deviceFailed = code != 0;
  return code;
}

}  // namespace

bool ServeScsiProxyRequest(ProxyMemory& sender, ProxyDevice& device, uint64_t address) {
  ScsiProxyRequest request{};
  if (!sender.Read(address, &request, sizeof request)) return false;
  bool deviceFailed = false;
  const int32_t code = Run(sender, device, request, deviceFailed);
  if (code != 0) {
    request.status = code;
    uint8_t sense[kProxySenseBytes] = {};
    if (deviceFailed) device.SenseOfLastFailure(sense);
    std::memcpy(request.sense, sense, sizeof sense);
  }
  return sender.Write(address, &request, sizeof request);
}

}  // namespace vz
