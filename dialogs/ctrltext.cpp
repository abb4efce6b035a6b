/*
 * Splits the texts that bind dialog controls to tags into their fields, using plain string
 * searches and two number readers that saturate. Each parser works on its own copy or on positions
 * in the input and keeps no state, so calls are independent. Malformed text raises no error: a
 * missing part keeps the default of its result struct, and an optional caption stays unset, which
 * differs from an empty one.
 */
#include "dialogs/ctrltext.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace vz::dialogs {

int32_t LeadingDecimal(const char* text, bool skipBlanks) {
  if (!text) return 0;
  const char* p = text;
  if (skipBlanks)
    while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || (skipBlanks && *p == '+')) negative = (*p++ == '-');
  int64_t value = 0;
  // The limit is 2^31, one above the largest int32_t, so that a negative text can reach INT32_MIN:
  // "-99999999999" gives -2147483648 and "99999999999" gives 2147483647. Clamping at every digit
  // also keeps the 64-bit value from overflowing on long texts.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit;  // saturate, keep reading the digits
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                          : value);
}

namespace {

uint32_t LeadingHex(const char* p) {
  uint64_t value = 0;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Commas are cut first, so "|" and "%" inside the arguments stay untouched.
// "%1440%Res%50|0x1,100,Best" gives arg1 "100" and arg2 "Best", then selector 1, dividend 1440,
// modulus 50 and name "Res". Further commas stay in arg2.
ControlTextC ParseControlText(const std::string& input) {
  ControlTextC out;
  std::string text = input;
  if (size_t c1 = text.find(','); c1 != std::string::npos) {
    size_t cut = text.size();
    if (size_t c2 = text.find(',', c1 + 1); c2 != std::string::npos) {
      out.arg2 = text.substr(c2 + 1);
      cut = c2;
    }
    out.arg1 = text.substr(c1 + 1, cut - c1 - 1);
    text.resize(c1);
  }
  if (size_t bar = text.find('|'); bar != std::string::npos) {
    const char* p = text.c_str() + bar + 1;
    if (*p == '0') ++p;
    if (*p == 'x' || *p == 'X') ++p;
    // The digits must be read before the resize below cuts them off, since p points into text.
    out.selector = LeadingHex(p);
    text.resize(bar);
  }
  // A leading "%" without a partner is no dividend: the name keeps it, and the modulus step below
  // takes it, so "%5" gives modulus 5 and an empty name.
  size_t nameStart = 0;
  if (!text.empty() && text[0] == '%') {
    if (size_t second = text.find('%', 1); second != std::string::npos) {
      out.dividend = LeadingDecimal(text.c_str() + 1, false);
      nameStart = second + 1;
    }
  }
  std::string name = text.substr(nameStart);
  if (size_t pc = name.find('%'); pc != std::string::npos) {
    out.modulus = LeadingDecimal(name.c_str() + pc + 1, false);
    name.resize(pc);
  }
  out.name = name;
  return out;
}

PushDlgTextC ParsePushDlgText(const std::string& text) {
  PushDlgTextC out;
  size_t c1 = text.find(',');
  if (c1 == std::string::npos) {
    out.dialog = text;
    return out;
  }
  out.dialog = text.substr(0, c1);
  size_t c2 = text.find(',', c1 + 1);
  if (c2 == std::string::npos) {
    out.caption = text.substr(c1 + 1);
    return out;
  }
  out.caption = text.substr(c1 + 1, c2 - c1 - 1);
  const std::string rest = text.substr(c2 + 1);
  // The whole rest is compared, so "Dlg,Cap,1" sets the flag, while "Dlg,Cap,1,Tag" leaves it
  // false and yields the tag "Tag".
  out.needsMoreFlag = rest == "1";
  if (size_t c3 = rest.find(','); c3 != std::string::npos) out.tag = rest.substr(c3 + 1);
  return out;
}

PushFuncTextC ParsePushFuncText(const std::string& text) {
  PushFuncTextC out;
  size_t c1 = text.find(',');
  if (c1 == std::string::npos) {
    out.function = text;
    return out;
  }
  out.function = text.substr(0, c1);
  size_t c2 = text.find(',', c1 + 1);
  if (c2 == std::string::npos) {
    out.caption = text.substr(c1 + 1);
  } else {
    out.caption = text.substr(c1 + 1, c2 - c1 - 1);
    out.tag = text.substr(c2 + 1);
  }
  return out;
}

StaticTextC ParseStaticText(const std::string& text) {
  StaticTextC out;
  if (!text.empty() && text[0] == '#') {
    const int32_t n = LeadingDecimal(text.c_str() + 1);
    // Both "#5" and "#-5" become -5. Turning positives negative cannot overflow, whereas negating
    // INT32_MIN would.
    out.stringCode = n > 0 ? -n : n;
    return out;
  }
  if (size_t q = text.find('?'); q != std::string::npos) {
    out.tag = text.substr(0, q);
    out.caption = text.substr(q + 1);
  } else {
    out.tag = text;
  }
  return out;
}

PreviewButtonTextC ParsePreviewButtonText(const std::string& text) {
  PreviewButtonTextC out;
  if (size_t c = text.find(','); c != std::string::npos) {
    out.mode = text.substr(0, c);
    out.caption = text.substr(c + 1);
  } else {
    out.mode = text;
  }
  return out;
}

SliderTextC ParseSliderText(const std::string& text) {
  SliderTextC out;
  size_t c = text.find(',');
  out.tag = text.substr(0, c);
  int32_t* fields[] = {&out.pageSize, &out.ticFreq, &out.thumbLength};
  // LeadingDecimal stops at the next comma, so the fields need no cutting. "Size,10,,20" gives
  // page 10, tick frequency 0 and thumb length 20.
  for (int32_t* f : fields) {
    if (c == std::string::npos) break;
    *f = LeadingDecimal(text.c_str() + c + 1);
    c = text.find(',', c + 1);
  }
  return out;
}

size_t FindOption(const std::string& text, int count, char separator) {
  if (text.empty()) return std::string::npos;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    size_t s = text.find(separator, pos);
    if (s == std::string::npos) break;
    pos = s + 1;
  }
  // With fewer separators than asked for, the search starts after the last one found:
  // "Tag,<limit>" with count 2 still yields position 4.
  return text.find('<', pos);
}

EditOptionsC ParseEditOptions(const std::string& controlText) {
  EditOptionsC out;
  // The word must be given in lower case, as only the text's side is folded. This is a prefix test
  // that does not look for the closing ">".
  auto starts = [](const std::string& s, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    if (s.size() < at + n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
    return true;
  };
  for (size_t at = FindOption(controlText, 2, ','); at != std::string::npos; at = controlText.find('<', at + 1)) {
    const size_t k = at + 1;
    if (starts(controlText, k, "limit")) {
      out.limit = true;
      // "limit" has five letters, so the colon sits at k + 5 and the number at k + 6. "<limit:8>"
      // sets 8; "<limit>" leaves limitValue at -1.
      if (controlText.size() > k + 6 && controlText[k + 5] == ':')
        out.limitValue = LeadingDecimal(controlText.c_str() + k + 6);
    } else if (starts(controlText, k, "updown") || starts(controlText, k, "spin")) {
      out.upDown = true;
    }
  }
  return out;
}

const char* GetSDKVersionString() { return "Tembrak Version DEBUG 1.0.10211.6001"; }

}  // namespace vz::dialogs
