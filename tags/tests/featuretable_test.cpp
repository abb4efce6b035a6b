/*
 * Checks the driver's capability table both as raw rows and through the framework's reader.
 * Groups() walks the rows and splits them by model, while Value() and Text() look up a single key
 * in one model's group and return an empty optional when it is absent, which keeps a missing key
 * apart from a stored 0. The expected counts, values and texts are exact, so adding, removing or
 * changing a row of the table usually needs a matching change here.
 */
#include "tags/featuretable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Rows of each model group in table order, by model (group rows excluded).
std::vector<std::pair<long, std::vector<SDKDefaultRow>>> Groups() {
  std::vector<std::pair<long, std::vector<SDKDefaultRow>>> groups;
  const SDKDefaultRow* row = GetVZ5280FeatureTable();
  // The walk relies on a group row coming first, because that row opens the entry groups.back()
  // appends to.
  EXPECT_EQ(row->lKey, sdkdefv::kGroup);
  // The end row is the only stop, so the table must carry one.
  for (; row->lKey != sdkdefv::kEnd; ++row) {
    if (row->lKey == sdkdefv::kGroup)
      groups.push_back({static_cast<long>(row->lValue), {}});
    else
      groups.back().second.push_back(*row);
  }
  return groups;
}

// Lookups through the framework's reader, in the model's group.
std::optional<intptr_t> Value(int32_t key, long model = kVZ5280ModelNumber) {
  SDKDefaultValuesC dv(GetVZ5280FeatureTable(), model);
  // Asking for the row rather than the value lets a key stored as 0, such as 3107, count as
  // present.
  const SDKDefaultRow* row = dv.FindEntry(model, key);
  if (!row) return std::nullopt;
  return row->lValue;
}

std::optional<std::string> Text(int32_t key, long model = kVZ5280ModelNumber) {
  SDKDefaultValuesC dv(GetVZ5280FeatureTable(), model);
  // GetAscii takes the plain number, although the row's own key also carries kTextBit. The null
  // fallback marks a missing text.
  const char* t = dv.GetAscii(key, nullptr);
  if (!t) return std::nullopt;
  return std::string(t);
}

TEST(FeatureTable, ModelGroupsWithUniqueKeysAndValidTexts) {
  // Model 150 and model 151 with the same keys and values; only the
  // expected INQUIRY answer tells them apart.
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, kVZ5280ModelNumber);
  EXPECT_EQ(groups[0].second.size(), 139u);
  EXPECT_EQ(groups[1].first, kVZ5280OlderModelNumber);
  ASSERT_EQ(groups[1].second.size(), groups[0].second.size());
  // Rows are compared by position, so both groups must also list their keys in the same order.
  for (size_t i = 0; i < groups[0].second.size(); ++i) {
    const SDKDefaultRow& a = groups[0].second[i];
    const SDKDefaultRow& b = groups[1].second[i];
    EXPECT_EQ(a.lKey, b.lKey);
    // In a text row lValue is the address of the text, so every other text must be one string
    // shared by both groups; equal characters at two addresses would fail.
    if (a.lKey != static_cast<int32_t>(12001 | sdkdefv::kTextBit)) {
      EXPECT_EQ(a.lValue, b.lValue) << "key " << a.lKey;
    }
  }
  for (const auto& [model, rows] : groups) {
    std::set<int32_t> keys;
    for (const auto& row : rows) {
      // Uniqueness covers the whole key including kTextBit, and starts anew for each model.
      EXPECT_TRUE(keys.insert(row.lKey).second) << "key " << row.lKey << " twice in " << model;
      EXPECT_NE(row.lKey, -2) << "a removed row";
      if (static_cast<uint32_t>(row.lKey) & sdkdefv::kTextBit) {
        EXPECT_NE(row.lValue, 0) << "null text";
      }
    }
  }
}

