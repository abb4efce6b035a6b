// A driver in memory for the scanner's own tags: it records what the tags
// ask of the device driver (panel notices, preference resets, scanner
// commands, margin and stage updates) and answers with what a test sets.
#pragma once

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tags/drvset.h"
#include "tags/tests/catalog_fixture.h"

struct PanelNotice {
  long flags;
  unsigned long mask, mask2;
  bool operator==(const PanelNotice&) const = default;
};

// Prints a notice in a failed expectation, the flags in decimal and the masks in hex; std::dec at
// the end keeps the hex setting from leaking into what the stream prints next.
inline std::ostream& operator<<(std::ostream& os, const PanelNotice& n) {
  return os << "{" << n.flags << ", 0x" << std::hex << n.mask << ", 0x" << n.mask2 << std::dec << "}";
}

class DevDriver : public FakeDriver {
 public:
  // Start runs in the body, after the fields below have their defaults and the overrides here are
  // in force. Clear then drops whatever the start recorded, so a test begins with empty records.
  explicit DevDriver(long model = 150) : FakeDriver(GetVZ5280FeatureTable(), model) {
    Start();
    Clear();
  }
  // Empties the records but leaves the answers, dialogs and log as they are. A test that counts
  // dialogs or log lines has to allow for earlier ones.
  void Clear() {
    notices.clear();
    commands.clear();
    resets = margins = front2 = scanStopsCleared = 0;
    stages.clear();
    duplexFlags.clear();
  }

  // ---- recorded ----------------------------------------------------------------
  void SendSettingToPanel(long flags, unsigned long mask, unsigned long mask2) override {
    notices.push_back({flags, mask, mask2});
  }
  // Resets reach the preference tag, which decides whether they clear it.
  void ResetPreferenceSelection() override {
    ++resets;
    members.m_UserPreference.ResetSelection();
  }
  void SetInternalMargin() override { ++margins; }
  void SetFront2() override { ++front2; }
  void SetDuplex(bool duplex, bool driverFlag) override { duplexFlags.push_back({duplex, driverFlag}); }
  void SetScannerStage(bool manualFeed, bool force) override { stages.push_back({manualFeed, force}); }
  void ShowBatchSepDialog(uintptr_t parent) override { dialogs.push_back(parent); }
  // Refuses null and kUnreadable without touching them. Another address is copied from this
  // process, so a test must pass the address of a live object of at least size bytes.
  bool ReadCallerMemory(uintptr_t address, void* out, size_t size) override {
    if (address == 0 || address == kUnreadable) return false;
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
  }

  // ---- the scanner -------------------------------------------------------------
  bool PaperPresent() override {
    // The command is recorded before the error is raised, so a failing command shows in the list
    // as well. A scannerError of 0 means the scanner answers.
    commands.push_back("READ(10) 0x8B");
    if (scannerError) SDKThrow(scannerError);
    return paper;
  }
  void FeedSheet() override {
    commands.push_back("OBJECT POSITION");
    if (scannerError) SDKThrow(scannerError);
  }
  void ClearScanStop() override { ++scanStopsCleared; }
  long TotalScanningCount() override {
    commands.push_back("READ(10) counter");
    if (scannerError) SDKThrow(scannerError);
    return totalCount;
  }
  void TestUnitReady() override {
    commands.push_back("TEST UNIT READY");
    if (scannerError) SDKThrow(scannerError);
  }
  std::vector<uint8_t> Inquiry() override {
    commands.push_back("INQUIRY");
    if (scannerError) SDKThrow(scannerError);
    return inquiry;
  }

  // ---- answers -----------------------------------------------------------------
  bool ColorEmphasisCapable() override { return emphasisCapable; }
  bool ColorSmoothingCapable() override { return smoothingCapable; }
  bool TwainScanModeDisabled() override { return twainScanModeDisabled; }
  bool ScanAheadDisabled() override { return scanAheadDisabled; }
  long TwainBatchSepSetting() override { return twainBatchSep; }
  bool IsDriverStarted() override { return started; }
  bool InScanPages() override { return inScanPages; }
  bool BlankSkipReadsFromBuffer() override { return blankSkipFromBuffer; }
  std::string ApplicationName() override { return "Capture"; }
  bool TextEngineLoaded() override { return engine; }
  bool TableBinarizerLoaded() override { return tableBinarizer; }
  std::unique_ptr<SDKPreferenceStoreC> MakePreferenceStore() override;
  bool LogOn() override { return logOn; }
  void LogText(const std::string& text) override { log.push_back(text); }

  static constexpr uintptr_t kUnreadable = 0x10;

