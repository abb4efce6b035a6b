// Value texts of a tag and of its choice entries, and values set from text.
// Texts are returned as owned strings, so no caller and no thread shares a
// static buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdklib/sdktags.h"

namespace {
// Gives the shift that brings the lowest set bit to bit 0: 0x0F00 gives 8. A zero mask gives 32,
// so the callers branch on mask != 0 before they get here.
int LowestBit(unsigned long mask) {
  int s = 0;
  while (s < 32 && !((mask >> s) & 1)) ++s;
  return s;
}
// Works unsigned, so a field that reaches bit 31 comes out positive: -1 under 0xFFFF0000 reads
// 65535, and 0x1234 under 0x0F00 reads 2.
long Field(long v, unsigned long mask) {
  return static_cast<long>((static_cast<uint32_t>(v) & static_cast<uint32_t>(mask)) >> LowestBit(mask));
}
std::string Number(long v) {
  char b[32];
  snprintf(b, sizeof b, "%ld", v);
  return b;
}
std::string RationalText(const SDKRationalC& r) {
  char b[32];
  // The zero test comes first because % by zero is undefined. 600/2 prints 300, 1/3 stays 1/3, and
  // a zero denominator prints as it stands.
  if (r.Den() != 0 && r.Num() % r.Den() == 0)
    snprintf(b, sizeof b, "%ld", static_cast<long>(r));
  else
    snprintf(b, sizeof b, "%ld/%ld", r.Num(), r.Den());
  return b;
}
// Standard decimal conversion: blanks, sign, digits; 0 without digits.
long Decimal(const char* t) { return t ? std::strtol(t, nullptr, 10) : 0; }
}  // namespace

// Looks for the value in a choice list first and takes the first equal entry's text from
// GetChoiceText; a value not in the list goes on to the plain formatting below. A mask affects
// long types only.
std::string SDKTagBaseC::GetValueText(long index, unsigned long mask) {
  long type = GetType();
  if (mask != 0) {
    if (type == sdktype::kAscii || type == sdktype::kRational) return GetValueText(index, 0);
    if (sdktype::IsLongType(type)) return Number(Field(GetLong(index), mask));
    return "bad type";
  }
  SDKChoicePtrC c;
  GetChoice(c);
  if (c && (c->GetFlags() & sdkchoice::kFlagList)) {
    long n = c->GetCount();
    if (type == sdktype::kAscii) {
      // Just the first 127 characters are compared with the entries; the fallback below returns
      // the full text.
      std::string t = GetAscii().substr(0, 127);
      for (long p = 0; p < n; ++p)
        if (c->AsciiEquals(p, t)) return GetChoiceText(p, 0);
    } else if (type == sdktype::kRational) {
      SDKRationalC r = GetRational(index);
      for (long p = 0; p < n; ++p)
        if (c->GetRational(p) == r) return GetChoiceText(p, 0);
    } else if (sdktype::IsLongType(type)) {
      long v = GetLong(index);
      for (long p = 0; p < n; ++p)
        if (static_cast<long>(c->GetLong(p)) == v) return GetChoiceText(p, 0);
    }
  }
  if (type == sdktype::kAscii) {
    std::string t = GetAscii();
    if (c && c->GetFlags() == sdkchoice::kFlagCurrent && t == c->GetAsciiDefault()) return Translate(t.c_str());
    return t;
  }
  if (type == sdktype::kRational) return RationalText(GetRational(index));
  if (sdktype::IsLongType(type)) {
    long v = GetLong(index);
    if (c && (c->GetFlags() & sdkchoice::kFlagRange)) {
      // The position in 64 bits: a range wider than 2^31 does not wrap.
      long long first = c->GetLong(sdkchoice::kFirst);
      long long step = c->GetLong(sdkchoice::kStep);
      // With first 100 and step 50, value 220 gives position 2, as the division drops the
      // remainder. A zero step falls through to the plain number.
      if (step != 0) return GetChoiceText(static_cast<long>((v - first) / step), 0);
    }
    return Number(v);
  }
  return "bad type";
}

