/*
 * Runs LoadGammaFile and LoadDitherFile without a dialog or disk. Files supplies the chosen path
 * and the text, FakeTag stands in for the table and length tags and records what the loader
 * stores, and Outcome turns a thrown error into a number that can be compared. Each table row then
 * checks the result code together with the tags: a good file must fill them, and a refused one
 * must leave them untouched.
 */
#include "sdklib/gammadither.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "isis/sdktype.h"

namespace vz::sdk {
namespace {

// A table or length tag that records what was stored and allows a set of
// values (all values when the set is empty).
struct FakeTag : LoadTag {
  std::set<long> allowed;
  std::map<int, long> values;
  // No stored count can be -1, so a length that was never set stays recognizable.
  long length = -1;
  // Counts both kinds of store but not CheckChoice, so 0 proves that a refused load at most asked
  // and never wrote.
  int sets = 0;
  void CheckChoice(long v) override {
    if (!allowed.empty() && !allowed.count(v)) SDKThrow(-4501);
  }
  void SetLong(int index, long v) override {
    values[index] = v;
    ++sets;
  }
  void SetLength(long n) override {
    length = n;
    ++sets;
  }
};

// An empty chosen plays the cancelled dialog, and exists = false lets the dialog succeed but makes
// the read throw -4515. The lambdas capture copies because they run after the parameters are gone.
FileAccess Files(std::optional<std::string> chosen, std::string content, bool exists = true) {
  FileAccess f;
  f.choose = [chosen](bool) { return chosen; };
  f.read = [content, exists](const std::string&) -> std::string {
    if (!exists) SDKThrow(-4515);
    return content;
  };
  return f;
}

// Returned and thrown codes come out the same way, so a case needs a single want value. Exceptions
// of other types pass through and fail the test.
int Outcome(const std::function<int()>& run) {
  try {
    return run();
  } catch (const SDKErrorC& e) {
    return e.code;
  }
}

TEST(GammaFile, LoadsOrRefusesAsATable) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::string text;
    bool exists;
    std::set<long> lengths;
    int want;
    std::vector<long> table;  // expected entries when loaded
  };
  // In the low 16 bits case 65537 is 0x10001 and keeps 1, while 70000 - 65536 leaves 4464 and the
  // trailing x is ignored. A line that starts with a letter, such as x12, is an error instead.
  const std::vector<Case> cases = {
      {"good, CR LF", "a.pxg", "gamma\r\n3\r\n0\r\n128\r\n255\r\n", true, {3, 256}, 0, {0, 128, 255}},
      {"LF alone and no end", "a.pxg", "gamma\n3\n0\n128\n255", true, {}, 0, {0, 128, 255}},
      {"values keep their low 16 bits", "a.pxg", "g\n2\n65537\n70000x\n", true, {}, 0, {1, 4464}},
      {"count not among the choices", "a.pxg", "gamma\r\n3\r\n0\r\n128\r\n255\r\n", true, {256}, -4501, {}},
      {"bad value line", "a.pxg", "gamma\r\n3\r\n0\r\nx12\r\n255\r\n", true, {}, -4501, {}},
      {"fewer lines than counted", "a.pxg", "gamma\r\n3\r\n0\r\n", true, {}, -4501, {}},
      {"count past the bound", "a.pxg", "gamma\r\n99999999999999999999\r\n", true, {}, -4501, {}},
      {"missing file", "gone.pxg", "", false, {}, -4515, {}},
      {"cancelled dialog", std::nullopt, "", true, {}, -4526, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTag table, length;
    table.values[0] = 42;  // an old table that a failed load must keep
    // An empty set accepts any count, so the -4501 of the rows without lengths comes from the
    // file's text and not from this tag.
    length.allowed = c.lengths;
    const int got = Outcome([&] { return LoadGammaFile(Files(c.chosen, c.text, c.exists), table, &length); });
    EXPECT_EQ(got, c.want);
    if (c.want == 0) {
      // The count goes to two places: as value 0 of the length tag and as the length of the table
      // itself.
      EXPECT_EQ(length.values[0], long(c.table.size()));
      EXPECT_EQ(table.length, long(c.table.size()));
      for (std::size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(table.values[int(i)], c.table[i]);
    } else {
      // The 42 was written straight into the map and is not counted, so any store by the loader
      // would show here.
      EXPECT_EQ(table.sets, 0);
      EXPECT_EQ(length.sets, 0);
      EXPECT_EQ(table.values[0], 42);
    }
  }
}

TEST(DitherFile, LoadsOrRefusesAsATable) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::string text;
    bool exists;
    bool withTags;
    int want;
    std::vector<long> table;
  };
  // 32 rows of 32 values make exactly 1024 entries. The comma that ends each row must not count as
  // another value.
  std::string wide = "d\n32,32\n";
  for (int r = 0; r < 32; ++r) {
    for (int v = 0; v < 32; ++v) wide += "11,";
    wide += "\n";
  }
  std::string longRow = "d\n40 1\n";
  for (int v = 0; v < 40; ++v) longRow += std::to_string(v) + ",";  // 110 characters on one line
  std::vector<long> longRowValues;
  for (int v = 0; v < 40; ++v) longRowValues.push_back(v);
  const std::vector<Case> cases = {
      {"good", "a.pxh", "dither\r\n2,2\r\n1,2,\r\n3,4,\r\n", true, true, 0, {1, 2, 3, 4}},
      {"space separated, LF lines", "a.pxh", "dither\n2 2\n1 2\n3 4\n", true, true, 0, {1, 2, 3, 4}},
      {"values missing at a row end read 0", "a.pxh", "d\r\n3,2\r\n5\r\n6,7\r\n", true, true, 0, {5, 0, 0, 6, 7, 0}},
      {"rows longer than 80 characters stay whole", "a.pxh", longRow, true, true, 0, longRowValues},
      {"1024 entries is the limit", "a.pxh", wide, true, true, 0, std::vector<long>(1024, 11)},
      {"more than 1024 entries", "a.pxh", "d\n33,32\n", true, true, -4501, {}},
      {"sizes whose product overflows", "a.pxh", "d\n65536,65536\n", true, true, -4501, {}},
      {"zero width", "a.pxh", "D\n0x9\n", true, true, -4501, {}},
      {"zero height", "a.pxh", "D\n9x0\n", true, true, -4501, {}},
      {"huge width over a zero height", "a.pxh", "D\n99999999999,0\n", true, true, -4501, {}},
      {"no sizes at all", "a.pxh", "D\n\n", true, true, -4501, {}},
      {"not square without length tags", "a.pxh", "d\n2,1\n1,2,\n", true, false, -4501, {}},
      {"missing file", "gone.pxh", "", false, true, -4515, {}},
      {"cancelled dialog", std::nullopt, "", true, true, -4526, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTag table, height, width;
    const int got = Outcome([&] {
      // The height tag is passed before the width tag, the reverse of the order in the file.
      return LoadDitherFile(Files(c.chosen, c.text, c.exists), table, c.withTags ? &height : nullptr,
                            c.withTags ? &width : nullptr);
    });
    EXPECT_EQ(got, c.want);
    if (c.want == 0) {
      EXPECT_EQ(table.length, long(c.table.size()));
      // ASSERT stops at the first wrong entry, which keeps a bad 1024-entry table from printing a
      // failure for each one.
      for (std::size_t i = 0; i < c.table.size(); ++i) ASSERT_EQ(table.values[int(i)], c.table[i]) << i;
    } else {
      EXPECT_EQ(table.sets + width.sets + height.sets, 0);
    }
  }
}

TEST(DitherFile, TriesTheOtherOrderWhenTheHeightDependsOnTheWidth) {
  // The height tag only allows 4 once the width is 8... and the width
  // tag only allows 8 after the height is 4: width-first fails at the
  // height check, height-first succeeds.
  struct Coupled : FakeTag {
    FakeTag* other = nullptr;
    // mine is the single value this tag accepts, and need is what the other tag must hold at that
    // moment.
    long need = 0, mine = 0;
    void CheckChoice(long v) override {
      // Width 8 tried first is refused because the height still holds 0, not 4. Height 4 tried
      // first passes while the width holds 0, and once it is stored width 8 passes too.
      if (v != mine || other->values[0] != need) SDKThrow(-4501);
    }
  } width, height;
  width.other = &height;
  width.mine = 8;
  width.need = 4;
  height.other = &width;
  height.mine = 4;
  height.need = 0;
  height.values[0] = 0;
  width.values[0] = 0;
  FakeTag table;
  std::string text = "d\n8,4\n";
  for (int r = 0; r < 4; ++r) text += "1,2,3,4,5,6,7,8,\n";
  EXPECT_EQ(LoadDitherFile(Files("a.pxh", text), table, &height, &width), 0);
  EXPECT_EQ(width.values[0], 8);
  EXPECT_EQ(height.values[0], 4);
  EXPECT_EQ(table.length, 32);
  // Entry 31 is the last of the fourth row, 3 * 8 + 7, so it holds 8.
  EXPECT_EQ(table.values[31], 8);
}

}  // namespace
}  // namespace vz::sdk
