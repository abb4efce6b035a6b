/*
 * Builds the command bytes for the service data read and turns the returned bytes into four
 * numbers.
 */
#include "panellink/servicedata.h"

std::array<uint8_t, 10> ServiceDataCdb(uint8_t lun) {
  std::array<uint8_t, 10> cdb{};
  cdb[0] = 0x28;
  // The unit goes in the top three bits: unit 3 gives 0x60.
  cdb[1] = uint8_t((lun & 0x07) << 5);
  cdb[2] = kServiceDataType;
  cdb[6] = uint8_t(kServiceDataLength >> 16);
  cdb[7] = uint8_t(kServiceDataLength >> 8);
  cdb[8] = uint8_t(kServiceDataLength);
  return cdb;
}

std::array<uint32_t, 4> DecodeServiceData(std::span<const uint8_t> data) {
  std::array<uint32_t, 4> numbers{};
  for (size_t n = 0; n < numbers.size(); ++n) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t i = n * 4 + b;
      // Most significant byte first: 00 00 01 02 gives 258.
      v = (v << 8) | (i < data.size() ? data[i] : 0u);
    }
    numbers[n] = v;
  }
  return numbers;
}
