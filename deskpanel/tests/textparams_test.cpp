// The panel's text-enhancement parameter sets: which set, the stored
// values' conversion and the values that keep their defaults.
#include "deskpanel/textparams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vz::panel {
namespace {

// A registry of (key, name) → value.
struct FakeStore {
  // Keyed by the full registry key and the value name, so storing the same pair again replaces the
  // earlier value.
  std::map<std::pair<std::string, std::string>, StoredValue> values;
  // The size counts the terminator as the registry does: "2.25" is stored as 5 bytes.
  void Text(const std::string& subkey, const char* name, const std::string& text) {
    values[{Key(subkey), name}] = StoredValue{true, text.size() + 1, text};
  }
  // Four bytes are well under the size limit, so only the string flag can make the panel refuse
  // this value.
  void Number(const std::string& subkey, const char* name) {
    values[{Key(subkey), name}] = StoredValue{false, 4, "\x01\x02\x03\x04"};
  }
  // An empty subkey gives the base key without a trailing backslash, which is the key the
  // parameter reader builds when no set matches.
  static std::string Key(const std::string& subkey) {
    return subkey.empty() ? vzdev::kEngineParameterKey : std::string(vzdev::kEngineParameterKey) + "\\" + subkey;
  }
  // The reader holds a pointer to this store, so the store must outlive it. Values added later are
  // still found, because the lookup happens at each call.
  StoredValueReader Reader() const {
    return [this](const std::string& key, const char* name) -> std::optional<StoredValue> {
      const auto it = values.find({key, name});
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(TextParamsTest, SetsByDropoutSideAndEmphasis) {
  const FakeStore empty;
  struct Case {
    bool front;
    int dropOut, emphasis;
    const char* subkey;
    float p8, p9;
    int p10, p11;
  };
  // The Green row passes emphasis 1 and the Back row dropout 2 to show that those sets ignore
  // them; only dropout 0 on the front splits by emphasis.
  const Case cases[] = {
      {true, 0, 0, "Front", 1.5f, 21.0f, 245, 25}, {true, 1, 0, "Red", 2.0f, 28.0f, 250, 40},
      {true, 2, 1, "Green", 1.7f, 23.0f, 247, 23}, {true, 3, 0, "Blue", 1.5f, 27.0f, 242, 27},
      {false, 2, 1, "Back", 1.9f, 26.0f, 235, 10}, {true, 0, 1, "RedEnhance", 1.8f, 27.0f, 245, 28},
      {true, 9, 0, "", 1.5f, 21.0f, 245, 25},  // no set: the base defaults
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey);
    // Starting from a marker proves that the subkey is written even when no set matches and the
    // result is empty.
    std::string subkey = "unset";
    const vzdev::EngineParameters p = PanelParameterSet(empty.Reader(), c.front, c.dropOut, c.emphasis, &subkey);
    EXPECT_EQ(subkey, c.subkey);
    EXPECT_FLOAT_EQ(p.param8, c.p8);
    EXPECT_FLOAT_EQ(p.param9, c.p9);
    EXPECT_EQ(p.param10, c.p10);
    EXPECT_EQ(p.param11, c.p11);
    // No set carries param1, param7 or param13, so they keep the common defaults in each case.
    EXPECT_EQ(p.param1, 8);
    EXPECT_FLOAT_EQ(p.param7, 0.1f);
    EXPECT_EQ(p.param13, 64);
  }
}

TEST(TextParamsTest, StoredValuesAndWhatKeepsItsDefault) {
  FakeStore s;
  s.Text("Front", "Param8", "2.25");
  s.Text("Front", "Param10", "250");
  s.Number("Front", "Param11");                      // not a string
  s.Text("Front", "Param9", std::string(259, '7'));  // 260 bytes with its terminator: taken
  s.Text("Front", "Param1", std::string(260, '9'));  // 261 bytes: too long
  s.Text("Back", "Param8", "3.5");                   // another set's value
  s.Text("Front", "Param12", "12abc");               // leading digits, as the C library reads them
  const vzdev::EngineParameters p = PanelParameterSet(s.Reader(), true, 0, 0);
  EXPECT_FLOAT_EQ(p.param8, 2.25f);
  EXPECT_EQ(p.param10, 250);
  EXPECT_EQ(p.param11, 25);
  // 259 sevens make about 7.8e258, far beyond a float, so the check asks only for a huge value; a
  // refused text would have left 21.0.
  EXPECT_GT(p.param9, 1e30f);
  EXPECT_EQ(p.param1, 8);
  EXPECT_EQ(p.param12, 12);
  // The same store read for the back gives 3.5 and not the front's 2.25, so the sets stay apart.
  EXPECT_FLOAT_EQ(PanelParameterSet(s.Reader(), false, 0, 0).param8, 3.5f);
  // No reader at all: every default.
  EXPECT_FLOAT_EQ(PanelParameterSet(StoredValueReader{}, true, 0, 0).param8, 1.5f);
}

TEST(TextParamsTest, DialogFieldsFromTheFrontSet) {
  FakeStore s;
  FrontFieldTexts f = LoadFrontFieldTexts(s.Reader());
  EXPECT_EQ(f.param8, "1.5");
  EXPECT_EQ(f.param9, "21.0");
  s.Text("Front", "Param8", "1.75");
  s.Number("Front", "Param9");
  s.Text("Red", "Param9", "30");
  f = LoadFrontFieldTexts(s.Reader());
  EXPECT_EQ(f.param8, "1.75");
  // Neither the number stored under Front nor the text stored under Red may replace the default.
  EXPECT_EQ(f.param9, "21.0");
  EXPECT_EQ(FrontParameterKey(), FakeStore::Key("Front"));
}

}  // namespace
}  // namespace vz::panel
