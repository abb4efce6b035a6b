// Trace texts of the messages the driver puts on its queues.
#pragma once

#include <cstddef>
#include <string>

class SDKMsgC;

namespace vz {

// "SDKMsgTagLongC(TAG_XRESOLUTION (0x11a), 200)"; "unknown message" for none.
std::string DescribeMessage(const SDKMsgC* message);
// The first bytes of a data message as "%02X " each, at most 192 bytes;
// empty for another kind.
std::string DataHexLine(const SDKMsgC* message);
inline constexpr size_t kTracedDataBytes = 192;

}  // namespace vz