  std::vector<PanelNotice> notices;
  std::vector<std::string> commands;
  std::vector<std::pair<bool, bool>> stages;
  std::vector<std::pair<bool, bool>> duplexFlags;  // {duplex, the driver's flag too}
  std::vector<uintptr_t> dialogs;
  int resets = 0, margins = 0, front2 = 0, scanStopsCleared = 0;
  bool emphasisCapable = true, smoothingCapable = true, twainScanModeDisabled = false, scanAheadDisabled = false;
  bool started = true, engine = true, tableBinarizer = true, paper = false;
  long twainBatchSep = 1, totalCount = 0;
  int32_t scannerError = 0;
  bool logOn = false;
  bool inScanPages = false, blankSkipFromBuffer = false;
  std::vector<std::string> log;
  std::vector<uint8_t> inquiry;
  class MemoryStore* store = nullptr;  // the store the preference tag made
};

// The registry in memory: keys by path, each a map of typed values.
class MemoryStore : public SDKPreferenceStoreC {
 public:
  struct Value {
    uint32_t type;
    std::vector<uint8_t> data;
  };
  using Key = std::vector<std::pair<std::string, Value>>;
  // Pointers from Find go stale when a key is added or deleted, which is why KeyHandle keeps the
  // path and looks the key up on each call.
  std::vector<std::pair<std::string, Key>> keys;  // in creation order
  // Counted from 0 over all handles of this store: 0 fails the first write, and -1 lets writes
  // through. A failed write counts too.
  int failWriteAt = -1;                           // the n-th write fails
  int writes = 0;

  Key* Find(const std::string& path) {
    for (auto& [p, k] : keys)
      if (p == path) return &k;
    return nullptr;
  }
  // Matching path plus a backslash keeps out the key itself and names that merely begin alike:
  // under A\1, the key A\1\x counts and A\10 does not. A missing path gives 0 keys and success.
  long CountSubkeys(const std::string& path, uint32_t& count) override {
    count = 0;
    for (auto& [p, k] : keys)
      if (p.rfind(path + "\\", 0) == 0) ++count;
    return 0;
  }
  long SubkeyAt(const std::string& path, uint32_t index, size_t bufferChars, std::string& name) override {
    uint32_t i = 0;
    for (auto& [p, k] : keys) {
      if (p.rfind(path + "\\", 0) != 0) continue;
      if (i++ != index) continue;
      name = p.substr(path.size() + 1);
      // One more character is needed for the terminating null: a name of 4 characters needs
      // bufferChars of 5. The name is filled in even when kMoreData is answered.
      return name.size() + 1 > bufferChars ? kMoreData : 0;
    }
    return kNoMoreItems;
  }
  class KeyHandle : public SDKPreferenceKeyC {
   public:
    KeyHandle(MemoryStore& s, std::string path) : m_store(s), m_path(std::move(path)) {}
    long SetDword(const char* name, uint32_t v) override {
      std::vector<uint8_t> d(4);
      std::memcpy(d.data(), &v, 4);
      return Put(name, {kDword, d});
    }
    long SetText(const char* name, const std::string& t) override {
      // The terminating null is stored with the text, so Ab takes 3 bytes.
      return Put(name, {kText, std::vector<uint8_t>(t.c_str(), t.c_str() + t.size() + 1)});
    }
    // Answers 2 when the key or the value is absent. If the data is longer than maxBytes, type and
    // data stay untouched.
    long Query(const char* name, uint32_t& type, std::vector<uint8_t>& data, size_t maxBytes) override {
      Key* k = m_store.Find(m_path);
      if (!k) return 2;
      for (auto& [n, v] : *k)
        if (n == name) {
          if (v.data.size() > maxBytes) return kMoreData;
          type = v.type;
          data = v.data;
          return 0;
        }
      return 2;  // ERROR_FILE_NOT_FOUND
    }
    long Put(const char* name, Value v) {
      if (m_store.writes++ == m_store.failWriteAt) return 5;  // ERROR_ACCESS_DENIED
      Key* k = m_store.Find(m_path);
      if (!k) return 2;
      // A value written again is replaced in place, so names stay unique and keep their first
      // position.
      for (auto& [n, old] : *k)
        if (n == name) return old = v, 0;
      k->push_back({name, v});
      return 0;
    }

   private:
    MemoryStore& m_store;
    std::string m_path;
  };
  long Create(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& key) override {
    // An existing key keeps its values; Create then acts like Open.
    if (!Find(path)) keys.push_back({path, {}});
    key = std::make_unique<KeyHandle>(*this, path);
    return 0;
  }
  long Open(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& key) override {
    if (!Find(path)) return 2;
    key = std::make_unique<KeyHandle>(*this, path);
    return 0;
  }
  long Delete(const std::string& path) override {
    // Removes the exact path alone and leaves keys below it. Returning right after erase matters,
    // as the iterator is no longer valid.
    for (auto it = keys.begin(); it != keys.end(); ++it)
      if (it->first == path) return keys.erase(it), 0;
    return 2;
  }
};

inline std::unique_ptr<SDKPreferenceStoreC> DevDriver::MakePreferenceStore() {
  auto s = std::make_unique<MemoryStore>();
  // The caller owns the store; the raw pointer kept here is valid only while that owner lives, and
  // a second call replaces it.
  store = s.get();
  return s;
}
