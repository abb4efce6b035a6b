#include "scsi/scancmds.h"

#include <algorithm>

namespace vz {

std::uint8_t WindowCompressionType(long tiffCompression) {
  switch (tiffCompression) {
    case 3:  // CCITT T.4
      return 1;
    case 4:  // CCITT T.6
      return 3;
    default:  // 1 none, and anything the scanner does not compress
      return 0;
  }
}

std::uint8_t HalftoneLevel(int brightness) {
  const int b = std::clamp(brightness, 1, 255);
  return static_cast<std::uint8_t>((b - 1) * 7 / 255 + 1);
}

std::uint8_t ClampWindowByte(long value) { return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L)); }

}  // namespace vz
