#pragma once
// printf-style text for the driver's log lines, cut at 255 characters.

#include <array>
#include <cstdio>
#include <string>

namespace vz {

std::string Format(const char* fmt, auto... values) {
  std::array<char, 256> text{};
  std::snprintf(text.data(), text.size(), fmt, values...);
  return text.data();
}

}  // namespace vz
