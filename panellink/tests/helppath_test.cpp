// The folders in which the help file is looked for.
#include "panellink/helppath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HelpPathTest, LanguageThenPrimaryThenEnglish) {
  EXPECT_EQ(HelpPathCandidates("C:\\Program Files", 0x0407, "vz.hlp"),
            (std::vector<std::string>{"C:\\Program Files\\Zerin Electronics\\Help\\0407\\vz.hlp",
                                      "C:\\Program Files\\Zerin Electronics\\Help\\0007\\vz.hlp",
                                      "C:\\Program Files\\Zerin Electronics\\Help\\0009\\vz.hlp"}));
  // Only the low 16 bits name the language.
  EXPECT_EQ(HelpPathCandidates("P", 0x12340C0C, "h")[0], "P\\Zerin Electronics\\Help\\0c0c\\h");
}

TEST(HelpPathTest, PathsThatDoNotFitAreLeftOut) {
  const std::string folder(200, 'x');
  EXPECT_EQ(HelpPathCandidates(folder, 0x0409, std::string(30, 'f')).size(), 3u);
  EXPECT_TRUE(HelpPathCandidates(folder, 0x0409, std::string(40, 'f')).empty());
}

}  // namespace
