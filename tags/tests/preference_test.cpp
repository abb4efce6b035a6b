// Preference sets: saved, listed, loaded and deleted through the
// UserPreference tag, in a store in memory and, on Windows, in the user's
// registry.
#include <gtest/gtest.h>

#include "isis/sdkprompt.h"
#include "tags/tests/devtag_fixture.h"

namespace {

constexpr const char* kRoot = CUserPreferenceTag::kRootKey;

// A driver whose preference store is the registry when `Registry` is set.
template <bool Registry>
class PrefDriver : public DevDriver {
 public:
  std::unique_ptr<SDKPreferenceStoreC> MakePreferenceStore() override {
#ifdef _WIN32
    if (Registry) return SDKMakeRegistryPreferenceStore();
#endif
    return DevDriver::MakePreferenceStore();
  }
};

template <class Driver>
class PreferenceSets : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      prompts.push_back(r.text);
      return SDK_ANSWER_OK;
    });
    Wipe();
    pref().InitPreferences();
  }
  void TearDown() override {
    Wipe();
    SDKSetPromptHandler(m_previous);
  }
  // Removes every set the store holds.
  void Wipe() {
    for (int round = 0; round < 3; ++round) {
      pref().EnumPreferences();
      for (int i = pref().GetPreferenceCount(); i >= 1; --i) pref().DeletePreference(pref().GetPreferenceName(i));
    }
    pref().EnumPreferences();
  }
  CUserPreferenceTag& pref() { return d.members.m_UserPreference; }
  long Get(const char* name) { return d.FindTagByName(name)->GetLong(0); }
  void Set(const char* name, long v) { d.FindTagByName(name)->SetLong(0, v); }
  // Writes a value into a set's key as another program could.
  void Write(const std::string& set, const char* name, const std::string& text) {
    SDKPreferenceStoreC& store = Store();
    std::unique_ptr<SDKPreferenceKeyC> key;
    ASSERT_EQ(store.Create(std::string(kRoot) + "\\" + set, key), 0);
    ASSERT_EQ(key->SetText(name, text), 0);
  }
  void Write(const std::string& set, const char* name, uint32_t value) {
    SDKPreferenceStoreC& store = Store();
    std::unique_ptr<SDKPreferenceKeyC> key;
    ASSERT_EQ(store.Create(std::string(kRoot) + "\\" + set, key), 0);
    ASSERT_EQ(key->SetDword(name, value), 0);
  }
  SDKPreferenceStoreC& Store() {
    if (!m_store) m_store = d.MakePreferenceStore();
    return *m_store;
  }

  Driver d;
  std::vector<std::string> prompts;

 private:
  SDKPromptHandler m_previous;
  std::unique_ptr<SDKPreferenceStoreC> m_store;
};

// The memory store shares nothing between two store objects: the test's
// own writes go through the tag's store instead.
template <>
SDKPreferenceStoreC& PreferenceSets<PrefDriver<false>>::Store() {
  d.members.m_UserPreference.EnumPreferences();  // makes the tag's store
  return *d.store;
}

#ifdef _WIN32
using Drivers = ::testing::Types<PrefDriver<false>, PrefDriver<true>>;
#else
using Drivers = ::testing::Types<PrefDriver<false>>;
#endif
TYPED_TEST_SUITE(PreferenceSets, Drivers);

TYPED_TEST(PreferenceSets, SaveListSelectAndDelete) {
  auto& p = this->pref();
  this->Set("ModeEx", 3);
  this->Set("Deskew", 1);
  ASSERT_EQ(p.SavePreference("Grey deskewed"), 0);
  this->Set("ModeEx", 4);
  this->Set("Deskew", 0);
  ASSERT_EQ(p.SavePreference("Colour"), 0);
  this->Set("ModeEx", 0);
  ASSERT_EQ(p.SavePreference("Mono"), 0);
  ASSERT_EQ(p.EnumPreferences(), 0);
  ASSERT_EQ(p.GetPreferenceCount(), 3);
  EXPECT_EQ(ChoiceLongs(p), (std::vector<long>{0, 1, 2, 3}));

  // Select by number: a number beyond the list selects the last set.
  int grey = 0;
  for (int i = 1; i <= 3; ++i)
    if (p.GetPreferenceName(i) == "Grey deskewed") grey = i;
  ASSERT_NE(grey, 0);
  EXPECT_EQ(p.GetChoiceText(grey, 0), "Grey deskewed ");
  EXPECT_EQ(p.GetChoiceText(0, 0), "");
  p.SetLong(0, grey);
  EXPECT_EQ(this->Get("UserPreference"), grey);
  EXPECT_EQ(this->Get("ModeEx"), 3);
  EXPECT_EQ(this->Get("SamplesPerPixel"), 1);
  EXPECT_EQ(this->Get("BitsPerSample"), 8);
  EXPECT_EQ(this->Get("Deskew"), 1);
  EXPECT_EQ(this->Get("UserPreferenceEnabled"), 0);
  EXPECT_TRUE(this->d.FindTagByName("UserPreferenceEnabled")->IsAvailable());
  p.SetLong(0, 7);
  EXPECT_EQ(this->Get("UserPreference"), 3);
  p.SetLong(0, -2);  // no set below 0
  EXPECT_EQ(this->Get("UserPreference"), 0);

  // A changed setting drops the selection; the load's own writes did not.
  p.SetLong(0, grey);
  this->Set("Gamma", 1);
  EXPECT_EQ(this->Get("UserPreference"), 0);

  EXPECT_EQ(p.DeletePreference("Colour"), 0);
  EXPECT_EQ(p.GetPreferenceCount(), 3);  // the list in memory stays until listed again
  p.EnumPreferences();
  EXPECT_EQ(p.GetPreferenceCount(), 2);
  EXPECT_TRUE(this->prompts.empty());
}

