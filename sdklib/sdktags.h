// Tag base class, the per-window value store, the three type classes, the
// tag reference with its all-versions pass, and the driver's tag table with
// the operations behind the ISIS tag and choice messages.
//
// This is portable code: the driver reaches it through SDKTagTableC, which it
// holds, and which it tells how to recognise the scan thread and how to
// translate texts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "isis/tagnumbers.h"
#include "sdklib/sdkchoic.h"
#include "sdklib/sdktagerr.h"
#include "sdklib/sdkvalue.h"

class SDKDriverBaseC;
class SDKTagBaseC;
class SDKTagTableC;
struct SDKScanKeptValuesC;

namespace sdktype {
constexpr long kAscii = 2;
constexpr long kLong = 4;
constexpr long kRational = 5;
inline bool IsLongType(long t) { return t == 1 || t == 3 || t == 4; }
}  // namespace sdktype

// The two index tags the store and the table know by number.
namespace sdktagindex {
constexpr uint16_t kWindow = TAG_WINDOW;
constexpr uint16_t kSubWindow = TAG_SUBWINDOW;
}  // namespace sdktagindex

// One index tag of a tag whose value is kept per window (or other selector).
struct SDKTagIndexC {
  long range = 1;  // last choice value - first + 1
  long min = 0;    // first choice value
  long count = 1;  // number of choices
  SDKTagBaseC* tag = nullptr;
};

// Writer and reader of profile entries (an INI section or an application's
// own store). Results: negative for an error; the reader answers the number
// of characters placed in the buffer.
using SDKProfileWriteFn = std::function<int(const char* section, const char* key, const char* value)>;
using SDKProfileReadFn =
    std::function<int(const char* section, const char* key, const char* def, char* buffer, int size)>;

class SDKTagBaseC {
 public:
  SDKTagBaseC() = default;
  SDKTagBaseC(const SDKTagBaseC&) = delete;
  SDKTagBaseC& operator=(const SDKTagBaseC&) = delete;
  virtual ~SDKTagBaseC() = default;

  virtual void Initialize();
  virtual SDKDriverBaseC* GetDriver();
  virtual void CopyScanValues() {}
  virtual void FreeScanValues() {}
  virtual long GetType();
  virtual uint16_t GetTagNumber() { return 0; }
  virtual bool IsPersistent() { return GetTagNumber() != 0; }
  virtual bool IsSticky() { return true; }
  virtual bool IsAvailable() { return true; }
  // Whether a checked write of this tag changes nothing but stored values
  // (no state of the tag's or the driver's own). Such a write on the
  // application side, while the scan thread reads its copy, leaves what the
  // scan thread keeps alone. Tags answer yes only where their setter is
  // known to be the plain store.
  virtual bool WritesOnlyStoredValues() { return false; }
  // Whether the value the scan thread reads of this tag (its driver value)
  // is worked out from nothing but tag values, the window and index the
  // read is for, the availability switch and the table's choice context.
  // Such a value is kept under that key and worked out again only when one
  // of them changed. Tags answer yes only where every getter their value
  // goes through is known to read nothing else (no driver member, device
  // state, detection result or setting).
  virtual bool ScanValueFromTagsOnly() { return false; }
  // IsAvailable as the checking operations, the choices and the dialogs ask
  // it: within a read pass on this thread (SDKTagReadPassC) it is worked out
  // once per state of the tags, else asked of IsAvailable every time.
  bool Available();
  virtual bool IsValueCached() { return false; }
  virtual bool IsVisible() { return true; }
  virtual bool IsLockedInWindow();
  virtual void GetChoice(SDKChoicePtrC& holder);
  virtual void GetDisabledChoice(SDKChoicePtrC& holder);

  virtual long GetLong(long index);
  virtual void SetLong(long index, long value);
  virtual long GetLongCheck(long index, bool driverSide);
  virtual void SetLongCheck(long index, long value);
  virtual long GetDisabledLong() { return 0; }
  virtual long GetLongDefault(long index);
  virtual void UserSetLong(long index, long value) { SetLong(index, value); }
  virtual long UserGetLong(long index) { return GetLong(index); }
  virtual long DriverGetLong(long index);

