// Choices: the values a tag accepts (a list, a range with a step, one fixed
// value, or the tag's current value alone), handed out in an owning holder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdklib/sdkvalue.h"

class SDKTagBaseC;

namespace sdkchoice {
constexpr long kFlagRange = 0x20000;
constexpr long kFlagList = 0x40000;     // list or fixed value
constexpr long kFlagCurrent = 0x80000;  // current value only, any value accepted

constexpr long kFirst = 0xFFFF;  // first entry, a range's minimum
constexpr long kLast = 0xFFFE;   // last entry, a range's maximum
constexpr long kStep = 0xFFFD;   // a range's step

inline bool IsFirst(long i) { return i == kFirst || i == -1; }
inline bool IsLast(long i) { return i == kLast || i == -2; }
inline bool IsStep(long i) { return i == kStep || i == -3; }
}  // namespace sdkchoice

// An entry of a text list: the text, its value and one extra word
// (page sizes keep the packed width in the value and the length in extra).
struct SDKChoiceTextEntry {
  SDKChoiceTextEntry() = default;
  explicit SDKChoiceTextEntry(const char* t, long v = 0, long x = 0)
      : text(t ? t : ""), value(static_cast<int32_t>(v)), extra(static_cast<int32_t>(x)) {}
  std::string text;
  int32_t value = 0;
  int32_t extra = 0;
};

class SDKChoiceC {
 public:
  virtual ~SDKChoiceC() = default;
  virtual long GetCount() const = 0;
  virtual long GetFlags() const = 0;
  virtual std::string GetAscii(long index) const;
  // Whether the text at the index equals text exactly; lists compare in
  // place, without a copy of the entry.
  virtual bool AsciiEquals(long index, std::string_view text) const { return GetAscii(index) == text; }
  virtual unsigned short GetAsciiLen(long index) const;
  virtual SDKLongC GetLong(long index) const;
  virtual SDKRationalC GetRational(long index) const;
  virtual std::string GetAsciiDefault() const;
  virtual SDKLongC GetLongDefault(long index) const;
  virtual SDKRationalC GetRationalDefault(long index) const;
  virtual long GetLengthDefault() const { return 1; }
  // Value of the first entry whose text equals text exactly, its extra word
  // through extra. Not found: 0 and 0, and *found (when given) false.
  virtual long FindAscii(const char* text, long* extra, bool* found = nullptr) const;

  // Position that an index selects on a list or range of count entries;
  // the special indexes map to the first and last position.
  static long Position(long index, long count);
};

// Owning holder of the choice a tag hands out.
class SDKChoicePtrC {
 public:
  SDKChoicePtrC() = default;
  void Set(std::unique_ptr<SDKChoiceC> c) {
    m_shared.reset();
    m_p = std::move(c);
  }
  // A choice kept for several holders (a read pass keeps what it built).
  void SetShared(std::shared_ptr<SDKChoiceC> c) {
    m_p.reset();
    m_shared = std::move(c);
  }
  // The holder's choice, from now on shared with whoever keeps the answer.
  std::shared_ptr<SDKChoiceC> Share() {
    if (m_p) m_shared = std::move(m_p);
    return m_shared;
  }
  SDKChoiceC* Get() const { return m_p ? m_p.get() : m_shared.get(); }
  SDKChoiceC* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  std::unique_ptr<SDKChoiceC> m_p;
  std::shared_ptr<SDKChoiceC> m_shared;
};

// Current-value choices: any value accepted; the tag's value at creation is
// the default, the value now is every entry.
class SDKChoiceAnyC : public SDKChoiceC {
 public:
  SDKChoiceAnyC(SDKTagBaseC* tag, long defaultLength) : m_pTag(tag), m_lDefaultLength(defaultLength) {}
  long GetCount() const override { return 1; }
  long GetFlags() const override { return sdkchoice::kFlagCurrent; }
  long GetLengthDefault() const override { return m_lDefaultLength; }
  std::string GetAscii(long) const override;
  unsigned short GetAsciiLen(long) const override;
  SDKLongC GetLong(long) const override;
  SDKRationalC GetRational(long) const override;
  std::string GetAsciiDefault() const override;
  SDKLongC GetLongDefault(long) const override;
  SDKRationalC GetRationalDefault(long) const override;

 protected:
  SDKTagBaseC* m_pTag;
  long m_lDefaultLength;
};

class SDKChoiceLongCurrentC : public SDKChoiceAnyC {
 public:
  SDKChoiceLongCurrentC(SDKTagBaseC* tag, long value, long defaultLength = 1)
      : SDKChoiceAnyC(tag, defaultLength), m_value(value) {}
  SDKLongC GetLong(long) const override;
  SDKLongC GetLongDefault(long) const override { return m_value; }

 private:
  SDKLongC m_value;
};

class SDKChoiceRationalCurrentC : public SDKChoiceAnyC {
 public:
  SDKChoiceRationalCurrentC(SDKTagBaseC* tag, SDKRationalC value, long defaultLength = 1)
      : SDKChoiceAnyC(tag, defaultLength), m_value(value) {}
  SDKRationalC GetRational(long) const override;
  SDKRationalC GetRationalDefault(long) const override { return m_value; }

