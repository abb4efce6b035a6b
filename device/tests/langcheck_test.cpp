/*
 * Checks which user interface languages a list file offers for a driver. Reader wraps nested maps
 * as the file, and IsLanguageInList looks a language up through it by name, by number and by
 * primary language.
 */
#include "device/langcheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

vz::ListFileReader Reader(const Ini& ini) {
  // The maps are captured by copy, so the reader does not depend on the caller's object. An absent
  // key gives nullopt, which differs from a "0" that refuses the language.
  return [ini](const char* section, const char* key) -> std::optional<std::string> {
    auto s = ini.find(section);
    if (s == ini.end()) return std::nullopt;
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
  };
}

TEST(LanguageList, NoListFileOffersEveryLanguage) { EXPECT_TRUE(vz::IsLanguageInList(1041, "VZ5280II", nullptr)); }

TEST(LanguageList, DriverSectionThenCommon) {
  const Ini ini = {
      {"Languages", {{"1041", "Japanese"}, {"17", "JapaneseAny"}, {"1031", "German"}, {"7", "GermanAny"}}},
      {"VZ5280II", {{"Japanese", "0"}, {"GermanAny", "1"}}},
      {"Common", {{"French", "1"}, {"1036", "1"}, {"Japanese", "1"}}},
  };
  struct Case {
    uint32_t id;
    bool offered;
  };
  // The primary language is the low ten bits of the id: 2055 & 0x3FF = 7, as for 1031.
  for (const Case& c : {Case{1041, false},   // the driver's 0 wins over Common's 1
                        Case{1031, true},    // primary language offered by the driver
                        Case{2055, true},    // another German: primary 7 maps to GermanAny
                        Case{1036, true},    // unnamed, Common says 1 by number
                        Case{1040, false}})  // nowhere
    EXPECT_EQ(vz::IsLanguageInList(c.id, "VZ5280II", Reader(ini)), c.offered) << c.id;
}

}  // namespace