  virtual std::string GetAscii();
  virtual void SetAscii(const char* text);
  virtual std::string GetAsciiCheck(bool driverSide);
  virtual void SetAsciiCheck(const char* text);
  // What an unavailable text tag reports: an empty text, never a
  // diagnostic that an application could take for a value.
  virtual std::string GetDisabledAscii() { return std::string(); }
  virtual std::string GetAsciiDefault();
  virtual void UserSetAscii(const char* text);
  virtual std::string UserGetAscii();
  virtual std::string DriverGetAscii();

  virtual SDKRationalC GetRational(long index);
  virtual void SetRational(long index, const SDKRationalC& value);
  virtual SDKRationalC GetRationalCheck(long index, bool driverSide);
  virtual void SetRationalCheck(long index, const SDKRationalC& value);
  virtual SDKRationalC GetDisabledRational() { return SDKRationalC(); }
  virtual SDKRationalC GetRationalDefault(long index);
  virtual void UserSetRational(long index, const SDKRationalC& value);
  virtual SDKRationalC UserGetRational(long index);
  virtual SDKRationalC DriverGetRational(long index);

  virtual void SetDefaultOne();
  virtual void SetDefault();
  virtual long GetLengthDefault();
  virtual const char* GetName() { return "bad; from SDKTagBaseC\n"; }
  virtual std::string GetValueText(long index, unsigned long mask);
  virtual std::string GetChoiceText(long index, unsigned long mask);
  virtual void SetValueText(const char* text, unsigned long mask) { SetValueTextAt(0, text, mask); }
  virtual void SetValueTextAt(long index, const char* text, unsigned long mask);
  virtual long GetTwainInfo() { return 0; }
  virtual void SaveValue();
  virtual void RestoreValue();
  virtual void FlushValue();
  virtual long GetLength();
  virtual void SetLength(long length);
  // Names of the index tags, in order (the first varies fastest).
  virtual const char* const* GetIndexTags(int& count) {
    count = 0;
    return nullptr;
  }
  virtual long GetVersionIndex();

  // Non-virtual helpers.
  long GetLongValue() { return GetLong(0); }
  SDKRationalC GetRationalValue() { return GetRational(0); }
  long GetRationalAsLong() { return static_cast<long>(GetRational(0)); }
  std::string GetAsciiValue() { return GetAscii(); }
  void SetLongAll(long v);
  void SetRationalAll(const SDKRationalC& r);
  void SetRationalFromLong(long i, long v) { SetRational(i, SDKRationalC(v)); }
  void MakeCurrentLongChoice(SDKChoicePtrC& holder);
  void MakeCurrentRationalChoice(SDKChoicePtrC& holder);
  void MakeCurrentAsciiChoice(SDKChoicePtrC& holder);
  long GetStoredLong(long i);
  void SetStoredLong(long i, long v);
  SDKRationalC GetStoredRational(long i);
  void SetStoredRational(long i, const SDKRationalC& r);
  std::string GetStoredAscii();
  void SetStoredAscii(const char* text);
  bool IsAllWindowsAccess();
  // Tells the table that a stored value of this tag changed (the checking
  // writes tell it too: a tag may keep state of its own besides them).
  void NoteValueChange();
  // The same for a change the scan thread cannot see: a store into the
  // application's values while the scan thread reads its own copy.
  void NoteAppSideValueChange();

  // The table this tag is registered in (set by AddTag).
  SDKTagTableC* GetTagTable() const { return m_pHost; }

  // Profile entries of every version (see SDKTagRefC).
  int IndexTagCount() const { return m_nIndexTags; }
  const SDKTagIndexC& IndexRecord(int k) const { return m_pIndex[static_cast<size_t>(k)]; }
  long VersionCount() const { return m_iIndexMax; }
  bool IsWindowIndexed() const { return m_bWindowIndexed; }
  SDKTagBaseC* SubWindowTag() const { return m_pSubWindowTag; }

