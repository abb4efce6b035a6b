#include "simscanner/sense.h"

#include "simscanner/bytes.h"

namespace vzsim {

std::array<uint8_t, kSenseBytes> encodeSense(const SenseCondition& c) {
  std::array<uint8_t, kSenseBytes> s{};
  s[0] = 0x70 | (c.ili ? 0x80 : 0x00);  // current error; information valid with a residue
  s[2] = uint8_t((c.key & 0x0F) | (c.ili ? 0x20 : 0) | (c.eom ? 0x40 : 0));
  putBe32(s, 3, c.information);
  s[7] = 6;
  s[12] = uint8_t(c.ascq >> 8);
  s[13] = uint8_t(c.ascq);
  return s;
}

}  // namespace vzsim
