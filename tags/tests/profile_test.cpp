#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tags/tests/tagfixture.h"

namespace {

using namespace tagtest;

// An in-memory profile section; a writer may be told to fail at its n-th call.
struct Profile {
  std::map<std::string, std::string> keys;
  std::vector<std::string> order;
  int failAt = -1;
  int calls = 0;
  std::string failKey;  // the reader fails for this key

  SDKProfileWriteFn Writer() {
    return [this](const char* section, const char* key, const char* value) {
      EXPECT_STREQ(section, "VZ5280II-Test");
      if (calls++ == failAt) return -77;
      keys[key] = value;
      order.push_back(key);
      return 1;
    };
  }
  SDKProfileReadFn Reader() {
    return [this](const char*, const char* key, const char* def, char* buf, int size) {
      if (key == failKey) return -78;
      auto it = keys.find(key);
      std::string v = it == keys.end() ? def : it->second;
      SDKSafeCopy(buf, v.c_str(), size);
      return static_cast<int>(std::string(buf).size());
    };
  }
};

TEST(Profile, KeysNameEveryVersionAndArrayLengths) {
  TestDriver d;
  d.window.SetLong(0, 1);
  d.xPosition.SetLength(2);
  d.xPosition.SetStoredLong(0, 3);
  d.xPosition.SetStoredLong(1, 7);
  d.window.SetLong(0, 0);
  d.TagSetRational(0x204, 0, 3, 4);
  Profile p;
  d.TagSaveFileEx(p.Writer(), "VZ5280II-Test");
  EXPECT_EQ(p.keys["XPosition(1)(0).Length"], "2");
  EXPECT_EQ(p.keys["XPosition(1)(0)"], "3 7");
  EXPECT_EQ(p.keys["XPosition(-1)(0)"], "0");
  EXPECT_EQ(p.keys.count("XPosition(-1)(0).Length"), 0u);
  EXPECT_EQ(p.keys["Res"], "3/4");
  EXPECT_EQ(p.keys["Name"], "Beta");
  EXPECT_EQ(p.keys.count("Window"), 0u);  // not persistent
  EXPECT_EQ(d.window.GetLong(0), 0);      // the pass puts the index tags back
  EXPECT_FALSE(d.m_bIgnoreAvailable);
}

TEST(Profile, RestoreParsesValuesAndChecksLengths) {
  TestDriver d;
  Profile p;
  p.keys = {{"Res", "5/10"},      {"Name", "Gamma"},          {"Level", ""},          {"Table.Length", "3"},
            {"Table", "4 5 6 9"}, {"XPosition(-1)(0)", "12"}, {"Mode.Length", "999"}, {"Mode", "30"}};
  d.level.SetLong(0, 70);
  d.TagRestoreFileEx(p.Reader(), "VZ5280II-Test");
  EXPECT_EQ(d.res.GetStoredRational(0).Den(), 2);
  EXPECT_EQ(d.name.GetStoredAscii(), "Gamma");
  EXPECT_EQ(d.level.GetLong(0), 70);  // an empty text leaves the value
  ASSERT_EQ(d.table.GetLength(), 3);
  EXPECT_EQ(d.table.GetStoredLong(2), 6);
  EXPECT_EQ(d.mode.GetLength(), 1);  // a length beyond the tag's choice is not used
  EXPECT_EQ(d.mode.GetLong(0), 30);
  d.window.SetLong(0, -1);
  EXPECT_EQ(d.xPosition.GetLong(0), 12);
}

// What a save writes, a restore into a fresh driver reads back whole: an
// array longer than the tag's default length keeps its length and values,
// while a ".Length" beyond the values the key holds is still refused.
TEST(Profile, ArraysLongerThanTheDefaultRoundTrip) {
  Profile p;
  {
    TestDriver d;
    d.window.SetLong(0, 1);
    d.xPosition.SetLength(3);
    for (long i = 0; i < 3; ++i) d.xPosition.SetStoredLong(i, 10 * (i + 1));
    d.TagSaveFileEx(p.Writer(), "VZ5280II-Test");
  }
  ASSERT_EQ(p.keys["XPosition(1)(0).Length"], "3");
  p.keys["XPosition(-1)(0).Length"] = "2000000000";
  p.keys["XPosition(-1)(0)"] = "5 6";
  TestDriver d;
  d.TagRestoreFileEx(p.Reader(), "VZ5280II-Test");
  d.window.SetLong(0, 1);
  ASSERT_EQ(d.xPosition.GetLength(), 3);
  EXPECT_EQ(d.xPosition.GetStoredLong(2), 30);
  d.window.SetLong(0, -1);
  EXPECT_EQ(d.xPosition.GetLength(), 1);
  EXPECT_EQ(d.xPosition.GetStoredLong(0), 5);
}

TEST(Profile, FailedWriteStopsAndIsReported) {
  TestDriver d;
  Profile p;
  p.failAt = 2;
  EXPECT_EQ(CodeOf([&] { d.TagSaveFileEx(p.Writer(), "VZ5280II-Test"); }), -77);
  EXPECT_EQ(p.order.size(), 2u);  // keys written before the failure stay
  EXPECT_FALSE(d.m_bIgnoreAvailable);
  EXPECT_EQ(d.window.GetLong(0), 0);
}

// A key the reader cannot read, a value's or its length's, ends the restore
// with the reader's code; the tag keeps its length.
TEST(Profile, FailedReadStopsAndIsReported) {
  for (const char* key : {"Table.Length", "Table"}) {
    SCOPED_TRACE(key);
    TestDriver d;
    const long length = d.table.GetLength();
    Profile p;
    p.keys = {{"Table.Length", "3"}, {"Table", "4 5 6"}};
    p.failKey = key;
    EXPECT_EQ(CodeOf([&] { d.TagRestoreFileEx(p.Reader(), "VZ5280II-Test"); }), -78);
    EXPECT_EQ(d.table.GetLength(), length);
    EXPECT_FALSE(d.m_bIgnoreAvailable);
  }
}

// A pass run while every tag already counts as available (driver start, a
// default pass) must not end that for the caller.
TEST(Profile, PassesKeepTheCallersIgnoreAvailable) {
  TestDriver d;
  Profile p;
  d.m_bIgnoreAvailable = true;
  d.TagSaveFileEx(p.Writer(), "VZ5280II-Test");
  EXPECT_TRUE(d.m_bIgnoreAvailable);
  d.TagRestoreFileEx(p.Reader(), "VZ5280II-Test");
  EXPECT_TRUE(d.m_bIgnoreAvailable);
}

}  // namespace
