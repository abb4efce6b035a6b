/*
 * Decides questions about tag choices, scroll moves and timer ticks without touching a window. A
 * value text is turned into a number where the type needs it and held against the tag's choice:
 * its list, its range and step, or its current value. The lookup of the current choice trusts text
 * equality alone and uses arithmetic just to guess an index. The timer's state belongs to the
 * caller and is updated in place.
 */
#include "dialogs/ctrllogic.h"

#include "dialogs/ctrltext.h"
#include "sdklib/sdktags.h"

namespace vz::dialogs {

namespace {

// n[/d] at the start of a text; d = 1 without a "/" right after the digits.
SDKRationalC ReadRationalText(const std::string& text) {
  const char* p = text.c_str();
  // LeadingDecimal does not report where it stopped, so q walks over the same sign and digits to
  // find the slash: "5/8" gives 5 and 8, "3" gives 3 and 1.
  const int32_t n = LeadingDecimal(p, false);
  const char* q = p;
  if (*q == '-') ++q;
  while (*q >= '0' && *q <= '9') ++q;
  int32_t d = 1;
  if (*q == '/') d = LeadingDecimal(q + 1, false);
  return SDKRationalC(n, d);
}

// Exactly whether (value - first) is a whole number of steps.
bool OnRationalGrid(const SDKRationalC& value, const SDKRationalC& first, const SDKRationalC& step) {
  // (a/b - c/d) / (e/f) = (a*d - c*b) * f / (b*d*e), in 128 bits.
  const __int128 a = value.Num(), b = value.Den(), c = first.Num(), d = first.Den();
  const __int128 e = step.Num(), f = step.Den();
  // Value 3/4 with first 1/4 and step 1/4 gives (3*4 - 1*4)*4 = 32 over 4*4*1 = 16, on the grid;
  // 5/8 gives 48 over 32 and is off it.
  const __int128 num = (a * d - c * b) * f;
  const __int128 den = b * d * e;
  if (den == 0) return true;
  return num % den == 0;
}

}  // namespace

bool IsValidValue(SDKTagBaseC* tag, const std::string& text, uint32_t selector) {
  if (!tag) return false;
  SDKChoicePtrC c;
  tag->GetChoice(c);
  if (!c) return false;
  const long flags = c->GetFlags();
  if (flags & sdkchoice::kFlagList) {
    const long n = c->GetCount();
    for (long i = 0; i < n; ++i)
      if (tag->GetChoiceText(i, selector) == text) return true;
    return false;
  }
  if (flags & sdkchoice::kFlagRange) {
    const long type = tag->GetType();
    if (sdktype::IsLongType(type)) {
      const int64_t v = LeadingDecimal(text.c_str(), false);
      const int64_t first = static_cast<long>(c->GetLong(sdkchoice::kFirst));
      const int64_t last = static_cast<long>(c->GetLong(sdkchoice::kLast));
      const int64_t step = static_cast<long>(c->GetLong(sdkchoice::kStep));
      if (v < first || v > last) return false;
      // The grid starts at first, not at 0: with first 2 and step 4, 6 passes (4 % 4 = 0) and 5
      // fails (3 % 4 = 3).
      if (step != 0 && step != 1 && (v - first) % step != 0) return false;
      return true;
    }
    if (type == sdktype::kRational) {
      const SDKRationalC v = ReadRationalText(text);
      const SDKRationalC first = c->GetRational(sdkchoice::kFirst);
      const SDKRationalC last = c->GetRational(sdkchoice::kLast);
      if (v < first || v > last) return false;
      const SDKRationalC step = c->GetRational(sdkchoice::kStep);
      if (step.Num() == 0 || step == SDKRationalC(1)) return true;
      return OnRationalGrid(v, first, step);
    }
    return false;
  }
  return (flags & sdkchoice::kFlagCurrent) != 0;
}

bool IsChoiceListed(long i, long n, long type, long v, int32_t dividend, int32_t modulus) {
  if (i == 0 || i == n - 1) return true;
  if (dividend == -1 && modulus == -1) return true;
  if (type == sdktype::kAscii) return true;
  if (!sdktype::IsLongType(type) && type != sdktype::kRational) return false;
  // One matching filter is enough. Dividend 1440 lists 360 but not 500; modulus 50 lists 150. The
  // 64-bit operands keep INT32_MIN % -1 from overflowing.
  if (dividend != -1 && v != 0 && int64_t{dividend} % int64_t{v} == 0) return true;
  if (modulus != -1 && modulus != 0 && int64_t{v} % int64_t{modulus} == 0) return true;
  return false;
}

std::optional<long> FindCurrentChoice(SDKTagBaseC* tag, uint32_t selector, long count, const std::string& value) {
  if (!tag) return std::nullopt;
  return FindCurrentChoice([&](long i) { return tag->GetChoiceText(i, selector); }, count, value);
}

std::optional<long> FindCurrentChoice(const std::function<std::string(long)>& choiceText, long count,
                                      const std::string& value) {
  if (count <= 0) return std::nullopt;
  if (count > 10) {
    const int64_t a = LeadingDecimal(choiceText(0).c_str());
    const int64_t b = LeadingDecimal(choiceText(1).c_str());
    if (a != b) {
      // Texts 100, 110, 120 and so on with value 130 give (130 - 100) / 10 = 3. An uneven list
      // makes the guess miss, and the scan below then decides.
      const int64_t g = (int64_t{LeadingDecimal(value.c_str())} - a) / (b - a);
      if (g >= 0 && g < count && choiceText(static_cast<long>(g)) == value) return static_cast<long>(g);
    }
  }
  for (long i = 0; i < count; ++i)
    if (choiceText(i) == value) return i;
  return std::nullopt;
}

std::optional<ScrollMoveC> ScrollTarget(int request, long i, long count, long page, long thumb, long rangeMin,
                                        long rangeMax) {
  if (count <= 0) return std::nullopt;
  long j;
  switch (request) {
    case 0: j = i - 1; break;
    case 1: j = i + 1; break;
    case 2: j = i - page; break;
    case 3: j = i + page; break;
    case 4:
    case 5: j = thumb; break;
    case 6: j = rangeMin; break;
    case 7: j = rangeMax; break;
    default: j = i; break;
  }
  if (j < 0) j = 0;
  if (j > count - 1) j = count - 1;
  // Tracking (5) may already have brought the choice to the thumb, so the final thumb position (4)
  // is reported even without a change, to let the caller set the position.
  if (j == i && request != 4) return std::nullopt;
  return ScrollMoveC{j, true, request != 5};
}

TimerActionE TimerTick(TimerStateC& s, bool scanning, bool timerDisabled) {
  if (s.running) return TimerActionE::Nothing;
  if (scanning || timerDisabled) {
    if (s.slow) return TimerActionE::Nothing;
    // The slow flag makes each period change a single answer: the first blocked tick gives GoSlow,
    // later ones Nothing, and the first free tick GoNormal. The hook runs from the tick after
    // that.
    s.slow = true;
    return TimerActionE::GoSlow;
  }
  if (s.slow) {
    s.slow = false;
    return TimerActionE::GoNormal;
  }
  if (s.errorShown) return TimerActionE::Nothing;
  return TimerActionE::RunHook;
}

}  // namespace vz::dialogs
