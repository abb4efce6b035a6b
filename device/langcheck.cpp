/*
 * Answers whether a list file enables a language. The full id and its primary part are each mapped
 * to a key name, then looked up in the driver's section and, failing that, in "Common". No reader
 * means yes.
 */
#include "device/langcheck.h"

#include <cstdlib>

namespace vz {
namespace {

// GetPrivateProfileInt's reading: leading digits, default when absent.
int ReadInt(const ListFileReader& read, const std::string& section, const std::string& key, int fallback) {
  const auto text = read(section.c_str(), key.c_str());
  if (!text) return fallback;
  return static_cast<int>(std::strtol(text->c_str(), nullptr, 10));
}

}  // namespace

bool IsLanguageInList(uint32_t languageId, const std::string& driverSection, const ListFileReader& read) {
  if (!read) return true;
  const std::string fullNumber = std::to_string(languageId);
  // The low ten bits are the primary language: 1033 (0x409) gives 9.
  const std::string primaryNumber = std::to_string(languageId & 0x3FF);
  const std::string full = read("Languages", fullNumber.c_str()).value_or(fullNumber);
  const std::string primary = read("Languages", primaryNumber.c_str()).value_or(primaryNumber);

  const int a = ReadInt(read, driverSection, full, -1);
  const int b = ReadInt(read, driverSection, primary, -1);
  if (a == 1 || b == 1) return true;
  // A 1 for either key has already won; -1 marks an absent key.
  if (a == 0 || b == 0) return false;
  return ReadInt(read, "Common", full, 0) == 1 || ReadInt(read, "Common", primary, 0) == 1;
}

}  // namespace vz
