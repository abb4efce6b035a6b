// Builds S-record lines for the tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vz::svc::testing {

// The count covers address, data and checksum and must fit two hex digits: with 4 address bytes at
// most 250 data bytes, 4 + 250 + 1 = 255.
inline std::string Record(char type, uint32_t address, const std::vector<uint8_t>& data, int addressBytes,
                          int checksumDelta = 0) {
  std::string s = "S";
  s += type;
  const int count = addressBytes + int(data.size()) + 1;
  char t[3];
  uint32_t sum = uint32_t(count);
  std::snprintf(t, sizeof t, "%02X", count);
  s += t;
  for (int k = addressBytes - 1; k >= 0; --k) {
    const uint8_t b = uint8_t(address >> (8 * k));
    sum += b;
    std::snprintf(t, sizeof t, "%02X", b);
    s += t;
  }
  for (uint8_t b : data) {
    sum += b;
    std::snprintf(t, sizeof t, "%02X", b);
    s += t;
  }
  // One's complement of the sum's low byte: S7 sums to 05 and ends in FA. A checksumDelta other
  // than a multiple of 256 gives a record with a wrong checksum.
  std::snprintf(t, sizeof t, "%02X", uint8_t(~sum + checksumDelta));
  s += t;
  return s + "\n";
}

inline std::string S3(uint32_t address, const std::vector<uint8_t>& data) { return Record('3', address, data, 4); }
inline std::string S2(uint32_t address, const std::vector<uint8_t>& data) { return Record('2', address, data, 3); }
// The end record of a file of S3 records.
inline std::string S7() { return Record('7', 0, {}, 4); }

// Values wrap at 256: seed 250 gives 250, 7, 20.
inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

}  // namespace vz::svc::testing
