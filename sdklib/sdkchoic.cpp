/*
 * Answers what values a tag accepts, by index or as a default, for current values, tables and
 * rational ranges. The base class raises kParam for a kind of value that a choice does not
 * override, so a query of the wrong type fails at once. Lists and ranges with step 0 turn an index
 * into a position through Position, which is also their bounds check. Ranges with a real step work
 * out the position themselves in wide integers, because the last one may not fit a long.
 */
#include "sdklib/sdkchoic.h"

#include <cstdint>
#include <cstring>

#include "isis/sdkprint.h"
#include "sdklib/sdktags.h"

using sdktagerr::kParam;
using sdktagerr::Raise;

std::string SDKChoiceC::GetAscii(long) const { Raise(kParam); }
unsigned short SDKChoiceC::GetAsciiLen(long) const { Raise(kParam); }
SDKLongC SDKChoiceC::GetLong(long) const { Raise(kParam); }
SDKRationalC SDKChoiceC::GetRational(long) const { Raise(kParam); }
std::string SDKChoiceC::GetAsciiDefault() const { Raise(kParam); }
SDKLongC SDKChoiceC::GetLongDefault(long) const { Raise(kParam); }
SDKRationalC SDKChoiceC::GetRationalDefault(long) const { Raise(kParam); }
long SDKChoiceC::FindAscii(const char*, long*, bool*) const { Raise(kParam); }

// With a count of 5, -2 or 0xFFFE gives 4 and -1 or 0xFFFF gives 0. With a count of 0 every index
// raises, since last becomes -1 and first becomes 0, which is not below the count.
long SDKChoiceC::Position(long index, long count) {
  if (sdkchoice::IsLast(index))
    index = count - 1;
  else if (sdkchoice::IsFirst(index))
    index = 0;
  if (index < 0 || index >= count) Raise(kParam);
  return index;
}

// Current-value choices answer what a tag of another type would ask of them
// with a trace and a harmless value.
std::string SDKChoiceAnyC::GetAscii(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAscii");
  return "bad";
}
unsigned short SDKChoiceAnyC::GetAsciiLen(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAsciiLen");
  return 0;
}
SDKLongC SDKChoiceAnyC::GetLong(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetLong");
  return 0;
}
SDKRationalC SDKChoiceAnyC::GetRational(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetRational");
  return SDKRationalC();
}
std::string SDKChoiceAnyC::GetAsciiDefault() const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAsciiDefault");
  return "bad";
}
SDKLongC SDKChoiceAnyC::GetLongDefault(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetLongDefault");
  return 0;
}
SDKRationalC SDKChoiceAnyC::GetRationalDefault(long) const {
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetRationalDefault");
  return SDKRationalC();
}

// The tag is held by plain pointer and read at each call, so it must outlive the choice.
SDKLongC SDKChoiceLongCurrentC::GetLong(long) const { return m_pTag->GetLong(0); }
SDKRationalC SDKChoiceRationalCurrentC::GetRational(long) const { return m_pTag->GetRational(0); }
std::string SDKChoiceAsciiCurrentC::GetAscii(long) const { return m_pTag->GetAscii(); }
unsigned short SDKChoiceAsciiCurrentC::GetAsciiLen(long) const {
  // The length includes the terminating zero: a two-letter text gives 3.
  return static_cast<unsigned short>(m_pTag->GetAscii().size() + 1);
}

SDKLongC SDKChoiceLongListC::GetLong(long index) const {
  // A list has no step. Without this test 0xFFFD would pass as a plain position in a list of more
  // than 65533 entries.
  if (sdkchoice::IsStep(index)) Raise(kParam);
  return m_pValues[Position(index, m_lCount)];
}

SDKRationalC SDKChoiceRationalListC::GetRational(long index) const {
  if (sdkchoice::IsStep(index)) Raise(kParam);
  return m_pValues[Position(index, m_lCount)];
}

const SDKChoiceTextEntry& SDKChoiceAsciiListC::Entry(long index) const {
  if (sdkchoice::IsStep(index)) Raise(kParam);
  return m_pEntries[Position(index, m_lCount)];
}
std::string SDKChoiceAsciiListC::GetAscii(long index) const { return Entry(index).text; }
unsigned short SDKChoiceAsciiListC::GetAsciiLen(long index) const {
  return static_cast<unsigned short>(Entry(index).text.size() + 1);
}

long SDKChoiceAsciiListC::FindAscii(const char* text, long* extra, bool* found) const {
  // A null text skips the loop and ends as not found. An entry may itself have value 0, so only
  // found tells that apart from a miss.
  for (long i = 0; text && i < m_lCount; ++i) {
    if (m_pEntries[i].text == text) {
      if (extra) *extra = m_pEntries[i].extra;
      if (found) *found = true;
      return m_pEntries[i].value;
    }
  }
  if (extra) *extra = 0;
  if (found) *found = false;
  return 0;
}

// Ranges are computed exactly in wide integers and brought back into a
// normalised 32-bit fraction, so a span wider than 2^31 does not wrap.
using Wide = SDKWide;
static SDKRationalC Narrow(Wide n, Wide d) { return SDKNarrowRational(n, d); }

// Whole steps from min to max: (max - min) / step, exactly.
static Wide RangeSteps(const SDKRationalC& mn, const SDKRationalC& mx, const SDKRationalC& step) {
  // From 1/2 to 2 by 1/4: num is (2*2 - 1*1)*4 = 12, den is 1*2*1 = 2, so 6 steps.
  Wide num = (static_cast<Wide>(mx.Num()) * mn.Den() - static_cast<Wide>(mn.Num()) * mx.Den()) * step.Den();
  Wide den = static_cast<Wide>(mx.Den()) * mn.Den() * step.Num();
  if (den == 0) return 0;
  Wide q = num / den;
  // A maximum below the minimum with a positive step counts as no steps, which leaves the minimum
  // as the one entry.
  return q < 0 ? 0 : q;
}

long SDKChoiceRangeC::GetCount() const {
  // 1200 equal parts have 1201 end points, both ends of the span included.
  if (m_step.Num() == 0) return 1201;
  Wide q = RangeSteps(m_min, m_max, m_step) + 1;
  return q > INT32_MAX ? INT32_MAX : static_cast<long>(q);
}

SDKRationalC SDKChoiceRangeC::GetRational(long index) const {
  if (sdkchoice::IsStep(index)) return m_step;
  if (m_step.Num() == 0) {
    long p = Position(index, 1201);
    // From 0 to 10, position 600 gives 0 + 10 * 600/1200 = 5.
    return m_min + (m_max - m_min) * SDKRationalC(p, 1200);
  }
  // The last position is counted exactly, also past 2^31 - 1 steps.
  Wide steps = RangeSteps(m_min, m_max, m_step);
  // Position cannot serve here: it takes a long count, and GetCount stops at INT32_MAX.
  Wide p;
  if (sdkchoice::IsFirst(index))
    p = 0;
  else if (sdkchoice::IsLast(index))
    p = steps;
  else if (index < 0 || index > steps)
    Raise(kParam);
  else
    p = index;
  // min + p * step
  Wide num = static_cast<Wide>(m_min.Num()) * m_step.Den() + p * m_step.Num() * m_min.Den();
  // Both terms share this denominator. For 1/2 + 3 * 1/4, num is 1*4 + 3*1*2 = 10 and den is 8, so
  // the result is 5/4.
  Wide den = static_cast<Wide>(m_min.Den()) * m_step.Den();
  return Narrow(num, den);
}
