// English value texts of the window, feeding and job-separation tags.
// Each answer is a format and its number; formats without a number ignore it.
#pragma once

#include <cstdint>
#include <string>

struct ValueText {
  const char* format;
  int32_t number;
};

ValueText WindowText(int32_t window, bool singleChoice);
ValueText SubWindowText(int32_t subWindow);
const char* ScanTypeText(int32_t scanType);
const char* TwainScanModeText(int32_t mode);
const char* ManualFeedText(int32_t value);        // framework names
const char* ManualFeedDeviceText(int32_t value);  // what this driver shows
const char* DetectJobSepText(int32_t value);
const char* PreviewSpeedText(int32_t index);

std::string FormatValueText(const ValueText& text);
