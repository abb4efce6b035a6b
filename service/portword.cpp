/*
 * Turns bits of a port word that the caller has already read into display text, and maps button
 * ids to bit numbers.
 */
#include "service/portword.h"

namespace vz::svc::portword {

std::string ScsiIdText(uint32_t word) {
  // Bit 22 is the lowest digit: 0x01400000 has bits 22 and 24 set and gives 1 + 4 = 5.
  const int id = int((word >> 22) & 1) + 2 * int((word >> 23) & 1) + 4 * int((word >> 24) & 1);
  return "SCSI ID =  " + std::to_string(id);
}

std::string DipSwitchText(uint32_t word) {
  std::string s = "DIPSW103(1234) =  ";
  // Switch 1 comes first, so 0x02000000 shows as 1000.
  for (int bit = 25; bit <= 28; ++bit) s.push_back((word >> bit) & 1 ? '1' : '0');
  return s;
}

std::optional<int> ButtonBit(int controlId) {
  switch (controlId) {
    case 1034: return 5;   // Pickup Clutch
    case 1035: return 7;   // Separate Clutch
    case 1036: return 6;   // Regist Clutch
    case 1066: return 12;  // Power LED
    case 1081: return 8;
    case 1082: return 9;
    case 1083: return 10;
    case 1084: return 11;
    case 1085: return 30;
    case 1086: return 31;
  }
  return std::nullopt;
}

}  // namespace vz::svc::portword
