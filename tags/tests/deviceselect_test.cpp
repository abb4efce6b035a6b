/*
 * Checks device texts made of a model, the word on and a connection: splitting and joining them,
 * and finding the model that belongs to one. Whole-name lookup and prefix lookup both ignore case
 * and answer an index into the given list, or nothing.
 */
#include "tags/deviceselect.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceText, SplitsAtTheLastJoinWithTextAfterIt) {
  struct Case {
    const char* text;
    bool split;
    const char* model;
    const char* connection;
  };
  // The third row ends in a join with nothing after it, so the split moves back to the one before.
  const Case cases[] = {
      {"Zerin VZ-5280CII on STI - 0001", true, "Zerin VZ-5280CII", "STI - 0001"},
      {"A on B on C", true, "A on B", "C"},
      {"A on B on ", true, "A", "B on "},
      {" on None", true, "", "None"},
      {" on ", false, "", ""},
      {"No Devices Found", false, "", ""},
      {"Model on", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto parts = SplitDeviceText(c.text);
    ASSERT_EQ(parts.has_value(), c.split) << c.text;
    if (!parts) continue;
    EXPECT_EQ(parts->model, c.model) << c.text;
    EXPECT_EQ(parts->connection, c.connection) << c.text;
  }
  EXPECT_EQ(JoinDeviceText("", ""), " on ");
  EXPECT_EQ(JoinDeviceText("Zerin VZ-5280CII", "None"), "Zerin VZ-5280CII on None");
}

TEST(ModelMatch, CaseInsensitiveAndLongestPrefixWins) {
  const std::vector<std::string> models = {"Zerin VZ", "Zerin VZ-5280CII", "Other"};
  EXPECT_EQ(FindModelNoCase(models, "zerin vz-5280cii"), 1u);
  EXPECT_FALSE(FindModelNoCase(models, "Zerin VZ-5280").has_value());
  // Both Zerin entries are prefixes here and the longer, index 1, wins; VZ-4000 below fits the
  // shorter alone.
  EXPECT_EQ(PickModelForDevice(models, "ZERIN VZ-5280CII on None"), 1u);
  EXPECT_EQ(PickModelForDevice(models, "Zerin VZ-4000 on None"), 0u);
  EXPECT_FALSE(PickModelForDevice(models, "No Devices Found").has_value());
  EXPECT_FALSE(PickModelForDevice({""}, "anything").has_value());
}

}  // namespace