  // Value cache for reads on the scan thread.
  long m_lCachedValue = 0;
  bool m_bCacheValid = false;
  bool m_bCacheEnabled = false;

 protected:
  // The current version of the stored values, by type; null for the other
  // types. SDKTagC supplies the one of its element type.
  virtual SDKValueArrayC<SDKLongC>* LongVersion() { return nullptr; }
  virtual SDKValueArrayC<SDKRationalC>* RationalVersion() { return nullptr; }
  virtual SDKValueArrayC<SDKStringC>* AsciiVersion() { return nullptr; }

  // Scan-side selection and the services of the driver.
  bool OnScanSide() const;
  bool IgnoreAvailable() const;
  SDKTagBaseC* WindowTag() const;
  std::string Translate(const char* text) const;
  bool ScanThreadRead() const;
  // After a store that changed a value: made on the scan side or not.
  void NoteStoredValueChange(bool scanSide);
  // The driver value a read on the scan thread answers: kept while its key
  // stands for a tag whose value comes from tag values only.
  long ScanThreadLong(long index);
  SDKRationalC ScanThreadRational(long index);
  std::string ScanThreadAscii();

  // Runs f with the Window tag at 1 when the Window 0 rule applies.
  template <class F>
  auto ReadWindowRule(F f) -> decltype(f());
  template <class F>
  void WriteWindowRule(F f, bool allowRule = true);

  int m_nIndexTags = 0;
  long m_iIndexMax = 1;
  bool m_bWindowIndexed = false;
  bool m_bSubWindowIndexed = false;
  SDKTagBaseC* m_pSubWindowTag = nullptr;
  std::vector<SDKTagIndexC> m_pIndex;

 private:
  friend class SDKTagTableC;
  friend class SDKTagReadPassC;
  SDKTagTableC* m_pHost = nullptr;
  size_t m_nRow = 0;  // the tag's row in m_pHost
  // Driver values worked out on the scan thread, by key; only the scan
  // thread touches them, made at its first kept read.
  struct ScanKeptDeleter {
    void operator()(SDKScanKeptValuesC* kept) const;
  };
  std::unique_ptr<SDKScanKeptValuesC, ScanKeptDeleter> m_pScanKept;
  template <class T, class Get>
  T KeptScanValue(long index, Get get);
};

// The typed store: one set of versions per side (application, scan) and a
// stack of saved sets per side.
template <class T>
class SDKTagC : public SDKTagBaseC {
 public:
  using Version = SDKValueArrayC<T>;
  using Set = std::vector<Version>;

  // One default version until Initialize sizes the set by the index tags,
  // so a value used before the driver starts is held, not lost.
  SDKTagC() { m_pVersions[0] = std::make_unique<Set>(1); }

  void Initialize() override;
  void CopyScanValues() override;
  void FreeScanValues() override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  long GetLength() override { return Current().GetLength(); }
  void SetLength(long n) override {
    Current().SetLength(n);
    NoteValueChange();
  }

  bool HasScanValues() const { return m_pVersions[1] != nullptr; }
  size_t SavedDepth(int side) const { return m_pSavedValues[side].size(); }

 protected:
  Version& Current();
  SDKValueArrayC<SDKLongC>* LongVersion() override;
  SDKValueArrayC<SDKRationalC>* RationalVersion() override;
  SDKValueArrayC<SDKStringC>* AsciiVersion() override;

 private:
  int Side() const { return OnScanSide() ? 1 : 0; }
  std::unique_ptr<Set> m_pVersions[2];
  std::vector<Set> m_pSavedValues[2];  // back() is the most recent
};

extern template class SDKTagC<SDKLongC>;
extern template class SDKTagC<SDKRationalC>;
extern template class SDKTagC<SDKStringC>;

