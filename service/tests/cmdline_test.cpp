// The tool's command line, its language setting and its file paths.
#include "service/cmdline.h"

#include <gtest/gtest.h>

namespace vz::svc {
namespace {

TEST(CommandLine, Walk) {
  struct Case {
    std::vector<std::string> words;
    std::optional<unsigned> language;
    bool ignoreMultiple;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, false},
      {{"/LANG", "1041"}, 1041, false},
      {{"-lang", "1036", "ignore_multiple"}, 1036, true},
      {{"/Ignore_Multiple"}, std::nullopt, true},
      {{"lang"}, std::nullopt, false},                     // nothing after it: no read past the words
      {{"ignore_multiple", "lang"}, std::nullopt, true},   // the same at the end
      {{"lang", "ignore_multiple"}, std::nullopt, false},  // the id is consumed even when it is no number
      {{"lang", "0"}, std::nullopt, false},
      {{"lang", "70000"}, std::nullopt, false},
      {{"lang", "12ab"}, std::nullopt, false},
      {{"other", "words", "lang", "2052"}, 2052, false},
      {{"//lang", "1041"}, std::nullopt, false},  // only one leading mark is skipped
  };
  for (const Case& c : cases) {
    const ToolCommandLine line = WalkCommandLine(c.words);
    std::string shown;
    for (const auto& w : c.words) shown += w + " ";
    EXPECT_EQ(line.language, c.language) << shown;
    EXPECT_EQ(line.ignoreMultiple, c.ignoreMultiple) << shown;
  }
}

TEST(CommandLine, LanguageSettingAndPaths) {
  EXPECT_EQ(ParseLanguageSetting("1041"), 1041u);
  EXPECT_EQ(ParseLanguageSetting("XXXX"), std::nullopt);
  EXPECT_EQ(ParseLanguageSetting("xxxx"), std::nullopt);
  EXPECT_EQ(ParseLanguageSetting(""), std::nullopt);
  EXPECT_EQ(ParseLanguageSetting("abc"), std::nullopt);
  EXPECT_EQ(ToolIniPath("C:\\Tools\\Service.exe"), "C:\\Tools\\Service.ini");
  EXPECT_EQ(ToolIniPath("ab"), "abini");
  EXPECT_EQ(SharedLinkLibraryPath("C:\\WINDOWS"), "C:\\Program Files\\Zerin Electronics\\Shared Files\\panellink.dll");
  EXPECT_EQ(SharedLinkLibraryPath("D:\\OS\\WINNT"),
            "D:\\OS\\Program Files\\Zerin Electronics\\Shared Files\\panellink.dll");
  EXPECT_EQ(UpperCased("abc1"), "ABC1");
}

}  // namespace
}  // namespace vz::svc
