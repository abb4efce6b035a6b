// A small driver of test tags built from the real class levels.
#pragma once

#include <map>
#include <string>

#include "isis/tests/isistest.h"
#include "sdklib/sdkchoic.h"
#include "sdklib/sdktags.h"
#include "tags/sdktaglevels.h"

namespace tagtest {

// Adds a range choice to the tag level given as Type, which stays the base for everything else.
// The bounds are whole numbers in the template and become SDKRationalC here, so one template
// serves long and rational tags alike.
template <class Type, long Min, long Max, long Step, long Def>
class RangeC : public Type {
 public:
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(
        std::make_unique<SDKChoiceRangeC>(SDKRationalC(Min), SDKRationalC(Max), SDKRationalC(Step), SDKRationalC(Def)));
  }
};

template <long Min, long Max, long Step, long Def>
using RangeLongC = RangeC<SDKTagLongC, Min, Max, Step, Def>;
template <long Min, long Max, long Step, long Def>
using RangeRationalC = RangeC<SDKTagRationalC, Min, Max, Step, Def>;

class ModeListC : public SDKTagLongC {
 public:
  void GetChoice(SDKChoicePtrC& h) override {
    // Static, so the values outlive the call whether or not the choice keeps the pointer. The 3
    // passed below has to follow the array's size.
    static const long values[] = {10, 20, 30};
    h.Set(std::make_unique<SDKChoiceLongListC>(3, values, 20));
  }
};

class NameListC : public SDKTagAsciiC {
 public:
  void GetChoice(SDKChoicePtrC& h) override {
    static const SDKChoiceTextEntry entries[] = {SDKChoiceTextEntry("Alpha"), SDKChoiceTextEntry("Beta"),
                                                 SDKChoiceTextEntry("Gamma")};
    // The third argument is "Beta", the one entry of this list that TestDriver translates.
    h.Set(std::make_unique<SDKChoiceAsciiListC>(3, entries, entries[1]));
  }
};

// A per-window long tag (index tags Window, SubWindow).
class PerWindowC : public SDKTagFrameworkT<RangeLongC<0, 100000, 1, 0>, 0x11E, true> {
 public:
  const char* const* GetIndexTags(int& count) override {
    static const char* const names[] = {"Window", "SubWindow"};
    // Written by hand, so it has to change together with names.
    count = 2;
    return names;
  }
};

// Device level that refuses writes to the back window.
class CFailBackTag : public SDKDeviceTagT<CFailBackTag, PerWindowC> {
 public:
  void SetLong(long index, long value) override {
    // The test looks at the current window of the table, not at index. It comes before the base
    // call, so a refused write leaves the value as it was.
    if (GetTagTable()->GetWindowTag()->GetLong(0) == -1) SDKThrow(PIX_ERR_SOFTWARE);
    // The qualified name matters: a plain SetLong would call this override again without end.
    PerWindowC::SetLong(index, value);
  }
};

class ArrayC : public SDKTagFrameworkT<SDKTagLongC, 0x150, true> {
 public:
  long GetLengthDefault() override { return 4; }
};

// An unavailable tag whose disabled value, 7, is none of the 10, 20 and 30 in its list, so a test
// can tell it from a chosen value.
class HiddenLongC : public SDKTagFrameworkT<ModeListC, 0x501, false> {
 public:
  bool IsAvailable() override { return false; }
  long GetDisabledValue() override { return 7; }
};

// Unlike HiddenLongC this leaves the disabled value to its base levels.
class HiddenTextC : public SDKTagFrameworkT<SDKTagAsciiC, 0x502, false> {
 public:
  bool IsAvailable() override { return false; }
};

// Wraps a framework level F in the plain device level and names it N. A class that already brings
// its own device level, such as CFailBackTag, goes into SDKTagMemberT directly.
template <class F, SDKTagName N>
using Plain = SDKTagMemberT<SDKPlainDeviceTagT<F>, N>;

// The test driver: its table translates "Beta" and "Keep" and can pretend to
// be the scan thread.
class TestDriver : public SDKTagTableC {
 public:
  bool IsScanThread() const override { return scanThread; }
  bool IsScanning() const override { return scanning; }
  std::string Translate(const char* text) const override {
    // The lookup builds a std::string from text, so text must not be null. Text without an entry
    // comes back unchanged: "Beta" gives "Bêta", "Alpha" stays "Alpha".
    auto it = translations.find(text);
    return it == translations.end() ? std::string(text) : it->second;
  }

  // Tests flip these directly; both are read afresh at each query, so a change takes effect at
  // once.
  bool scanThread = false, scanning = false;
  std::map<std::string, std::string> translations{{"Beta", "Bêta"}, {"Keep", "Garder"}};

  // The tag members stand after translations, so the map exists before the first tag is
  // constructed and is destroyed after the last one.
  Plain<SDKTagFrameworkT<RangeLongC<-1, 1, 1, 0>, 0x69A, false>, "Window"> window{*this};
  Plain<SDKTagFrameworkT<RangeLongC<0, 0, 1, 0>, 0x6AD, false>, "SubWindow"> subWindow{*this};
  Plain<PerWindowC, "XPosition"> xPosition{*this};
  SDKTagMemberT<CFailBackTag, "FailBack"> failBack{*this};
  Plain<SDKTagFrameworkT<RangeLongC<0, 100, 10, 50>, 0x200, true>, "Level"> level{*this};
  // The span of 4000000000 exceeds a signed 32-bit long. Counting in threes from the minimum,
  // neither 0 nor the maximum falls on a step.
  Plain<SDKTagFrameworkT<RangeLongC<-2000000000, 2000000000, 3, 0>, 0x201, false>, "Wide"> wide{*this};
  Plain<SDKTagFrameworkT<ModeListC, 0x202, true>, "Mode"> mode{*this};
  Plain<SDKTagFrameworkT<NameListC, 0x203, true>, "Name"> name{*this};
  Plain<SDKTagFrameworkT<SDKTagRationalC, 0x204, true>, "Res"> res{*this};
  Plain<SDKTagFrameworkT<SDKTagLongC, 0, false>, "Internal"> internal{*this};
  Plain<SDKTagFrameworkT<RangeRationalC<100, 1200, 100, 200>, 0x207, false>, "Dpi"> dpi{*this};
  Plain<SDKTagFrameworkT<RangeRationalC<-2000000000, 2000000000, 3, 0>, 0x208, false>, "WideRational"> wideRational{
      *this};
  Plain<SDKTagFrameworkT<SDKTagLongC, 0x205, false>, "Bits"> bits{*this};
  Plain<SDKTagFrameworkT<SDKTagAsciiC, 0x206, true>, "Note"> note{*this};
  Plain<ArrayC, "Table"> table{*this};
  Plain<HiddenLongC, "HiddenLong"> hiddenLong{*this};
  Plain<HiddenTextC, "HiddenText"> hiddenText{*this};

  TestDriver() {
    // These calls stand in the body because by then every tag member has been constructed. The
    // window tag is cached before defaults are set, as a tag's write may ask for it, as
    // CFailBackTag's does.
    NumberTags(nullptr);
    CacheWindowTag();
    InitializeTags(nullptr);
    for (size_t i = 0; i < TagCount(); ++i) TagRow(i).tag->SetDefault();
  }
};

}  // namespace tagtest