class SDKTagLongC : public SDKTagC<SDKLongC> {
 public:
  long GetType() override { return sdktype::kLong; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void GetDisabledChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override { return GetStoredLong(index); }
  void SetLong(long index, long value) override { SetStoredLong(index, value); }
  long GetLongCheck(long index, bool driverSide) override;
  void SetLongCheck(long index, long value) override;
  long GetDisabledLong() override { return GetDisabledValue(); }
  long DriverGetLong(long index) override { return GetLongCheck(index, true); }
  void SetDefaultOne() override;
  virtual long GetDisabledValue() { return 0; }
};

class SDKTagRationalC : public SDKTagC<SDKRationalC> {
 public:
  long GetType() override { return sdktype::kRational; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void GetDisabledChoice(SDKChoicePtrC& holder) override;
  SDKRationalC GetRational(long index) override { return GetStoredRational(index); }
  void SetRational(long index, const SDKRationalC& value) override { SetStoredRational(index, value); }
  void SetLong(long index, long value) override { SetRational(index, SDKRationalC(value)); }
  SDKRationalC GetRationalCheck(long index, bool driverSide) override;
  void SetRationalCheck(long index, const SDKRationalC& value) override;
  void SetLongCheck(long index, long value) override { SetRationalCheck(index, SDKRationalC(value)); }
  SDKRationalC GetDisabledRational() override { return GetDisabledValue(); }
  SDKRationalC DriverGetRational(long index) override { return GetRationalCheck(index, true); }
  void SetDefaultOne() override;
  virtual SDKRationalC GetDisabledValue() { return SDKRationalC(); }
};

class SDKTagAsciiC : public SDKTagC<SDKStringC> {
 public:
  long GetType() override { return sdktype::kAscii; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void GetDisabledChoice(SDKChoicePtrC& holder) override;
  std::string GetAscii() override { return GetStoredAscii(); }
  void SetAscii(const char* text) override { SetStoredAscii(text); }
  std::string GetAsciiCheck(bool driverSide) override;
  void SetAsciiCheck(const char* text) override;
  std::string GetDisabledAscii() override { return GetDisabledValue(); }
  std::string DriverGetAscii() override { return GetAsciiCheck(true); }
  void SetDefaultOne() override;
  long GetLength() override { return static_cast<long>(GetAscii().size()) + 1; }
  virtual std::string GetDisabledValue() { return std::string(); }
};

// A reference to one tag for a pass over its versions (element -1 and fixed
// count -1: every element of every version).
class SDKTagRefC {
 public:
  explicit SDKTagRefC(SDKTagBaseC* tag, long element = -1, int fixedCount = -1, const long* fixed = nullptr);

  void FirstVersion();
  bool NextVersion();
  // Restores the index tags' values after a pass that an error ended.
  void AbandonPass();

  void SaveToProfile(const SDKProfileWriteFn& write, const char* section);
  void RestoreFromProfile(const SDKProfileReadFn& read, const char* section);

  // Key of the current version: name, then "(%d)" per index tag.
  std::string VersionKey() const;

 private:
  void ResetFrom(int k);
  bool AdvanceAt(int k);
  long IndexChoiceValue(int k, long position) const;

  SDKTagBaseC* m_pTag;
  long m_lElement;
  int m_nFixed;
  long m_lSaved[4] = {};
  long m_lFixed[3] = {};
  long m_lCounter[3] = {};
  bool m_bSavedValid[3] = {};
};

// A tag whose value is an application's function address. The set message
// carries the value pointer-wide; such a tag takes all of it, where a long
// tag keeps only the low 32 bits.
class SDKAddressTagI {
 public:
  virtual void SetAddress(uintptr_t address) = 0;

 protected:
  ~SDKAddressTagI() = default;
};

// The driver's tag table and the operations behind the tag messages.
class SDKTagTableC {
 public:
  struct Row {
    SDKTagBaseC* tag;
    uint16_t number;
  };

  SDKTagTableC() = default;
  SDKTagTableC(const SDKTagTableC&) = delete;
  SDKTagTableC& operator=(const SDKTagTableC&) = delete;
  virtual ~SDKTagTableC() = default;

  // Driver services the tags use.
  virtual bool IsScanThread() const { return false; }
  virtual bool IsScanning() const { return false; }
  // Localised form of an English text (the identity when none is known).
  virtual std::string Translate(const char* text) const { return text ? text : ""; }
  virtual SDKDriverBaseC* GetDriverObject() { return nullptr; }