 private:
  SDKRationalC m_value;
};

class SDKChoiceAsciiCurrentC : public SDKChoiceAnyC {
 public:
  SDKChoiceAsciiCurrentC(SDKTagBaseC* tag, const std::string& value, long defaultLength = 1)
      : SDKChoiceAnyC(tag, defaultLength), m_value(value) {}
  std::string GetAscii(long) const override;
  unsigned short GetAsciiLen(long) const override;
  std::string GetAsciiDefault() const override { return m_value; }

 private:
  std::string m_value;
};

// Lists over arrays the caller keeps (usually a tag class's static table).
class SDKChoiceLongListC : public SDKChoiceC {
 public:
  SDKChoiceLongListC(long count, const long* values, long def) : m_lCount(count), m_pValues(values), m_default(def) {}
  long GetCount() const override { return m_lCount; }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  SDKLongC GetLong(long index) const override;
  SDKLongC GetLongDefault(long) const override { return m_default; }

 private:
  long m_lCount;
  const long* m_pValues;
  SDKLongC m_default;
};

class SDKChoiceRationalListC : public SDKChoiceC {
 public:
  SDKChoiceRationalListC(long count, const SDKRationalC* values, SDKRationalC def)
      : m_lCount(count), m_pValues(values), m_default(def) {}
  long GetCount() const override { return m_lCount; }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  SDKRationalC GetRational(long index) const override;
  SDKRationalC GetRationalDefault(long) const override { return m_default; }

 private:
  long m_lCount;
  const SDKRationalC* m_pValues;
  SDKRationalC m_default;
};

class SDKChoiceAsciiListC : public SDKChoiceC {
 public:
  SDKChoiceAsciiListC(long count, const SDKChoiceTextEntry* entries, const SDKChoiceTextEntry& def)
      : m_lCount(count), m_pEntries(entries), m_default(def) {}
  long GetCount() const override { return m_lCount; }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  std::string GetAscii(long index) const override;
  bool AsciiEquals(long index, std::string_view text) const override { return Entry(index).text == text; }
  unsigned short GetAsciiLen(long index) const override;
  std::string GetAsciiDefault() const override { return m_default.text; }
  long GetLengthDefault() const override { return static_cast<long>(m_default.text.size()) + 1; }
  long FindAscii(const char* text, long* extra, bool* found = nullptr) const override;
  const SDKChoiceTextEntry& Entry(long index) const;

 private:
  long m_lCount;
  const SDKChoiceTextEntry* m_pEntries;
  SDKChoiceTextEntry m_default;
};

// A range of rationals from min to max by step; a step of 0 divides the span
// into 1200 equal parts.
class SDKChoiceRangeC : public SDKChoiceC {
 public:
  SDKChoiceRangeC(SDKRationalC min, SDKRationalC max, SDKRationalC step, SDKRationalC def, long defaultLength = 1)
      : m_min(min), m_max(max), m_step(step), m_default(def), m_lDefaultLength(defaultLength) {}
  long GetCount() const override;
  long GetFlags() const override { return sdkchoice::kFlagRange; }
  SDKRationalC GetRational(long index) const override;
  SDKLongC GetLong(long index) const override { return static_cast<long>(GetRational(index)); }
  SDKRationalC GetRationalDefault(long) const override { return m_default; }
  SDKLongC GetLongDefault(long) const override { return static_cast<long>(m_default); }
  long GetLengthDefault() const override { return m_lDefaultLength; }

 private:
  SDKRationalC m_min, m_max, m_step, m_default;
  long m_lDefaultLength;
};

// One fixed value.
class SDKChoiceValueC : public SDKChoiceC {
 public:
  long GetCount() const override { return 1; }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  long GetLengthDefault() const override { return 1; }
};

class SDKChoiceLongValueC : public SDKChoiceValueC {
 public:
  explicit SDKChoiceLongValueC(long v) : m_value(v) {}
  SDKLongC GetLong(long) const override { return m_value; }
  SDKLongC GetLongDefault(long) const override { return m_value; }

 private:
  SDKLongC m_value;
};

class SDKChoiceRationalValueC : public SDKChoiceValueC {
 public:
  explicit SDKChoiceRationalValueC(SDKRationalC v) : m_value(v) {}
  SDKRationalC GetRational(long) const override { return m_value; }
  SDKRationalC GetRationalDefault(long) const override { return m_value; }

 private:
  SDKRationalC m_value;
};

class SDKChoiceAsciiValueC : public SDKChoiceValueC {
 public:
  explicit SDKChoiceAsciiValueC(std::string v) : m_value(std::move(v)) {}
  std::string GetAscii(long) const override { return m_value; }
  bool AsciiEquals(long, std::string_view text) const override { return m_value == text; }
  unsigned short GetAsciiLen(long) const override { return static_cast<unsigned short>(m_value.size() + 1); }
  std::string GetAsciiDefault() const override { return m_value; }
  long GetLengthDefault() const override { return static_cast<long>(m_value.size()) + 1; }

 private:
  std::string m_value;
};
