// The class levels every tag follows, above the type classes:
//   framework  SDKTag<Tag>C      number, persistence, choices, texts (standard tags)
//   device     C<Tag>Tag         the user accessors and the device's overrides
//   member     C<Tag>TagMember   registration, name, choice dispatch, plain accessors
// The device and member levels are the same for every tag, so they are
// templates; a tag that needs its own behaviour derives a class from them.
#pragma once

#include <cstdint>

#include "sdklib/sdktags.h"

// The value of a tag's current choice at a choice index (0 without one; an
// index the choice does not have raises the choice's error).
inline long SDKChoiceValue(SDKTagBaseC& tag, long index) {
  SDKChoicePtrC c;
  tag.GetChoice(c);
  return c ? static_cast<long>(c->GetLong(index)) : 0;
}

// A fixed text usable as a template argument (the tag's name).
template <size_t N>
struct SDKTagName {
  constexpr SDKTagName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  char text[N];
};

// Framework level of a tag with nothing more than its number and persistence
// (the family's own class replaces it where the tag needs behaviour).
template <class TypeClass, uint16_t Number, bool Persistent>
class SDKTagFrameworkT : public TypeClass {
 public:
  uint16_t GetTagNumber() override { return Number; }
  bool IsPersistent() override { return Persistent; }
};

// Device level. The user accessors call the class's own plain accessor (the
// nearest definition at or below Self) directly, not through the virtual
// table, so the member's plain accessors can route to the checking ones.
template <class Self, class Base>
class SDKDeviceTagT : public Base {
 public:
  void UserSetLong(long index, long value) override { static_cast<Self*>(this)->Self::SetLong(index, value); }
  long UserGetLong(long index) override { return static_cast<Self*>(this)->Self::GetLong(index); }
  void UserSetAscii(const char* text) override { static_cast<Self*>(this)->Self::SetAscii(text); }
  std::string UserGetAscii() override { return static_cast<Self*>(this)->Self::GetAscii(); }
  void UserSetRational(long index, const SDKRationalC& value) override {
    static_cast<Self*>(this)->Self::SetRational(index, value);
  }
  SDKRationalC UserGetRational(long index) override { return static_cast<Self*>(this)->Self::GetRational(index); }

 protected:
  // The device level's own choice, for the member's dispatch.
  void DeviceGetChoice(SDKChoicePtrC& holder) { static_cast<Self*>(this)->Self::GetChoice(holder); }
};

// Device level of a tag without device overrides.
template <class Base>
class SDKPlainDeviceTagT : public SDKDeviceTagT<SDKPlainDeviceTagT<Base>, Base> {};

// Member level: registers the tag with the driver's table at construction,
// answers its name, and routes the plain accessors to the checking ones.
template <class Device, SDKTagName Name>
class SDKTagMemberT : public Device {
 public:
  explicit SDKTagMemberT(SDKTagTableC& table) : m_pTable(&table) { table.AddTag(this); }

  SDKDriverBaseC* GetDriver() override { return m_pTable->GetDriverObject(); }
  const char* GetName() override { return Name.text; }

  void GetChoice(SDKChoicePtrC& holder) override {
    auto build = [this](SDKChoicePtrC& h) {
      if (m_pTable->m_bIgnoreAvailable || this->Available())
        this->DeviceGetChoice(h);
      else
        this->GetDisabledChoice(h);
    };
    if (SDKTagReadPassC* pass = SDKTagReadPassC::For(*this))
      pass->Choice(*this, holder, build);
    else
      build(holder);
  }

  long GetLong(long index) override { return this->GetLongCheck(index, false); }
  void SetLong(long index, long value) override { this->SetLongCheck(index, value); }
  std::string GetAscii() override { return this->GetAsciiCheck(false); }
  void SetAscii(const char* text) override { this->SetAsciiCheck(text); }
  SDKRationalC GetRational(long index) override { return this->GetRationalCheck(index, false); }
  void SetRational(long index, const SDKRationalC& value) override { this->SetRationalCheck(index, value); }

  // Every element of the current version takes the value.
  SDKTagMemberT& AssignLong(long value) {
    this->SetLongAll(value);
    return *this;
  }
  // The text through the tag's own setter.
  SDKTagMemberT& AssignAscii(const char* text) {
    this->SetAscii(text);
    return *this;
  }

 private:
  SDKTagTableC* m_pTable;
};

// Tags kept per window and sub-window (the scan-area tags).
template <class Base>
class SDKWindowIndexedT : public Base {
 public:
  const char* const* GetIndexTags(int& count) override {
    static const char* const names[] = {"Window", "SubWindow"};
    count = 2;
    return names;
  }
};

// Tags kept per window only (the sub-window count).
template <class Base>
class SDKWindowOnlyIndexedT : public Base {
 public:
  const char* const* GetIndexTags(int& count) override {
    static const char* const names[] = {"Window"};
    count = 1;
    return names;
  }
};
