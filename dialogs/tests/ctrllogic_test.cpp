// The control-text grammar and the controls' window-free decisions, as tables.
#include "dialogs/ctrllogic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/ctrltext.h"
#include "sdklib/sdktags.h"

using namespace vz::dialogs;

namespace {

// A tag with a given type and choice; list texts answer for text lists.
class FakeTag : public SDKTagBaseC {
 public:
  // With texts left empty, GetChoiceText falls through to the base class, which suits the range
  // tags; a list tag must pass its texts.
  FakeTag(long type, std::function<std::unique_ptr<SDKChoiceC>()> make, std::vector<std::string> texts = {})
      : m_type(type), m_make(std::move(make)), m_texts(std::move(texts)) {}
  long GetType() override { return m_type; }
  // Each call builds a fresh choice and hands its ownership to h, so one tag can be asked
  // repeatedly within a test.
  void GetChoice(SDKChoicePtrC& h) override { h.Set(m_make()); }
  // An index outside the texts gives an empty string. The mask plays no part for listed texts and
  // is only passed on to the base class.
  std::string GetChoiceText(long i, unsigned long mask) override {
    if (!m_texts.empty()) return i >= 0 && i < static_cast<long>(m_texts.size()) ? m_texts[i] : "";
    return SDKTagBaseC::GetChoiceText(i, mask);
  }

 private:
  long m_type;
  std::function<std::unique_ptr<SDKChoiceC>()> m_make;
  std::vector<std::string> m_texts;
};

// The bounds are captured by value because the factory runs later, whenever GetChoice is called,
// long after this function has returned. A range of 100 to 600 in steps of 50 has (600 - 100) / 50
// + 1 = 11 choices.
std::unique_ptr<FakeTag> LongRange(long lo, long hi, long step) {
  return std::make_unique<FakeTag>(sdktype::kLong, [=] {
    return std::make_unique<SDKChoiceRangeC>(SDKRationalC(lo), SDKRationalC(hi), SDKRationalC(step), SDKRationalC(lo));
  });
}
std::unique_ptr<FakeTag> RatRange(SDKRationalC lo, SDKRationalC hi, SDKRationalC step) {
  return std::make_unique<FakeTag>(sdktype::kRational,
                                   [=] { return std::make_unique<SDKChoiceRangeC>(lo, hi, step, lo); });
}

// A list of n entries whose texts the tag gives.
class ListOf : public SDKChoiceC {
 public:
  // The choice knows its count but carries no texts, so n must match the number of texts given to
  // the FakeTag that returns it.
  explicit ListOf(long n) : m_n(n) {}
  long GetCount() const override { return m_n; }
  long GetFlags() const override { return sdkchoice::kFlagList; }

 private:
  long m_n;
};

}  // namespace

