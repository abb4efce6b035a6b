// Named preference sets: the current scan settings saved under a name in
// the user's registry, offered as the choices of the UserPreference tag.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tags/devtagmode.h"

// One set's key in the store; closed when destroyed.
class SDKPreferenceKeyC {
 public:
  static constexpr uint32_t kText = 1;   // REG_SZ
  static constexpr uint32_t kDword = 4;  // REG_DWORD
  virtual ~SDKPreferenceKeyC() = default;
  virtual long SetDword(const char* name, uint32_t value) = 0;
  virtual long SetText(const char* name, const std::string& text) = 0;
  // Reads a value's type and at most maxBytes of its data.
  virtual long Query(const char* name, uint32_t& type, std::vector<uint8_t>& data, size_t maxBytes) = 0;
};

// Keys under the current user's registry, by path.
class SDKPreferenceStoreC {
 public:
  static constexpr long kMoreData = 234;     // ERROR_MORE_DATA
  static constexpr long kNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS
  virtual ~SDKPreferenceStoreC() = default;
  virtual long CountSubkeys(const std::string& path, uint32_t& count) = 0;
  // The subkey name at an enumeration index, in a buffer of `bufferChars`
  // characters: kMoreData for a longer name, kNoMoreItems at the end.
  virtual long SubkeyAt(const std::string& path, uint32_t index, size_t bufferChars, std::string& name) = 0;
  virtual long Create(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& key) = 0;
  virtual long Open(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& key) = 0;
  virtual long Delete(const std::string& path) = 0;
};

#ifdef _WIN32
std::unique_ptr<SDKPreferenceStoreC> SDKMakeRegistryPreferenceStore();
#endif

class CUserPreferenceTag : public SDKDevTagT<CUserPreferenceTag, SDKDevLongT<sdktagno::kUserPreference, false>> {
 public:
  static constexpr int kMaxSets = 20;
  static constexpr size_t kMaxName = 32;
  static constexpr long kInvalidName = 123;  // ERROR_INVALID_NAME
  static constexpr const char* kRootKey = "Software\\Zerin Electronics Inc.\\VZ5280CII\\Preference";

  bool IsPersistent() override;
  void GetChoice(SDKChoicePtrC& h) override;
  void SetLong(long index, long value) override;
  void SetDefaultOne() override { SetLong(0, 0); }
  std::string GetChoiceText(long index, unsigned long mask) override;

  virtual void InitPreferences();
  virtual long EnumPreferences();
  virtual void SetLoadOnSelect(bool on) { m_bLoadOnSelect = on; }
  virtual std::string GetPreferenceName(long n);
  virtual int GetPreferenceCount();
  virtual int GetMaxPreferences() { return kMaxSets; }
  virtual long SavePreference(const std::string& name);
  virtual long LoadPreference(const std::string& name);
  virtual long DeletePreference(const std::string& name);
  virtual void ResetSelection();

  // A name the store accepts: 1 to 32 characters, no backslash.
  static bool IsValidName(const std::string& name);

 private:
  SDKPreferenceStoreC* Store();
  // The set's key path; false when the name is not valid.
  static bool KeyPath(const std::string& name, std::string& path);

  std::unique_ptr<SDKPreferenceStoreC> m_store;
  int m_nCount = 0;
  std::array<std::string, kMaxSets> m_names;
  std::atomic<bool> m_bLoadOnSelect{false};
  std::atomic<bool> m_bResetAllowed{false};
  std::atomic<bool> m_bLoading{false};
};
