// Sense keys and additional sense codes (ASC in the high byte, ASCQ in the
// low) of the scanner's sense data. The command layer turns them into ISIS
// codes; the virtual scanner raises them. Vendor codes (0x80xx) mean
// different conditions under different sense keys.
#pragma once

#include <cstdint>

namespace scsisense {

namespace key {
inline constexpr uint8_t kNoSense = 0;
inline constexpr uint8_t kRecovered = 1;
inline constexpr uint8_t kNotReady = 2;
inline constexpr uint8_t kMedium = 3;
inline constexpr uint8_t kHardware = 4;
inline constexpr uint8_t kIllegalRequest = 5;
inline constexpr uint8_t kUnitAttention = 6;
inline constexpr uint8_t kAborted = 11;
}  // namespace key

namespace asc {
inline constexpr uint16_t kNone = 0x0000;
// Recovered.
inline constexpr uint16_t kRounded = 0x3700;
// Medium errors.
inline constexpr uint16_t kNoPaper = 0x3A00;
inline constexpr uint16_t kDoubleFeed = 0x8000;
inline constexpr uint16_t kCoverOpen = 0x8001;
inline constexpr uint16_t kJam = 0x8002;
// Hardware errors.
inline constexpr uint16_t kCpuCheck = 0x8001;
inline constexpr uint16_t kRamCheck = 0x8002;
inline constexpr uint16_t kRomCheck = 0x8003;
inline constexpr uint16_t kHardwareFault = 0x8004;
// Illegal requests.
inline constexpr uint16_t kParamListLength = 0x1A00;
inline constexpr uint16_t kInvalidOpcode = 0x2000;
inline constexpr uint16_t kInvalidFieldInCdb = 0x2400;
inline constexpr uint16_t kUnsupportedLun = 0x2500;
inline constexpr uint16_t kInvalidFieldInParams = 0x2600;
inline constexpr uint16_t kSequenceError = 0x2C00;
inline constexpr uint16_t kTooManyWindows = 0x2C01;
inline constexpr uint16_t kInvalidIdentify = 0x3D00;
// Unit attentions.
inline constexpr uint16_t kPowerOnReset = 0x2900;
inline constexpr uint16_t kParamsChanged = 0x2A00;
// Aborted commands.
inline constexpr uint16_t kReselectFailure = 0x4500;
inline constexpr uint16_t kParityError = 0x4700;
inline constexpr uint16_t kInitiatorError = 0x4800;
inline constexpr uint16_t kInvalidMessage = 0x4900;
inline constexpr uint16_t kTimeout = 0x8000;
}  // namespace asc

}  // namespace scsisense