  // Registration. A table that cannot grow raises the out-of-memory error,
  // so a driver never runs with a tag missing.
  void AddTag(SDKTagBaseC* tag);
  size_t TagCount() const { return m_rows.size(); }
  const Row& TagRow(size_t i) const { return m_rows[i]; }
  long VisibleCount() const;
  // Stores GetTagNumber of the tags that which() picks into their rows.
  void NumberTags(const std::function<bool(SDKTagBaseC*)>& which);
  void InitializeTags(const std::function<bool(SDKTagBaseC*)>& which);
  // Looks the Window and SubWindow tags up again (after numbering).
  void CacheWindowTag();
  SDKTagBaseC* GetWindowTag() const { return m_pWindowTag; }

  SDKTagBaseC* FindTag(uint16_t number);
  SDKTagBaseC* FindTagNE(uint16_t number);
  SDKTagBaseC* FindTagByName(const char* name);
  SDKTagBaseC* FindTagByNameNE(const char* name);

  long TagGetLong(uint16_t tag, uint16_t index);
  long TagGetLongNE(uint16_t tag, uint16_t index, long fallback);
  void TagSetLong(uint16_t tag, uint16_t index, long value);
  // The set-long message's value as it arrives: whole for an address tag.
  void TagSetLongParam(uint16_t tag, uint16_t index, uintptr_t value);
  SDKRationalC TagGetRational(uint16_t tag, uint16_t index);
  void TagSetRational(uint16_t tag, uint16_t index, long num, long den);
  void TagGetAscii(uint16_t tag, long length, char* buffer);
  void TagSetAscii(uint16_t tag, const char* text);
  long TagGetLength(uint16_t tag);
  void TagSetLength(uint16_t tag, long length);
  void TagSetDefault(uint16_t tag);
  long TagGetLongDefault(uint16_t tag, uint16_t index);
  SDKRationalC TagGetRationalDefault(uint16_t tag, uint16_t index);
  void TagGetAsciiDefault(uint16_t tag, long length, char* buffer);
  long TagGetLengthDefault(uint16_t tag);
  long TagGetTwainInfo(uint16_t tag);
  long GetType(uint16_t tag);
  long GetChoiceCount(uint16_t tag);
  long GetChoiceFlags(uint16_t tag);
  long GetChoiceLong(uint16_t tag, uint16_t index);
  SDKRationalC GetChoiceRational(uint16_t tag, uint16_t index);
  std::string GetChoiceAscii(uint16_t tag, uint16_t index);
  long GetChoiceAsciiLen(uint16_t tag, uint16_t index);
  static long TagGetAffectCount(uint16_t tag);
  static long TagGetAffect(uint16_t tag, uint16_t index);

  void TagSaveValue(uint16_t tag);
  void TagRestoreValue(uint16_t tag);
  void TagFlushValue(uint16_t tag);
  // Every persistent tag, all versions, under the given section. An error
  // of a tag or of the writer ends the pass and is raised; entries written
  // before it stay.
  void TagSaveFileEx(const SDKProfileWriteFn& write, const char* section);
  void TagRestoreFileEx(const SDKProfileReadFn& read, const char* section);

  void CopyAllScanValues();
  void FreeAllScanValues();
  void EnableValueCache();
  void DisableValueCache();
  void InvalidateValueCache();

