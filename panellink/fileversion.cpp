/*
 * Parses a module's version text into numbers, compares them field by field and picks the settings
 * block size from the result.
 */
#include "panellink/fileversion.h"

#include <algorithm>

#include "panellink/drvsetting.h"

std::optional<std::vector<uint32_t>> ParseFileVersion(std::string_view text) {
  std::vector<uint32_t> fields;
  size_t i = 0;
  auto isSeparator = [](char c) { return c == ',' || c == '.' || c == ' ' || c == '\t'; };
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A run of separators counts as one, and any other character ends the text: "1.6b2" gives {1,
  // 6}.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + uint64_t(text[i] - '0');
      // Tested after each digit, so the 64-bit value cannot overflow; 4294967296 is refused at its
      // last digit.
      if (value > UINT32_MAX) return std::nullopt;
      ++i;
    }
    fields.push_back(uint32_t(value));
    while (i < text.size() && isSeparator(text[i])) ++i;
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

int CompareFileVersion(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = i < a.size() ? a[i] : 0;
    const uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

size_t SettingSizeForOldModule(std::string_view fileVersion) {
  const auto version = ParseFileVersion(fileVersion);
  if (!version) return kSettingSize148;
  // Fields compare as numbers: "1, 10, 0, 0" is above 1.7 because 10 > 7, and gets 148.
  if (CompareFileVersion(*version, {1, 5}) < 0) return kSettingSize132;
  if (CompareFileVersion(*version, {1, 7}) < 0) return kSettingSize140;
  return kSettingSize148;
}
