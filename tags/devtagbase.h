// The device level shared by the scanner's own tags: the rules many of them
// follow (a changed value deselects the preference set, the panel program
// hears of a change) and their value texts, on top of the device level of
// every tag.
#pragma once

#include <cstdio>
#include <string>

#include "tags/reentryguard.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// An English value text of a tag's text table.
struct SDKDevValueText {
  long value;
  const char* text;
};

// The value of a tag's current choice at a choice index (0 without one).
inline long SDKDevChoiceValue(SDKTagBaseC& tag, long index) {
  SDKChoicePtrC c;
  tag.GetChoice(c);
  if (!c || index < 0 || (c->GetFlags() & sdkchoice::kFlagList && index >= c->GetCount())) return 0;
  return static_cast<long>(c->GetLong(index));
}

template <class Self, class Base>
class SDKDevTagT : public SDKDeviceTagT<Self, Base> {
 protected:
  SDKCatalogHostC& Host() { return SDKCatalogHostC::Of(this); }
  SDKTagTableC& Table() { return *this->GetTagTable(); }

  // A value different from what the tag reads deselects the preference set;
  // then the value is stored.
  void StoreResetting(long index, long value) {
    if (this->GetLong(index) != value) Host().ResetPreferenceSelection();
    this->SetStoredLong(index, value);
  }
  void Notice(long flags, unsigned long mask, unsigned long mask2 = 0) {
    Host().SendSettingToPanel(flags, mask, mask2);
  }
  // Restores the saved value; answers whether the value read changed.
  bool RestoreChanged() {
    const long before = this->GetLong(0);
    Base::RestoreValue();
    return this->GetLong(0) != before;
  }

  // The localised text of the choice at the index, from a text table;
  // values the table does not name read "unknown".
  template <size_t N>
  std::string TextOf(long index, const SDKDevValueText (&table)[N]) {
    const long v = SDKDevChoiceValue(*this, index);
    for (const SDKDevValueText& t : table)
      if (t.value == v) return this->Translate(t.text);
    return this->Translate("unknown");
  }
  // A number formatted with a localised format.
  template <class T>
  std::string Formatted(const char* format, T value) {
    const std::string f = this->Translate(format);
    char buf[64];
    std::snprintf(buf, sizeof buf, f.c_str(), value);
    return buf;
  }

  // Another tag of the same driver (null when the driver lacks it).
  SDKTagBaseC* Tag(const char* name) { return Table().FindTagByNameNE(name); }
  long LongOf(const char* name, long fallback = 0) {
    SDKTagBaseC* t = Tag(name);
    return t ? t->GetLong(0) : fallback;
  }
  void Assign(const char* name, long value) {
    if (SDKTagBaseC* t = Tag(name)) t->SetLongAll(value);
  }
  // A write that follows from this tag's own: a value the target refuses
  // leaves the target as it is, since this tag's value is already taken.
  void AssignFollowing(const char* name, long value) {
    try {
      Assign(name, value);
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_PARAM) throw;
    }
  }
  bool IsModel150() { return Host().GetModelNumber() == 150; }
  bool IsModel150Or151() {
    const long m = Host().GetModelNumber();
    return m == 150 || m == 151;
  }
};

// A setting the panel program shows: a changed value deselects the
// preference set, and the panel hears of every write and of a restore that
// changed the value.
template <class Self, class Base, long Flags, unsigned long Mask, unsigned long Mask2 = 0>
class SDKPanelTagT : public SDKDevTagT<Self, Base> {
 public:
  void SetLong(long index, long value) override {
    this->StoreResetting(index, value);
    this->Notice(Flags, Mask, Mask2);
  }
  void RestoreValue() override {
    if (this->RestoreChanged()) this->Notice(Flags, Mask, Mask2);
  }
};

// A plain stored value whose choice is a fixed list.
template <long... Values>
inline void SDKDevList(SDKChoicePtrC& h, long def) {
  SetLongList(h, std::vector<long>{Values...}, def);
}
