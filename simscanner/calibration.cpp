#include "simscanner/calibration.h"

#include <algorithm>

namespace vzsim {

uint8_t factoryContrast(int level, int slot, int i) {
  return uint8_t(std::clamp(128 + (i - 128) * (4 + level) / 8 + slot, 0, 255));
}
uint8_t factoryFixedContrast(int slot, int i) { return uint8_t(std::clamp(i * 15 / 16 + 8 + slot, 0, 255)); }
uint8_t factoryBrightness(int colour, int i) { return uint8_t(int8_t((i - 127) / 2 + colour)); }
// The slice falls as the brightness rises, as the scanner's own line art
// does: a brighter setting leaves fewer pixels below the threshold.
uint8_t factorySlice(int side, int i) { return uint8_t(std::clamp(224 - i * 3 / 4 + 3 * side, 0, 255)); }

void fillFactoryCalibration(ScannerState& st) {
  for (int i = 0; i < 256; ++i) {
    for (int l = 1; l <= 7; ++l)
      for (int s = 0; s < 12; ++s) st.contrast[l - 1][s][i] = factoryContrast(l, s, i);
    for (int s = 0; s < 12; ++s) st.fixedContrast[s][i] = factoryFixedContrast(s, i);
    for (int c = 0; c < 8; ++c) st.brightness[c][i] = factoryBrightness(c, i);
    for (int side = 0; side < 2; ++side) st.slice[side][i] = factorySlice(side, i);
  }
}

}  // namespace vzsim
