/*
 * Saves, lists, loads and deletes named sets of tag values, one subkey per set below a common root
 * key. InitPreferences turns on loading at selection and fills the name list; choosing value n
 * then loads set n, while 0 means that no set is chosen. Loading writes the tags in table order
 * with selection resets held off. Saving and deleting touch only the store, so EnumPreferences
 * must run again before the list shows the change.
 */
#include "tags/preference.h"

#include <cstdio>
#include <cstring>

#include "isis/sdkprompt.h"

namespace {

// The values of a set, in the order they are written and applied: the
// resolution before the pixel geometry, ModeEx after the parts it sets.
struct PreferenceValue {
  // Serves both to find the tag and as the value's name in the store, so after a rename the values
  // saved under the old name are no longer read.
  const char* name;
  bool text;
};
constexpr PreferenceValue kValues[] = {
    {"ScanType", false},
    {"TwainScanMode", false},
    {"ManualFeed", false},
    {"PageSize", true},
    {"XResolution", false},
    {"Units", false},
    {"XPosition", false},
    {"YPosition", false},
    {"ImageWidth", false},
    {"ImageLength", false},
    {"SamplesPerPixel", false},
    {"BitsPerSample", false},
    {"Dither", true},
    {"BrightnessAuto", false},
    {"BrightnessManual", false},
    {"ContrastAuto", false},
    {"ContrastManual", false},
    {"ModeEx", false},
    {"TransparencyType", false},
    {"BlankSkip", false},
    {"BlankSkipSlice", false},
    {"AutoNewFile", false},
    {"AutoStartDelay", false},
    {"ScanningSpeed", false},
    {"Deskew", false},
    {"Margin", false},
    {"MarginLength", false},
    {"DropOut", false},
    {"Gamma", false},
    {"EdgeEmphasisIntensity", false},
    {"TwainScanModeEx", false},
    {"DetectPageSizeEx", false},
    {"PatchcodeEnable", false},
    {"PatchOrientation", false},
    {"DetectPatchType", false},
    {"CropDetect", false},
    {"CropMethod", false},
    {"ColorEmphasis", false},
    {"ColorSmoothing", false},
    {"TextEnhancedMode", false},
    {"TextEnhancedBrightness", false},
    {"TagSpreadSize", false},
};
static_assert(std::size(kValues) == 42);

constexpr size_t kTextBytes = 256;
constexpr size_t kPathChars = 260;

// Clears a flag for a scope and sets it again however the scope ends.
class FlagOffScopeC {
 public:
  explicit FlagOffScopeC(std::atomic<bool>& flag) : m_flag(flag) { m_flag = false; }
  // Sets true instead of restoring the earlier value, so a nested scope would turn the flag on too
  // early for the outer one.
  ~FlagOffScopeC() { m_flag = true; }
  FlagOffScopeC(const FlagOffScopeC&) = delete;
  FlagOffScopeC& operator=(const FlagOffScopeC&) = delete;

 private:
  std::atomic<bool>& m_flag;
};

}  // namespace

bool CUserPreferenceTag::IsValidName(const std::string& name) {
  // A backslash would make the path point to a deeper subkey, and an embedded zero would cut the
  // name short when the path is formatted.
  return !name.empty() && name.size() <= kMaxName && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool CUserPreferenceTag::KeyPath(const std::string& name, std::string& path) {
  if (!IsValidName(name)) return false;
  char buf[kPathChars];
  const int n = std::snprintf(buf, sizeof buf, "%s\\%s", kRootKey, name.c_str());
  // snprintf returns the length it needed, so a cut path, which would name a different key, is
  // refused. The output is written only on success.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  path = buf;
  return true;
}

SDKPreferenceStoreC* CUserPreferenceTag::Store() {
  // Made on first use and owned by this tag; a null result is tried again on the next call, and
  // callers check for it.
  if (!m_store) m_store = Host().MakePreferenceStore();
  return m_store.get();
}

bool CUserPreferenceTag::IsPersistent() {
  // Text that does not begin with a number converts to 0 and counts as not persistent.
  return std::atol(Host().ReadSetting("SaveUserPreference", "1", 16).c_str()) != 0;
}

void CUserPreferenceTag::GetChoice(SDKChoicePtrC& h) {
  const long count = m_nCount >= 1 && m_nCount <= kMaxSets ? m_nCount : 0;
  SetLongRange(h, 0, count, 1, 0);
}

std::string CUserPreferenceTag::GetChoiceText(long index, unsigned long) {
  const long v = SDKDevChoiceValue(*this, index);
  if (m_nCount <= kMaxSets && v >= 1 && v <= m_nCount) return m_names[static_cast<size_t>(v - 1)] + " ";
  return std::string();
}

void CUserPreferenceTag::SetLong(long index, long value) {
  // The inner max keeps the upper bound from falling below 0, for which std::clamp is undefined.
  value = std::clamp(value, 0L, static_cast<long>(std::max(m_nCount, 0)));
  SetStoredLong(index, value);
  if (!m_bLoadOnSelect) return;
  SDKReentryGuardC guard(m_bLoading);
  // A call that arrives while a set is loading has stored its value but starts no second load.
  // Value 0 ends here too, which lets ResetSelection use this setter.
  if (!guard.Entered() || value < 1 || value > m_nCount) return;
  long code = 0;
  try {
    code = LoadPreference(GetPreferenceName(value));
  } catch (...) {
    // A set that cannot be loaded is not left selected.
    SetStoredLong(index, 0);
    throw;
  }
  if (code == 0) return;
  SetStoredLong(index, 0);
  const std::string format = Translate("Could not load the specified setting. (Code %d)");
  char text[300];
  std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(code));
  SDKPrompt(Host().CurrentDialogWindow(), text, "", SDK_PROMPT_OK | SDK_PROMPT_ICONWARNING);
}