  // Changes at each change of a stored value (and of what the choice lists
  // are built from: the driver notes those), so that a value derived from
  // many tags can be kept until one of them changes. The numbers are drawn
  // process-wide, so no two tables (nor one table at two times) share one.
  // A change of the window index tags does not move it: they only choose
  // which version the other tags show, and the all-windows rule switches
  // them around every checked read.
  uint64_t ValueGeneration() const { return m_valueGeneration.load(std::memory_order_acquire); }
  // The same for what the scan thread reads while a batch runs (its copy of
  // the values): it does not move at a store into the application's values
  // made while the copy is held, so what the scan thread keeps survives the
  // application's writes between its pages.
  uint64_t ScanValueGeneration() const { return m_scanValueGeneration.load(std::memory_order_acquire); }
  void NoteValueChange() {
    m_scanValueGeneration.store(NextValueGeneration(), std::memory_order_release);
    NoteAppSideValueChange();
  }
  void NoteAppSideValueChange() { m_valueGeneration.store(NextValueGeneration(), std::memory_order_release); }
  // Whether the scan thread reads its own copy of the values now (the copy
  // is held and the application's stores do not reach it).
  bool ScanCopyHeld() const { return m_bScanCopyHeld.load(std::memory_order_acquire); }
  // What a value derived from many tags depends on: the generation of the
  // values as this thread reads them and the window the window-indexed tags
  // show. A kept value is good while the stamp it was read under stands.
  struct ValueStamp {
    uint64_t generation = 0;
    long window = 0, subWindow = 0;
    bool scanSide = false;  // read from the scan thread's copy
    bool operator==(const ValueStamp&) const = default;
  };
  ValueStamp CurrentValueStamp();
  // The same from the window tags' stored values, without a checked read.
  ValueStamp StoredValueStamp();
  // What the tags' choices read besides tag values and the capability data
  // (whose changes the driver notes as value changes): whether a settings
  // dialog runs and its flags, and the model the choices are made for.
  struct ChoiceContext {
    bool dialogActive = false;
    uint32_t dialogFlags = 0;
    long model = 0;
    bool operator==(const ChoiceContext&) const = default;
  };
  virtual ChoiceContext CurrentChoiceContext() const { return {}; }

  // Read by the scan thread too while the application thread sets them.
  std::atomic<bool> m_bIgnoreAvailable{false};
  std::atomic<bool> m_bValueCacheOn{false};

 private:
  void WindowRule(SDKTagBaseC* tag, const std::function<void()>& set);
  std::string TextDefault(SDKTagBaseC* tag, bool caseSensitive);

  std::vector<Row> m_rows;
  std::atomic<size_t> m_lastFound{0};  // a hint shared by the application and scan threads
  // Name lookups run on the page path (choice lists, geometry) thousands of
  // times a page: the rows are indexed by their case-folded name, the first
  // row of a name kept as a scan would find it. Rows added later are
  // indexed at the next lookup.
  struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
  };
  struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  std::mutex m_nameLock;
  std::unordered_map<std::string, SDKTagBaseC*, NoCaseHash, NoCaseEqual> m_byName;
  size_t m_namedRows = 0;
  // Names found before, by where the caller's text lies (most are literals
  // asked for again and again), each checked against its text, so a buffer
  // reused for another name only misses. A name once found keeps its tag:
  // rows are only ever added. The entries never change once published and
  // live as long as the table, so a lookup needs no lock.
  struct FoundName {
    const char* where;
    std::string text;
    SDKTagBaseC* tag;
  };
  static constexpr size_t kFoundSlots = 128;
  static constexpr size_t kFoundMax = 1024;  // names asked from changing buffers stay bounded
  std::array<std::atomic<const FoundName*>, kFoundSlots> m_foundSlots{};
  // Owned, by where and text; guarded by m_nameLock.
  std::map<std::pair<const char*, std::string>, std::unique_ptr<const FoundName>> m_found;
  static size_t FoundSlot(const char* where) noexcept;
  static uint64_t NextValueGeneration();
  std::atomic<uint64_t> m_valueGeneration{NextValueGeneration()};
  std::atomic<uint64_t> m_scanValueGeneration{NextValueGeneration()};
  std::atomic<bool> m_bScanCopyHeld{false};
  SDKTagBaseC* m_pWindowTag = nullptr;
  SDKTagBaseC* m_pSubWindowTag = nullptr;
};

// A pass of reads over many tags on one thread, such as a dialog refreshing
// every control. A tag's availability and its choice may read many other
// tags (and they theirs), and every checked read asks both again; while the
// pass lives each tag's answers are kept for the state they were worked out
// in: the tags' stored values (any write changes that), the window
// selection, the ignore-availability switch and the scan flag. Passes nest
// and share what the outermost over a table keeps. The scan thread takes no
// part.
class SDKTagReadPassC {
 public:
  explicit SDKTagReadPassC(SDKTagTableC& table);
  ~SDKTagReadPassC();
  SDKTagReadPassC(const SDKTagReadPassC&) = delete;
  SDKTagReadPassC& operator=(const SDKTagReadPassC&) = delete;