std::string SDKTagBaseC::GetChoiceText(long index, unsigned long mask) {
  long type = GetType();
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return std::string();
  if (mask != 0) {
    if (sdktype::IsLongType(type)) return Number(Field(c->GetLong(index), mask));
    if (type == sdktype::kAscii || type == sdktype::kRational) return GetChoiceText(index, 0);
    return "bad type";
  }
  if (sdktype::IsLongType(type)) return Number(c->GetLong(index));
  if (type == sdktype::kRational) return RationalText(c->GetRational(index));
  if (type == sdktype::kAscii) {
    if (c->GetFlags() == sdkchoice::kFlagList) return Translate(c->GetAscii(index).c_str());
    // Unless the flags are exactly the list flag, the index plays no part: the text is the tag's
    // own current value.
    std::string t = GetAscii();
    if (c->GetFlags() == sdkchoice::kFlagCurrent && t == c->GetAsciiDefault()) return Translate(t.c_str());
    return t;
  }
  return "bad type";
}

// Entry texts are matched before the text is parsed, so a displayed choice sets the entry's stored
// value. Null counts as empty text, which sets a long tag to 0 when no entry matches.
void SDKTagBaseC::SetValueTextAt(long index, const char* text, unsigned long mask) {
  if (!text) text = "";
  long type = GetType();
  if (mask != 0) {
    if (sdktype::IsLongType(type)) {
      // The field takes the value within its own bits only.
      uint32_t m = static_cast<uint32_t>(mask);
      uint32_t v = static_cast<uint32_t>(Decimal(text));
      uint32_t old = static_cast<uint32_t>(GetLong(index));
      // Excess bits of v are cut and bits outside the mask keep their old value: 0x1234 under
      // 0x0F00 becomes 0x1534 for text 5 and 0x1134 for 17.
      uint32_t field = (v << LowestBit(mask)) & m;
      SetLong(index, static_cast<long>(static_cast<int32_t>((old & ~m) | field)));
    } else if (type == sdktype::kAscii || type == sdktype::kRational) {
      SetValueTextAt(index, text, 0);
    }
    return;
  }
  SDKChoicePtrC c;
  GetChoice(c);
  long count = c ? c->GetCount() : 0;
  if (c && (c->GetFlags() & sdkchoice::kFlagList)) {
    for (long p = 0; p < count; ++p) {
      if (GetChoiceText(p, 0) == text) {
        if (type == sdktype::kRational)
          SetRational(index, c->GetRational(p));
        else if (type == sdktype::kAscii)
          SetAscii(c->GetAscii(p).c_str());
        else if (sdktype::IsLongType(type))
          SetLong(index, c->GetLong(p));
        return;
      }
    }
  }
  if (sdktype::IsLongType(type)) {
    // Guesses the position from the spacing of the first two entries: with 100, 150, 200 and so
    // on, text 200 gives (200 - 100) / 50 = 2. The entry's text must then match, so a wrong guess
    // just leads on to the scan.
    if (c && count > 10) {
      long a = Decimal(GetChoiceText(0, 0).c_str());
      long b = Decimal(GetChoiceText(1, 0).c_str());
      if (a != b) {
        long long p = (static_cast<long long>(Decimal(text)) - a) / (static_cast<long long>(b) - a);
        if (p >= 0 && p < count && GetChoiceText(static_cast<long>(p), 0) == text) {
          SetLong(index, c->GetLong(static_cast<long>(p)));
          return;
        }
      }
    }
    // Each pass builds a text, so the scan is bounded; longer choices go straight to the parsed
    // number.
    if (c && count < 10000) {
      for (long p = 0; p < count; ++p) {
        if (GetChoiceText(p, 0) == text) {
          SetLong(index, c->GetLong(p));
          return;
        }
      }
    }
    SetLong(index, Decimal(text));
    return;
  }
  if (type == sdktype::kRational) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    long d = 1;
    // 300/2 gives n = 300 and d = 2, which the constructor reduces to 150/1. With nothing after
    // the slash d is 0, and the constructor turns it into 1.
    if (end && end != text && *end == '/') d = Decimal(end + 1);
    SetRational(index, SDKRationalC(n, d));
    return;
  }
  if (type == sdktype::kAscii) {
    if (c && c->GetFlags() == sdkchoice::kFlagCurrent) {
      std::string def = c->GetAsciiDefault();
      // Reverses the translation made in GetValueText: the translated default comes in, the
      // untranslated one is stored.
      if (Translate(def.c_str()) == text) {
        SetAscii(def.c_str());
        return;
      }
    }
    SetAscii(text);
  }
}
