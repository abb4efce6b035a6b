/*
 * Checks how connection names are turned into addresses and back, and which spellings count as a
 * match. SCSI names go through the parser alone and then through formatter and parser together, so
 * the two must agree on one syntax. The remaining tests cover the "None" name and the still image
 * names, which are tied to a device by the end of its internal name.
 */
#include "scsi/connname.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionName, ScsiNamesParseToTheirAddress) {
  struct Case {
    const char* name;
    ScsiAddress address;
  };
  // The number before the dash is the first address field and is 0 when left out; the one after
  // the colon is the last field, also 0 by default. 255 is the largest number taken, and leading
  // zeros do no harm.
  const Case good[] = {
      {"SCSI 3", {0, 3, 0}},   {"SCSI 1-4:2", {1, 4, 2}}, {"SCSI 2-15", {2, 15, 0}},
      {"SCSI 0:7", {0, 0, 7}}, {"SCSI 255", {0, 255, 0}}, {"SCSI 007", {0, 7, 0}},
  };
  for (const auto& c : good) {
    auto parsed = ParseScsiConnectionName(c.name);
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(*parsed, c.address) << c.name;
  }
}

TEST(ConnectionName, MalformedScsiNamesAreRefused) {
  // Numbers above 255 must be refused, not cut to a byte: 259 would turn into 3 and reach another
  // device. Letter case, a doubled blank, a sign and trailing characters each spoil a name too.
  const char* bad[] = {"SCSI",       "SCSI ",      "SCSI 3x",    "scsi 3",     "Scsi 3",  "SCS",     "",
                       "SCSI 259",   "SCSI 256",   "SCSI 1-",    "SCSI 1:",    "SCSI  3", "SCSI -3", "SCSI 3 ",
                       "SCSI 1-2-3", "SCSI 1:2-3", "SCSI 1-999", "SCSI 1:300", "None"};
  for (const char* name : bad) EXPECT_FALSE(ParseScsiConnectionName(name).has_value()) << '"' << name << '"';
}

TEST(ConnectionName, NoneInAnyLetterCase) {
  for (const char* name : {"None", "NONE", "none", "nOnE"}) EXPECT_TRUE(IsNoneConnection(name)) << name;
  for (const char* name : {"Non", "None ", "NoneX", ""}) EXPECT_FALSE(IsNoneConnection(name)) << name;
}

TEST(ConnectionName, EnumeratedNamesReadBackAsTheSameAddress) {
  struct Case {
    ScsiAddress address;
    bool withLun;
    const char* name;
  };
  // The first field is written when it is not 0, the last one on request. What is left out is 0,
  // so parsing restores the same address.
  const Case cases[] = {
      {{0, 4, 0}, false, "SCSI 4"},
      {{1, 4, 0}, false, "SCSI 1-4"},
      {{0, 4, 2}, true, "SCSI 4:2"},
      {{1, 4, 2}, true, "SCSI 1-4:2"},
  };
  for (const auto& c : cases) {
    const std::string name = FormatScsiConnectionName(c.address, c.withLun);
    EXPECT_EQ(name, c.name);
    auto parsed = ParseScsiConnectionName(name);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.address);
  }
}

TEST(ConnectionName, StillImageNamesUseTheLastFourCharactersOfTheInternalName) {
  EXPECT_EQ(MakeStiConnectionName("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001"), "STI - 0001");
  // With fewer than four characters there is no suffix, and the bare prefix comes back.
  EXPECT_EQ(MakeStiConnectionName("abc"), "STI - ");

  // The prefix matches in either letter case, but its blanks must be exact.
  EXPECT_TRUE(IsStiConnectionName("sti - 0001"));
  EXPECT_FALSE(IsStiConnectionName("STI -0001"));
  EXPECT_EQ(StiConnectionSuffix("STI - 00aB"), "00aB");

  EXPECT_TRUE(StiInternalNameMatches("X\\00AB", "00ab"));
  EXPECT_FALSE(StiInternalNameMatches("X\\00AB", "00AC"));
  EXPECT_FALSE(StiInternalNameMatches("abc", "abc"));  // internal names of three characters never match
}

}  // namespace
