// The engine's parameters as the panel program leaves them in the registry:
// texts are read, values of another type or too long are not.
#include "device/filterregistry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "device/TextEnhanced.h"
#include "device/tests/filterfixture.h"

namespace vzdev {
namespace {

constexpr const char* kTestKey = "Software\\VZ5280II tests\\filterregistry";

// Reads the real registry with the engine's key moved under the test's own.
class RegistryHost : public testing::FakeFilterHost {
 public:
  bool ReadRegistryText(const std::string& key, const char* name, std::string& text) override {
    const std::string base = kEngineParameterKey;
    if (key.compare(0, base.size(), base) != 0) return false;
    return ReadUserRegistryText(kTestKey + key.substr(base.size()), name, text);
  }
};

class FilterRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kTestKey) + "\\Back").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &m_back, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(m_back);
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }
  void SetText(const char* name, const std::string& text) {
    RegSetValueExA(m_back, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  }
  HKEY m_back = nullptr;
};

TEST_F(FilterRegistry, TextsAreTakenOtherTypesAndLongTextsAreNot) {
  SetText("Param9", "30.5");
  SetText("Param11", "17");
  SetText("Param10", std::string(300, '7'));  // longer than the value buffer
  const DWORD dword = 3;
  RegSetValueExA(m_back, "Param7", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  RegistryHost host;
  const EngineParameters p = ReadEngineParameters(host, false, 0, 0);
  EXPECT_EQ(p.param9, 30.5f);
  EXPECT_EQ(p.param11, 17);
  EXPECT_EQ(p.param7, 0.1f) << "a number stored as REG_DWORD is ignored";
  EXPECT_EQ(p.param10, 235) << "the Back profile's value stays";
  std::string text;
  EXPECT_FALSE(ReadUserRegistryText("Software\\VZ5280II tests\\no such key", "Param1", text));
}

}  // namespace
}  // namespace vzdev