TEST(FeatureTable, NumericValues) {
  struct Case {
    int32_t key;
    intptr_t value;
  };
  const Case cases[] = {
      {1000, 1},           {1100, 1},  {1200, 1},   {1003, 0},      {1103, 1},       {1203, 1},       {1105, 128},
      {1205, 128},         {1206, 2},  {5000, 1},   {5010, 200},    {5011, 240},     {5012, 300},     {7010, 100},
      {7011, 200},         {8000, 2},  {9000, 2},   {10000, 2},     {3101, 64},      {3103, 3024},    {3105, 128},
      {3107, 0},           {3300, 4},  {4000, 255}, {4001, 148},    {4002, 128},     {4003, 108},     {4005, 1},
      {4100, 7},           {4101, 1},  {11000, 3},  {11001, 65536}, {11100, 130228}, {11101, 500},    {11102, 0},
      {11103, 2147483647}, {11104, 0}, {11105, 1},  {12000, 36},    {12003, 5000},   {12004, 120000}, {13000, 0},
      {13001, 1},          {13002, 0}, {13100, 0},  {13300, 0},
  };
  // The older model offers the same: grey and colour of 8 bits, duplex.
  for (long model : {kVZ5280ModelNumber, kVZ5280OlderModelNumber}) {
    for (const auto& c : cases) {
      auto v = Value(c.key, model);
      ASSERT_TRUE(v.has_value()) << "key " << c.key << " of " << model;
      EXPECT_EQ(*v, c.value) << "key " << c.key << " of " << model;
    }
  }
  // Any other model falls back.
  SDKDefaultValuesC other(GetVZ5280FeatureTable(), 152);
  // None of these keys holds -7, so getting it back proves the fallback was used.
  for (int32_t key : {1000, 1100, 1200, 3101, 4000, 11000, 11100, 12000, 12003, 12004, 13000})
    EXPECT_EQ(other.GetLong(key, -7), -7) << "key " << key;
  // The same key under model 150 has a value, so the fallbacks above come from the model number,
  // not from absent keys.
  EXPECT_EQ(SDKDefaultValuesC(GetVZ5280FeatureTable(), 150).GetLong(11100, 0), 130228);
  // Keys the framework reads but this model leaves to their fallback.
  for (int32_t key : {1005, 1006, 1106, 3108, 3109, 4004, 5013, 7012, 13400, 13500})
    EXPECT_FALSE(Value(key).has_value()) << "key " << key;
}

TEST(FeatureTable, DitherNamesEndAfterThree) {
  EXPECT_EQ(Text(1050), "None");
  EXPECT_EQ(Text(1051), "Error Diffusion");
  EXPECT_EQ(Text(1052), "Text Enhanced");
  // The names are numbered on from 1050, and the first absent number ends them.
  EXPECT_FALSE(Text(1053).has_value());
}

TEST(FeatureTable, PageSizesAreEighteenWithLetterDefault) {
  EXPECT_EQ(Text(3000), "Letter - 8.5 x 11 in,8.5in, 11in");
  int n = 0;
  // Key 3000 is the default; the offered sizes start at 3001 and run to the first gap, so 18 sizes
  // fill 3001 to 3018.
  while (Text(3001 + n)) {
    auto text = *Text(3001 + n);
    // name, width, length
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2) << text;
    ++n;
  }
  EXPECT_EQ(n, 18);
  EXPECT_EQ(Text(3001), "A4 - 210 x 297 mm,21.0cm,29.7cm");
  EXPECT_EQ(Text(3018), "Auto-detection,25.7cm,36.4cm");
  EXPECT_EQ(Text(3102), "10.08");
  EXPECT_EQ(Text(3106), "36.4cm");
}

TEST(FeatureTable, InquiryIdentityMatchesTheScannerAnswer) {
  for (auto [model, product] :
       {std::pair{kVZ5280ModelNumber, "VZ-5280CII      "}, std::pair{kVZ5280OlderModelNumber, "VZ-5280C        "}}) {
    SCOPED_TRACE(model);
    auto hex = *Text(12001, model);
    auto mask = *Text(12002, model);
    ASSERT_EQ(hex.size(), 72u);
    // One mask character stands for one answer byte, hence half the hex length: 1 + 7 + 24 + 4 =
    // 36, with ones at byte 0 and bytes 8 to 31.
    ASSERT_EQ(mask.size(), 36u);
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
      EXPECT_TRUE(isxdigit(hex[i]) && !islower(hex[i])) << hex;
      // Two digits make one byte: the leading "06" becomes 0x06.
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(bytes[0], 0x06);  // scanner device type
    EXPECT_EQ(bytes.substr(8, 8), "ZERIN   ");
    EXPECT_EQ(bytes.substr(16, 16), product);
    // Only the device type, the vendor and the product are compared.
    EXPECT_EQ(mask, std::string("1") + std::string(7, '0') + std::string(24, '1') + std::string(4, '0'));
  }
}

}  // namespace
