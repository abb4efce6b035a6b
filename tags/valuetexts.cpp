/*
 * Maps tag values to English texts. The window functions return a format with its number, which
 * FormatValueText turns into a string; the others return string literals that the caller need not
 * free, with a fixed fallback for unknown values.
 */
#include "tags/valuetexts.h"

#include <cstdio>

ValueText WindowText(int32_t v, bool singleChoice) {
  // Tested first, so with a single choice the value does not matter.
  if (singleChoice) return {"Front", 0};
  if (v == -1) return {"Back", 0};
  if (v == 0) return {"Both", 0};
  if (v == 1) return {"Front", 0};
  if (v > 1) return {"Front Window %d", v};
  // Negating in 64 bits avoids overflow for the smallest int32_t, and the mask keeps the result
  // from turning negative. So -3 gives 3, and -2147483648 gives 0.
  return {"Back Window %d", static_cast<int32_t>(-static_cast<int64_t>(v) & 0x7FFFFFFF)};
}

ValueText SubWindowText(int32_t v) {
  if (v == 0) return {"Scan Area", 0};
  // Negative values keep their sign here: -1 gives "Settings Area -1".
  return {"Settings Area %d", v};
}

const char* ScanTypeText(int32_t v) {
  switch (v) {
    case 0: return "Automatic";
    case 1: return "Transparency";
    case 2: return "Flatbed";
    case 3: return "Feeder";
    case 4: return "Duplex";
    case 5: return "Back then Front";
    case 6: return "Back Only";
    default: return "Bad ScanType Choice";
  }
}

const char* TwainScanModeText(int32_t v) {
  switch (v) {
    case 0: return "Batch";
    case 1: return "Page";
    default: return "Bad Value";
  }
}

const char* ManualFeedText(int32_t v) {
  switch (v) {
    case 0: return "Off";
    case 1: return "On";
    case 2: return "Key";
    case 3: return "Auto";
    default: return "Bad ManualFeed Choice";
  }
}

const char* ManualFeedDeviceText(int32_t v) {
  switch (v) {
    case 0: return "Standard";
    case 1: return "Manual";
    case 2: return "Panel";
    case 3: return "Auto";
    default: return "unknown";
  }
}

const char* DetectJobSepText(int32_t v) {
  switch (v) {
    case 0: return "Off";
    case 1: return "Scan Separator";
    case 2: return "Eject Separator";
    case 3: return "Scan Separator & Stop Scanning";
    // Eject with a stop: pairs with 2 as 3 pairs with 1.
    case 4: return "Eject Separator & Stop Scanning";
    case 5: return "Eject on Scanning";
    case 6: return "Eject on Scanning & Stop Scanning";
    default: return "Bad Value";
  }
}

const char* PreviewSpeedText(int32_t index) { return index != 0 ? "Fast" : "Normal"; }

std::string FormatValueText(const ValueText& text) {
  char buf[96];
  // The number is passed even to formats without %d, where printf rules ignore it. The longest
  // text with a number fits easily in 96 bytes; a longer one would be cut, not overrun.
  std::snprintf(buf, sizeof buf, text.format, text.number);
  return buf;
}
