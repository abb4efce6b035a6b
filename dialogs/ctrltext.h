// The grammar of the control texts that bind a dialog control to a tag: the
// base form and the forms of the classes with their own parser. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vz::dialogs {

// The leading decimal number of a text: optional blanks (when asked), an
// optional sign, then digits up to the first other character. The value
// saturates at the 32-bit limits instead of overflowing; 0 without digits.
int32_t LeadingDecimal(const char* text, bool skipBlanks = true);

// The base form: [%dividend%]name[%modulus][|selector][,arg1[,arg2...]].
struct ControlTextC {
  std::string name;
  std::optional<std::string> arg1;
  std::optional<std::string> arg2;
  int32_t dividend = -1;
  int32_t modulus = -1;
  uint32_t selector = 0;
};
ControlTextC ParseControlText(const std::string& text);

// Push dialog: template[,caption[,flag[,tag]]]; the button needs dialog flag
// 0x2 when everything after the second comma is exactly "1".
struct PushDlgTextC {
  std::string dialog;
  std::optional<std::string> caption;
  std::string tag;
  bool needsMoreFlag = false;
};
PushDlgTextC ParsePushDlgText(const std::string& text);

// Push function: function[,caption[,tag]].
struct PushFuncTextC {
  std::string function;
  std::optional<std::string> caption;
  std::string tag;
};
PushFuncTextC ParsePushFuncText(const std::string& text);

// Static: "#n" (a driver string, 0 the framework version), "tag?caption" or
// a tag name alone.
struct StaticTextC {
  std::string tag;
  std::optional<std::string> caption;
  std::optional<int32_t> stringCode;  // -abs(n) for "#n" with n != 0, 0 for "#0"
};
StaticTextC ParseStaticText(const std::string& text);

// Preview button: mode[,caption].
struct PreviewButtonTextC {
  std::string mode;
  std::optional<std::string> caption;
};
PreviewButtonTextC ParsePreviewButtonText(const std::string& text);

// Slider: tag[,page[,ticks[,thumb]]].
struct SliderTextC {
  std::string tag;
  int32_t pageSize = 0;
  int32_t ticFreq = 0;
  int32_t thumbLength = 0;
};
SliderTextC ParseSliderText(const std::string& text);

// The position of the first "<" after skipping count separators (fewer stop
// early); npos for an empty text or without one.
size_t FindOption(const std::string& text, int count, char separator);

// Edit options: "<limit[:n]>", "<updown>", "<spin>" after the second comma.
struct EditOptionsC {
  bool limit = false;
  int32_t limitValue = -1;
  bool upDown = false;
};
EditOptionsC ParseEditOptions(const std::string& controlText);

// The framework's version text.
const char* GetSDKVersionString();

}  // namespace vz::dialogs
