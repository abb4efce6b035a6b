// Bytes as spaced upper-case hexadecimal ("15 10 00"), for comparing
// command blocks with what a test expects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace vz::testing {

inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace vz::testing