  // The pass that keeps the answers for the tag's table on this thread, or
  // null.
  static SDKTagReadPassC* For(const SDKTagBaseC& tag);
  // The tag's availability, worked out by IsAvailable when none is kept.
  bool Available(SDKTagBaseC& tag);
  // The tag's choice, built by build when none is kept.
  template <class F>
  void Choice(SDKTagBaseC& tag, SDKChoicePtrC& holder, F&& build);

 private:
  struct State {
    SDKTagTableC::ValueStamp stamp;
    bool ignoreAvailable = false, scanning = false;
    bool operator==(const State&) const = default;
  };
  // A few answers per tag, so that reads switching between the windows
  // (the preview's) keep one for each.
  static constexpr size_t kKeptPerTag = 3;
  template <class T>
  struct Kept {
    struct Slot {
      State state;
      bool valid = false;
      T answer{};
    };
    std::array<Slot, kKeptPerTag> slots;
    uint8_t next = 0;  // the slot the next new answer takes
    const T* Find(const State& s) const {
      for (const Slot& slot : slots)
        if (slot.valid && slot.state == s) return &slot.answer;
      return nullptr;
    }
    void Keep(const State& s, T answer) {
      slots[next] = Slot{s, true, std::move(answer)};
      next = static_cast<uint8_t>((next + 1) % kKeptPerTag);
    }
  };
  struct Row {
    Kept<bool> available;
    Kept<std::shared_ptr<SDKChoiceC>> choice;
  };
  // The state now, taken before an answer is worked out: a write made while
  // it is worked out makes the next question differ.
  State Now() const;
  // The row of the tag, or null for a tag added after the pass began.
  Row* RowOf(const SDKTagBaseC& tag);

  SDKTagTableC& m_table;
  SDKTagReadPassC* m_pOuter;
  SDKTagReadPassC* m_pShared = nullptr;  // the outer pass over the table that keeps the answers
  std::vector<Row> m_rows;               // by the tags' rows in the table
};

template <class F>
void SDKTagReadPassC::Choice(SDKTagBaseC& tag, SDKChoicePtrC& holder, F&& build) {
  Row* row = RowOf(tag);
  if (!row) {
    build(holder);
    return;
  }
  const State now = Now();
  if (const std::shared_ptr<SDKChoiceC>* kept = row->choice.Find(now)) {
    holder.SetShared(*kept);
    return;
  }
  build(holder);
  row->choice.Keep(now, holder.Share());
}

// Every tag counts as available while the scope lives; the table's previous
// setting comes back however the scope ends.
class SDKIgnoreAvailableScopeC {
 public:
  explicit SDKIgnoreAvailableScopeC(SDKTagTableC& table)
      : m_flag(table.m_bIgnoreAvailable), m_bBefore(table.m_bIgnoreAvailable) {
    m_flag = true;
  }
  ~SDKIgnoreAvailableScopeC() { m_flag = m_bBefore; }
  SDKIgnoreAvailableScopeC(const SDKIgnoreAvailableScopeC&) = delete;
  SDKIgnoreAvailableScopeC& operator=(const SDKIgnoreAvailableScopeC&) = delete;

 private:
  std::atomic<bool>& m_flag;
  bool m_bBefore;
};

// Copies text into a buffer of length bytes: whole when it fits, else cut to
// length - 1 characters; an empty text when length is below 2.
void SDKSafeCopy(char* buffer, const char* text, long length);

// The next of four rotating 132-byte text buffers of the calling thread.
char* SDKGetTempBuffer();
constexpr size_t kSDKTempBufferSize = 132;