TYPED_TEST(PreferenceSets, TwentySetsAtMostAndNamesTheStoreCannotHold) {
  auto& p = this->pref();
  for (int i = 0; i < 22; ++i) ASSERT_EQ(p.SavePreference("Set " + std::to_string(i)), 0);
  p.EnumPreferences();
  EXPECT_EQ(p.GetPreferenceCount(), 20);
  EXPECT_EQ(p.GetMaxPreferences(), 20);
  EXPECT_EQ(ChoiceLongs(p).back(), 20);

  const std::string tooLong(33, 'x');
  for (const std::string& bad : {std::string(), tooLong, std::string("a\\b"), std::string("..\\Other")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(p.SavePreference(bad), CUserPreferenceTag::kInvalidName);
    EXPECT_EQ(p.LoadPreference(bad), CUserPreferenceTag::kInvalidName);
    EXPECT_EQ(p.DeletePreference(bad), CUserPreferenceTag::kInvalidName);
  }
  EXPECT_EQ(p.SavePreference(std::string(32, 'y')), 0);
}

TYPED_TEST(PreferenceSets, LongNamesMadeElsewhereAreSkipped) {
  auto& p = this->pref();
  ASSERT_EQ(p.SavePreference("First"), 0);
  this->Write(std::string(40, 'z'), "ModeEx", 3u);
  ASSERT_EQ(p.SavePreference("Last"), 0);
  p.EnumPreferences();
  ASSERT_EQ(p.GetPreferenceCount(), 2);
  for (int i = 1; i <= 2; ++i) EXPECT_LE(p.GetPreferenceName(i).size(), 32u);
  // The long-named key is the test's to remove.
  this->Store().Delete(std::string(kRoot) + "\\" + std::string(40, 'z'));
}

TYPED_TEST(PreferenceSets, LoadSkipsValuesOfAnotherTypeAndFailsCleanly) {
  auto& p = this->pref();
  this->Set("ScanType", 3);
  this->Set("EdgeEmphasisIntensity", 2);
  ASSERT_EQ(p.SavePreference("Odd"), 0);
  this->Write("Odd", "ScanType", std::string("4"));       // a text where a number belongs
  this->Write("Odd", "PageSize", std::string(300, 'P'));  // longer than a page name can be
  this->Set("EdgeEmphasisIntensity", 5);
  p.EnumPreferences();
  ASSERT_EQ(p.GetPreferenceCount(), 1);
  this->d.appSwitchesRead = true;  // no batch separation for this host
  this->Set("DetectJobSep", 1);
  p.SetLong(0, 1);
  EXPECT_EQ(this->Get("UserPreference"), 1);
  EXPECT_EQ(this->Get("ScanType"), 3);
  EXPECT_EQ(this->Get("EdgeEmphasisIntensity"), 2);
  EXPECT_EQ(this->Get("DetectJobSep"), 0);

  // A set that has gone: the warning goes through the prompt function and
  // nothing stays selected.
  p.DeletePreference("Odd");
  p.SetLong(0, 1);
  EXPECT_EQ(this->Get("UserPreference"), 0);
  ASSERT_EQ(this->prompts.size(), 1u);
  EXPECT_EQ(this->prompts[0].rfind("Could not load the specified setting. (Code ", 0), 0u);

  // Automatic contrast saved where it cannot be had (no gamma table) loads
  // as manual contrast, and the rest of the set still loads.
  this->Write("Refused", "ContrastAuto", 1u);
  this->Write("Refused", "Gamma", 0u);
  this->Write("Refused", "EdgeEmphasisIntensity", 3u);
  this->Set("ModeEx", 3);
  this->Set("Gamma", 0);
  this->Set("ContrastAuto", 0);
  p.EnumPreferences();
  p.SetLong(0, 1);
  EXPECT_EQ(this->Get("UserPreference"), 1);
  EXPECT_EQ(this->Get("ContrastAuto"), 0);
  EXPECT_EQ(this->Get("EdgeEmphasisIntensity"), 3);

  // A value a tag refuses ends the load half way: the selection is dropped
  // and later changes deselect again.
  this->Write("Refused", "ScanType", 4u);
  this->d.blankSkipFromBuffer = true;  // the scan type cannot change now
  int32_t code = 0;
  try {
    p.SetLong(0, 1);
  } catch (const SDKErrorC& e) {
    code = e.code;
  }
  this->d.blankSkipFromBuffer = false;
  EXPECT_EQ(code, PIX_ERR_DRIVERBUSY);
  EXPECT_EQ(this->Get("UserPreference"), 0);
  this->pref().SetStoredLong(0, 1);
  this->Set("EdgeEmphasisIntensity", 4);
  EXPECT_EQ(this->Get("UserPreference"), 0);
}

// A save that cannot write every value leaves no partial set behind.
TEST(PreferenceStore, FailedSaveRemovesThePartialSet) {
  PrefDriver<false> d;
  auto& p = d.members.m_UserPreference;
  p.InitPreferences();
  d.store->failWriteAt = d.store->writes + 10;
  EXPECT_EQ(p.SavePreference("Half"), 5);
  p.EnumPreferences();
  EXPECT_EQ(p.GetPreferenceCount(), 0);
  EXPECT_EQ(d.store->keys.size(), 0u);
}

}  // namespace
