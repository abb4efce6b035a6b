// The chain dialog's numbered names and the moves of selected entries.
#include "dialogs/ipchain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vz::dialogs {
namespace {

// The counter appends a blank and a number to the exact text it is given. The name with a trailing
// blank therefore comes out with two blanks before its 1, and the empty name becomes " 1".
// Look-alikes in between do not disturb the count, so the third plain "Inversion" gets 3.
TEST(ChainNames, EachNameCountsOnItsOwnAndExactly) {
  ChainNameCounter names;
  EXPECT_EQ(names.MakeUnique("Inversion"), "Inversion 1");
  EXPECT_EQ(names.MakeUnique("Inversion"), "Inversion 2");
  EXPECT_EQ(names.MakeUnique("inversion"), "inversion 1") << "names are compared exactly";
  EXPECT_EQ(names.MakeUnique("Inversion "), "Inversion  1");
  EXPECT_EQ(names.MakeUnique("Inversion"), "Inversion 3");
  EXPECT_EQ(names.MakeUnique(""), " 1");
  names.Clear();
  EXPECT_EQ(names.MakeUnique("Inversion"), "Inversion 1");
}

TEST(ChainMove, SelectedEntriesCloseUpOnePlaceTowardsTheirEnd) {
  struct Row {
    const char* name;
    std::string list;      // one letter per entry
    std::string selected;  // the letters selected
    int delta;
    std::string after;
  } rows[] = {
      {"one up", "ABCDE", "C", -1, "ACBDE"},
      {"one down", "ABCDE", "C", 1, "ABDCE"},
      {"two apart up make a block", "ABCDE", "BD", -1, "BDACE"},
      {"two apart down make a block", "ABCDE", "BD", 1, "ACEBD"},
      {"first stays at the top", "ABCDE", "A", -1, "ABCDE"},
      {"last stays at the bottom", "ABCDE", "E", 1, "ABCDE"},
      {"block at the top closes up", "ABCDE", "AC", -1, "ACBDE"},
      {"block at the bottom closes up", "ABCDE", "CE", 1, "ABDCE"},
      {"all selected stay", "ABC", "ABC", -1, "ABC"},
      {"all selected stay going down", "ABC", "ABC", 1, "ABC"},
      {"a step of more than one moves one place", "ABCDE", "D", -3, "ABDCE"},
      {"nothing selected", "ABC", "", -1, "ABC"},
      {"no delta", "ABC", "B", 0, "ABC"},
      {"empty list", "", "", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<char> entries(r.list.begin(), r.list.end());
    std::vector<bool> selected;
    for (char c : r.list) selected.push_back(std::string(r.selected).find(c) != std::string::npos);
    // The plan is made from the flags as they stand before the move, then applied to entries and
    // flags together. For BD going up, B takes place 0 and D closes up behind it at place 1, which
    // gives BDACE and not BADCE.
    ApplyChainMove(PlanChainMove(selected, r.delta), entries, selected);
    EXPECT_EQ(std::string(entries.begin(), entries.end()), r.after);
    // The moved entries stay selected and nothing else becomes selected.
    std::string stillSelected;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (selected[i]) stillSelected += entries[i];
    std::string want = r.selected;
    std::string got = stillSelected;
    // Sorting both sides makes this a check of which letters are selected, while their order is
    // already covered by the comparison with r.after.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST(ChainMove, StepsOutsideTheListAreIgnored) {
  std::vector<char> entries{'A', 'B'};
  std::vector<bool> selected{false, true};
  // Each of the first two steps has one index outside the two entries, 5 and then -1. Only {1, 0}
  // fits, and it turns AB into BA.
  ApplyChainMove({{5, 0}, {1, -1}, {1, 0}}, entries, selected);
  EXPECT_EQ(std::string(entries.begin(), entries.end()), "BA");
}

}  // namespace
}  // namespace vz::dialogs
