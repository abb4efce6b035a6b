// SCSI status and sense data as the scanner reports them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "isis/scsisense.h"

namespace vzsim {

namespace status {
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr uint8_t kBusy = 0x08;
inline constexpr uint8_t kReservationConflict = 0x18;
}  // namespace status

// Sense keys and the conditions the scanner raises (ASC in the high byte,
// ASCQ low), under the names the driver's command layer reads them by.
namespace sensekey {
using namespace scsisense::key;
}  // namespace sensekey
namespace asc {
using namespace scsisense::asc;
}  // namespace asc

struct SenseCondition {
  uint8_t key = 0;
  uint16_t ascq = 0;         // ASC << 8 | ASCQ
  bool ili = false;          // incorrect length: fewer bytes than asked (end of a page)
  bool eom = false;          // end of medium
  uint32_t information = 0;  // residue when ili is set
};

// Fixed-format sense data, 14 significant bytes (additional length 6), 18 in all.
inline constexpr size_t kSenseBytes = 18;
std::array<uint8_t, kSenseBytes> encodeSense(const SenseCondition& c);

}  // namespace vzsim