// The selector is read as hexadecimal with or without 0x, so "ff" gives 255. Only the first two
// commas split: "a,b,c,d" leaves "c,d" whole in arg2. In "%-5%Name%7" the number between the
// percent signs is the dividend, -5, and the one after the name is the modulus, 7.
TEST(ControlText, BaseFormFields) {
  struct Row {
    const char* text;
    const char* name;
    const char* arg1;  // null: absent
    const char* arg2;
    // -1 means that the text gives no such filter; 0 is a filter of its own, as "%XResolution"
    // shows.
    int32_t dividend, modulus;
    uint32_t selector;
  } rows[] = {
      {"PageSize", "PageSize", nullptr, nullptr, -1, -1, 0},
      {"%100%XResolution", "XResolution", nullptr, nullptr, 100, -1, 0},
      {"XResolution%50", "XResolution", nullptr, nullptr, -1, 50, 0},
      {"Gamma|0x2,1", "Gamma", "1", nullptr, -1, -1, 2},
      {"Gamma|ff", "Gamma", nullptr, nullptr, -1, -1, 0xFF},
      {"Deskew,Enable,Deske&w", "Deskew", "Enable", "Deske&w", -1, -1, 0},
      {"a,b,c,d", "a", "b", "c,d", -1, -1, 0},
      {"FeedOrientation,Top edge first,", "FeedOrientation", "Top edge first", "", -1, -1, 0},
      // One leading percent sign without a second: the modulus mark.
      {"%XResolution", "", nullptr, nullptr, -1, 0, 0},
      {"%-5%Name%7", "Name", nullptr, nullptr, -5, 7, 0},
      // Numbers far past 32 bits saturate instead of overflowing.
      {"%99999999999999999999%N%-99999999999999999999", "N", nullptr, nullptr, 2147483647, -2147483647 - 1, 0},
      {"T|0xFFFFFFFFFFFF", "T", nullptr, nullptr, -1, -1, 0xFFFFFFFFu},
      {"", "", nullptr, nullptr, -1, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ControlTextC t = ParseControlText(r.text);
    EXPECT_EQ(t.name, r.name);
    // Presence is compared apart from the content because an absent argument and an empty one
    // differ: the trailing comma in "FeedOrientation,Top edge first," makes arg2 present but
    // empty.
    EXPECT_EQ(t.arg1.has_value(), r.arg1 != nullptr);
    // EXPECT_EQ carries on after a failure, so both sides are tested before either is
    // dereferenced.
    if (r.arg1 && t.arg1) {
      EXPECT_EQ(*t.arg1, r.arg1);
    }
    EXPECT_EQ(t.arg2.has_value(), r.arg2 != nullptr);
    if (r.arg2 && t.arg2) {
      EXPECT_EQ(*t.arg2, r.arg2);
    }
    EXPECT_EQ(t.dividend, r.dividend);
    EXPECT_EQ(t.modulus, r.modulus);
    EXPECT_EQ(t.selector, r.selector);
  }
}

TEST(ControlText, ClassForms) {
  struct PushRow {
    const char* text;
    const char* dialog;
    const char* caption;
    const char* tag;
    // True where a third field follows the caption but no tag comes after it:
    // "AREADIALOG,&Area...,1" sets it, and adding ",PageSize" clears it. A text without the third
    // field leaves it false.
    bool needsMore;
  } pushRows[] = {
      {"PREFERENCEDIALOG,Save...", "PREFERENCEDIALOG", "Save...", "", false},
      {"AREADIALOG,&Area...,1", "AREADIALOG", "&Area...", "", true},
      {"AREADIALOG,&Area...,1,PageSize", "AREADIALOG", "&Area...", "PageSize", false},
      {"ABOUTDIALOG", "ABOUTDIALOG", nullptr, "", false},
  };
  for (const PushRow& r : pushRows) {
    SCOPED_TRACE(r.text);
    PushDlgTextC t = ParsePushDlgText(r.text);
    EXPECT_EQ(t.dialog, r.dialog);
    EXPECT_EQ(t.caption.has_value(), r.caption != nullptr);
    if (r.caption && t.caption) {
      EXPECT_EQ(*t.caption, r.caption);
    }
    EXPECT_EQ(t.tag, r.tag);
    EXPECT_EQ(t.needsMoreFlag, r.needsMore);
  }
  PushFuncTextC f = ParsePushFuncText("SDKDeletePreference,Delete,UserPreferenceEnabled");
  EXPECT_EQ(f.function, "SDKDeletePreference");
  EXPECT_EQ(*f.caption, "Delete");
  EXPECT_EQ(f.tag, "UserPreferenceEnabled");

  struct StaticRow {
    const char* text;
    // Set only for texts that begin with "#". The code comes out negative whether or not a minus
    // is written, so "#128" and "#-128" both give -128. Blanks before the digits and characters
    // after them are skipped: "# 130x" gives -130.
    std::optional<int32_t> code;
    const char* tag;
    const char* caption;
  } staticRows[] = {
      {"#0", 0, "", nullptr},
      {"#128", -128, "", nullptr},
      {"#-128", -128, "", nullptr},
      {"# 130x", -130, "", nullptr},
      {"BrightnessEx", {}, "BrightnessEx", nullptr},
      {"Tag?Shown", {}, "Tag", "Shown"},
      {"", {}, "", nullptr},
  };
  for (const StaticRow& r : staticRows) {
    SCOPED_TRACE(r.text);
    StaticTextC t = ParseStaticText(r.text);
    EXPECT_EQ(t.stringCode, r.code);
    EXPECT_EQ(t.tag, r.tag);
    EXPECT_EQ(t.caption.has_value(), r.caption != nullptr);
  }

  // The empty fourth field reads as a thumb length of 0, and further fields do no harm to those
  // before them.
  SliderTextC s = ParseSliderText("Level,7,2,,9,ignored");
  EXPECT_EQ(s.tag, "Level");
  EXPECT_EQ(s.pageSize, 7);
  EXPECT_EQ(s.ticFreq, 2);
  EXPECT_EQ(s.thumbLength, 0);
  PreviewButtonTextC p = ParsePreviewButtonText("0,Pre&view");
  EXPECT_EQ(p.mode, "0");
  EXPECT_EQ(*p.caption, "Pre&view");
  // Without a comma the caption is absent, not empty.
  EXPECT_FALSE(ParsePreviewButtonText("3").caption.has_value());
}

// Options are looked for after the second comma, in either case of letters. "<limit" counts as a
// prefix, so "<limitless:>" also turns the limit on; with no number after it the value stays -1.
// "<spin>" and "<updown>" both ask for the up-down.
TEST(ControlText, EditOptions) {
  struct Row {
    const char* text;
    bool limit;
    int32_t value;
    bool upDown;
  } rows[] = {
      {"XPositionInch", false, -1, false},
      {"XPositionInch,0,<limit:6><updown>", true, 6, true},
      {"X,0,<LIMIT>", true, -1, false},
      {"X,<spin>", false, -1, true},  // fewer commas: searched after the last one
      {"X,0,<limitless:>", true, -1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EditOptionsC o = ParseEditOptions(r.text);
    EXPECT_EQ(o.limit, r.limit);
    EXPECT_EQ(o.limitValue, r.value);
    EXPECT_EQ(o.upDown, r.upDown);
  }
  EXPECT_EQ(FindOption("", 2, ','), std::string::npos);
  // The result is the position just after the second comma: in "a,b,<x>" the commas stand at 1 and
  // 3, so the search starts at 4.
  EXPECT_EQ(FindOption("a,b,<x>", 2, ','), 4u);
}

// Steps count from the low end, not from zero: in 1 to 17 by 3, 7 = 1 + 2 * 3 is valid and 8 is
// not. A rational range with step 1 is the exception, taking fractions too: 3/2 passes, while 35/2
// fails only because 17.5 lies above 17. List texts must match in case.
TEST(ControlLogic, IsValidValueOnRangesAndLists) {
  auto steps50 = LongRange(100, 600, 50);
  auto steps1 = LongRange(100, 600, 1);
  auto rational = RatRange(SDKRationalC(0), SDKRationalC(17), SDKRationalC(1));
  auto ratHalf = RatRange(SDKRationalC(0), SDKRationalC(17), SDKRationalC(1, 2));
  auto ratThree = RatRange(SDKRationalC(1), SDKRationalC(17), SDKRationalC(3));
  FakeTag list(sdktype::kAscii, [] { return std::make_unique<ListOf>(2); }, {"Disable", "Enable"});
  FakeTag any(sdktype::kAscii, [&] { return std::make_unique<SDKChoiceAnyC>(nullptr, 1); });
  struct Row {
    SDKTagBaseC* tag;
    const char* text;
    bool valid;
  } rows[] = {
      {steps50.get(), "150", true},    {steps50.get(), "175", false}, {steps50.get(), "700", false},
      {steps50.get(), "99", false},    {steps1.get(), "437", true},   {rational.get(), "3/2", true},
      {rational.get(), "35/2", false}, {ratHalf.get(), "7/2", true},  {ratHalf.get(), "7/3", false},
      {ratThree.get(), "7", true},     {ratThree.get(), "8", false},  {ratThree.get(), "13/1", true},
      {&list, "Enable", true},         {&list, "enable", false},      {&any, "anything", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(IsValidValue(r.tag, r.text, 0), r.valid);
  }
  // A range whose step is 0 takes every value inside and never divides by it.
  auto zeroStep = std::make_unique<FakeTag>(sdktype::kRational, [] {
    return std::make_unique<SDKChoiceRangeC>(SDKRationalC(0), SDKRationalC(5), SDKRationalC(0), SDKRationalC(0));
  });
  EXPECT_TRUE(IsValidValue(zeroStep.get(), "3/7", 0));
  // A null tag makes the value invalid instead of being dereferenced.
  EXPECT_FALSE(IsValidValue(nullptr, "1", 0));
}

TEST(ControlLogic, ChoiceFilters) {
  // Choices 100..600 step 1: the listed values under each filter.
  auto listed = [](int32_t dividend, int32_t modulus) {
    std::vector<long> out;
    // Both ends count: 600 - 100 + 1.
    const long n = 501;
    for (long i = 0; i < n; ++i)
      if (IsChoiceListed(i, n, sdktype::kLong, 100 + i, dividend, modulus)) out.push_back(100 + i);
    return out;
  };
  // A dividend lists the values that divide it: 1200 / 240 = 5 keeps 240, while 250 leaves a
  // remainder and drops out.
  EXPECT_EQ(listed(1200, -1), (std::vector<long>{100, 120, 150, 200, 240, 300, 400, 600}));
  // A modulus works the other way round and lists the multiples of it.
  EXPECT_EQ(listed(-1, 100), (std::vector<long>{100, 200, 300, 400, 500, 600}));
  EXPECT_EQ(listed(-1, -1).size(), 501u);
  // A filter of 0 and a value of 0 under a dividend filter list only the ends.
  struct Row {
    // Index 3 of 9 is an inner choice, so the filters decide; indexes 0 and 8 are the ends and
    // stay listed even under filters of 0. Text tags ignore the filters. A type that is neither
    // long, rational nor text lists no inner choice, although 4 divides 12.
    long i, n, type, v;
    int32_t dividend, modulus;
    bool listed;
  } rows[] = {
      {3, 9, sdktype::kLong, 0, 12, -1, false},    {3, 9, sdktype::kLong, 5, -1, 0, false},
      {3, 9, sdktype::kLong, 0, -1, 0, false},     {0, 9, sdktype::kLong, 0, 0, 0, true},
      {8, 9, sdktype::kLong, 0, 0, 0, true},       {3, 9, sdktype::kAscii, 0, 12, 5, true},
      {3, 9, sdktype::kRational, 4, 12, -1, true}, {3, 9, 7, 4, 12, -1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(IsChoiceListed(r.i, r.n, r.type, r.v, r.dividend, r.modulus), r.listed);
  }
}

TEST(ControlLogic, FindCurrentChoice) {
  auto fives = LongRange(0, 55, 5);  // twelve choices
  // The index is the distance from the low end in steps: 35 / 5 = 7. A value between two steps,
  // such as 37, has no index and is not rounded to a neighbour.
  EXPECT_EQ(FindCurrentChoice(fives.get(), 0, 12, "35"), 7);
  EXPECT_EQ(FindCurrentChoice(fives.get(), 0, 12, "37"), std::nullopt);
  EXPECT_EQ(FindCurrentChoice(fives.get(), 0, 12, "0"), 0);
  // The lowest 32-bit number must come out as not found, not wrap round to some index.
  EXPECT_EQ(FindCurrentChoice(fives.get(), 0, 12, "-2147483648"), std::nullopt);
  FakeTag words(sdktype::kAscii, [] { return std::make_unique<ListOf>(3); }, {"A", "B", "C"});
  EXPECT_EQ(FindCurrentChoice(&words, 0, 3, "C"), 2);
  // The count passed in bounds the search: with 0, "C" is not found although the tag has that
  // text.
  EXPECT_EQ(FindCurrentChoice(&words, 0, 0, "C"), std::nullopt);
}

// Requests use the numbers of the Windows SB_ scroll codes: 0 and 1 step by a line, 2 and 3 by a
// page, 4 is the thumb's release, 5 its dragging, 6 and 7 go to the ends and 8 ends the scroll.
// Apart from the release, a request that would leave the position unchanged gives no target. A
// thumb position past the end is clamped: 400 becomes 24.
TEST(ControlLogic, ScrollTargets) {
  struct Row {
    int request;
    long i, count, page, thumb;
    std::optional<long> target;
    // False only while the thumb is being dragged (request 5).
    bool movePosition;
  } rows[] = {
      {0, 5, 25, ScrollPage(25), 0, 4, true},
      {1, 5, 25, ScrollPage(25), 0, 6, true},
      {2, 5, 25, ScrollPage(25), 0, 3, true},
      {3, 5, 25, ScrollPage(25), 0, 7, true},
      {3, 2, 5, ScrollPage(5), 0, 3, true},
      {2, 24, 25, SliderPage(25), 0, 22, true},
      {4, 5, 25, 2, 9, 9, true},
      {5, 5, 25, 2, 9, 9, false},
      {4, 5, 25, 2, 5, 5, true},  // the release commits even in place
      {5, 5, 25, 2, 5, std::nullopt, false},
      {6, 5, 25, 2, 0, 0, true},
      {7, 5, 25, 2, 0, 24, true},
      {0, 0, 25, 2, 0, std::nullopt, false},
      {1, 24, 25, 2, 0, std::nullopt, false},
      {8, 5, 25, 2, 0, std::nullopt, false},
      {4, 5, 25, 2, 400, 24, true},
      {0, 0, 0, 1, 0, std::nullopt, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.request << " at " << r.i);
    // The last two arguments are the lowest and highest index allowed; with a count of 0 the
    // highest is -1, an empty range that must yield no move.
    auto m = ScrollTarget(r.request, r.i, r.count, r.page, r.thumb, 0, r.count - 1);
    // ASSERT_EQ ends the test on a mismatch, so r.target surely holds a value when it is
    // dereferenced below.
    ASSERT_EQ(m.has_value(), r.target.has_value());
    if (m) {
      EXPECT_EQ(m->target, *r.target);
      EXPECT_EQ(m->movePosition, r.movePosition);
    }
  }
  EXPECT_EQ(SliderPage(25), 2);
  EXPECT_EQ(SliderPage(5), 1);
}

TEST(ControlLogic, TimerStates) {
  // Each step: (scanning, disabled, error shown before) -> action.
  TimerStateC s;
  // The state carries over, so the order of steps matters. The second step turns the timer slow,
  // hence the third and fourth have nothing left to do. The fifth only restores the normal rate;
  // the hook waits for the sixth. An error shown holds the hook back in the seventh, yet a scan
  // still slows the timer in the eighth.
  struct Step {
    bool scanning, disabled, error;
    TimerActionE action;
  } steps[] = {
      {false, false, false, TimerActionE::RunHook},  {false, true, false, TimerActionE::GoSlow},
      {false, true, false, TimerActionE::Nothing},   {true, false, false, TimerActionE::Nothing},
      {false, false, false, TimerActionE::GoNormal}, {false, false, false, TimerActionE::RunHook},
      {false, false, true, TimerActionE::Nothing},   {true, false, true, TimerActionE::GoSlow},
  };
  int n = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(n++);
    // The flag is set by hand before each tick, since TimerTick reads it from the state and not
    // from its arguments.
    s.errorShown = st.error;
    EXPECT_EQ(TimerTick(s, st.scanning, st.disabled), st.action);
  }
  s = {};
  // While running is set, a tick does nothing at all: even a scan with the timer disabled leaves
  // slow untouched.
  s.running = true;
  EXPECT_EQ(TimerTick(s, true, true), TimerActionE::Nothing);
  EXPECT_FALSE(s.slow);
  EXPECT_STREQ(GetSDKVersionString(), "Tembrak Version DEBUG 1.0.10211.6001");
}