void CUserPreferenceTag::InitPreferences() {
  m_bLoadOnSelect = true;
  m_bResetAllowed = true;
  EnumPreferences();
}

long CUserPreferenceTag::EnumPreferences() {
  // Cleared first, so an early error return leaves an empty list and no stale names.
  m_nCount = 0;
  SDKPreferenceStoreC* store = Store();
  if (!store) return kInvalidName;
  uint32_t subkeys = 0;
  if (const long r = store->CountSubkeys(kRootKey, subkeys); r != 0) return r;
  if (subkeys == 0) return 0;
  // Bounded by the names kept, not by the index, so skipped subkeys use up no slot. The loop
  // otherwise ends when SubkeyAt reports an error, and the names read so far stay.
  for (uint32_t i = 0; m_nCount < kMaxSets; ++i) {
    std::string name;
    const long r = store->SubkeyAt(kRootKey, i, kMaxName + 1, name);
    // A name longer than IsValidName accepts is passed over without ending the listing.
    if (r == SDKPreferenceStoreC::kMoreData) continue;
    if (r != 0) break;
    m_names[static_cast<size_t>(m_nCount++)] = name;
  }
  return 0;
}

std::string CUserPreferenceTag::GetPreferenceName(long n) {
  // Numbers start at 1. The empty name returned for others fails IsValidName, so loading it yields
  // kInvalidName.
  if (m_nCount > kMaxSets || n <= 0 || n > m_nCount) return std::string();
  return m_names[static_cast<size_t>(n - 1)];
}

int CUserPreferenceTag::GetPreferenceCount() { return m_nCount > kMaxSets ? 0 : m_nCount; }

long CUserPreferenceTag::SavePreference(const std::string& name) {
  std::string path;
  if (!KeyPath(name, path)) return kInvalidName;
  SDKPreferenceStoreC* store = Store();
  if (!store) return kInvalidName;
  long failure = 0;
  {
    // The inner block ends the key's life before a failed save deletes the same path.
    std::unique_ptr<SDKPreferenceKeyC> key;
    if (const long r = store->Create(path, key); r != 0) return r;
    for (const PreferenceValue& v : kValues) {
      SDKTagBaseC* tag = Tag(v.name);
      // A tag that is not there is left out, so a set may hold fewer values than the table.
      if (!tag) continue;
      // The unsigned cast keeps the bits of a negative value, and loading copies them back into a
      // signed one: -1 is stored as 0xFFFFFFFF and read as -1.
      const long r = v.text ? key->SetText(v.name, tag->GetAscii())
                            : key->SetDword(v.name, static_cast<uint32_t>(std::string(v.name) == "XResolution"
                                                                              ? tag->GetRationalAsLong()
                                                                              : tag->GetLongValue()));
      if (r != 0) {
        failure = r;
        break;
      }
    }
  }
  // A set is saved whole or not at all.
  if (failure != 0) store->Delete(path);
  return failure;
}

long CUserPreferenceTag::LoadPreference(const std::string& name) {
  std::string path;
  if (!KeyPath(name, path)) return kInvalidName;
  SDKPreferenceStoreC* store = Store();
  if (!store) return kInvalidName;
  std::unique_ptr<SDKPreferenceKeyC> key;
  if (const long r = store->Open(path, key); r != 0) return r;
  {
    // The writes below deselect nothing; selection resets resume on every
    // way out.
    FlagOffScopeC noReset(m_bResetAllowed);
    for (const PreferenceValue& v : kValues) {
      SDKTagBaseC* tag = Tag(v.name);
      if (!tag) continue;
      uint32_t type = 0;
      std::vector<uint8_t> data;
      // A value that cannot be read leaves its tag as it was, and the load still returns 0.
      if (key->Query(v.name, type, data, v.text ? kTextBytes : sizeof(uint32_t)) != 0) continue;
      // Type and size are checked before the copy, which reads exactly four bytes; a value that
      // does not match is ignored.
      if (!v.text && type == SDKPreferenceKeyC::kDword && data.size() == sizeof(uint32_t)) {
        int32_t value;
        std::memcpy(&value, data.data(), sizeof value);
        if (std::string(v.name) == "XResolution")
          tag->SetRationalAll(SDKRationalC(static_cast<long>(value)));
        else
          tag->SetLongAll(value);
      } else if (v.text && type == SDKPreferenceKeyC::kText) {
        // The stored text may lack its terminator.
        const auto end = std::find(data.begin(), data.end(), uint8_t{0});
        const std::string text(data.begin(), end);
        tag->SetAscii(text.c_str());
      }
    }
    key.reset();
  }
  // Runs after selection resets are allowed again. DetectJobSep is not in the table, so no set
  // carries it.
  if (Host().AreAppSwitchesRead() && !Host().HostBatchSepFlag()) Assign("DetectJobSep", 0);
  return 0;
}

long CUserPreferenceTag::DeletePreference(const std::string& name) {
  std::string path;
  if (!KeyPath(name, path)) return kInvalidName;
  SDKPreferenceStoreC* store = Store();
  return store ? store->Delete(path) : kInvalidName;
}

void CUserPreferenceTag::ResetSelection() {
  // Does nothing while a set is loading, or the writes to the tags could clear the selection that
  // started the load.
  if (m_bResetAllowed) SetLong(0, 0);
}
