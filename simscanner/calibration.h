// The per-unit tables the scanner stores, as they leave the factory. Each
// table has values that tell it apart from every other one, so a reader of
// the tables can check that it asked for the right slot:
//   contrast, level l (1-7), slot s (colour c + 6 for the back):
//       v(i) = clamp(128 + (i - 128) * (4 + l) / 8 + s)
//   fixed contrast, slot s:       v(i) = clamp(i * 15 / 16 + 8 + s)
//   brightness, colour code c:    signed offset (i - 127) / 2 + c, as a byte
//   threshold, front / back:      v(i) = clamp(i * 3 / 4 + 32), + 3 for the back
#pragma once
#include <cstdint>

#include "simscanner/state.h"

namespace vzsim {

uint8_t factoryContrast(int level, int slot, int i);
uint8_t factoryFixedContrast(int slot, int i);
uint8_t factoryBrightness(int colour, int i);
uint8_t factorySlice(int side, int i);
void fillFactoryCalibration(ScannerState& state);

}  // namespace vzsim
