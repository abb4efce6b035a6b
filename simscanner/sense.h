// SCSI status and sense data as the scanner reports them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vzsim {

namespace status {
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr uint8_t kBusy = 0x08;
inline constexpr uint8_t kReservationConflict = 0x18;
}  // namespace status

namespace sensekey {
inline constexpr uint8_t kNoSense = 0;
inline constexpr uint8_t kRecovered = 1;
inline constexpr uint8_t kNotReady = 2;
inline constexpr uint8_t kMedium = 3;
inline constexpr uint8_t kHardware = 4;
inline constexpr uint8_t kIllegalRequest = 5;
inline constexpr uint8_t kUnitAttention = 6;
inline constexpr uint8_t kAborted = 11;
}  // namespace sensekey

// The conditions the scanner itself raises (ASC in the high byte, ASCQ low).
namespace asc {
inline constexpr uint16_t kRounded = 0x3700;
inline constexpr uint16_t kNoPaper = 0x3A00;
inline constexpr uint16_t kDoubleFeed = 0x8000;
inline constexpr uint16_t kCoverOpen = 0x8001;
inline constexpr uint16_t kJam = 0x8002;
inline constexpr uint16_t kParamListLength = 0x1A00;
inline constexpr uint16_t kInvalidOpcode = 0x2000;
inline constexpr uint16_t kInvalidFieldInCdb = 0x2400;
inline constexpr uint16_t kUnsupportedLun = 0x2500;
inline constexpr uint16_t kInvalidFieldInParams = 0x2600;
inline constexpr uint16_t kSequenceError = 0x2C00;
inline constexpr uint16_t kTooManyWindows = 0x2C01;
inline constexpr uint16_t kPowerOnReset = 0x2900;
inline constexpr uint16_t kParamsChanged = 0x2A00;
}  // namespace asc

struct SenseCondition {
  uint8_t key = 0;
  uint16_t ascq = 0;        // ASC << 8 | ASCQ
  bool ili = false;         // incorrect length: fewer bytes than asked (end of a page)
  bool eom = false;         // end of medium
  uint32_t information = 0; // residue when ili is set
};

// Fixed-format sense data, 14 significant bytes (additional length 6), 18 in all.
inline constexpr size_t kSenseBytes = 18;
std::array<uint8_t, kSenseBytes> encodeSense(const SenseCondition& c);

}  // namespace vzsim
