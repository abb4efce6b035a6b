// Device tags of page-size detection, the scan area kept from before
// detection, deskew and the extra margin.
#pragma once

#include "tags/devtagmode.h"

// Whether the page size is detected: the Auto-detection page size or the
// detection switch. A write goes to the switch.
class CDetectPageSizeTag : public SDKDevTagT<CDetectPageSizeTag, SDKDevLongT<sdktagno::kDetectPageSize, false>> {
 public:
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: PageSize's and DetectPageSizeEx's values.
  bool ScanValueFromTagsOnly() override { return true; }
};

class CDetectPageSizeExTag : public SDKDevTagT<CDetectPageSizeExTag, SDKDevLongT<sdktagno::kDetectPageSizeEx, true>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetTwainInfo() override;
  // Read on the scan thread: its stored value against a fixed list.
  bool ScanValueFromTagsOnly() override { return true; }
};

// The page size and scan area in force before detection took over.
class CPageSizeOriginalTag
    : public SDKDevTagT<CPageSizeOriginalTag, SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kPageSizeOriginal, false>> {};
class CImageWidthOriginalTag
    : public SDKDevTagT<CImageWidthOriginalTag, SDKDevLongT<sdktagno::kImageWidthOriginal, false>> {};
class CImageLengthOriginalTag
    : public SDKDevTagT<CImageLengthOriginalTag, SDKDevLongT<sdktagno::kImageLengthOriginal, false>> {};
class CXPositionOriginalTag
    : public SDKDevTagT<CXPositionOriginalTag, SDKDevLongT<sdktagno::kXPositionOriginal, false>> {};
class CYPositionOriginalTag
    : public SDKDevTagT<CYPositionOriginalTag, SDKDevLongT<sdktagno::kYPositionOriginal, false>> {};

class CRestorePageSizeTag : public SDKDevTagT<CRestorePageSizeTag, SDKDevLongT<sdktagno::kRestorePageSize, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
};

class CDeskewTag : public SDKDevTagT<CDeskewTag, SDKDevLongT<sdktagno::kDeskew, true>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  long GetDisabledValue() override;
  long GetTwainInfo() override;
};

class CMarginTag : public SDKDevTagT<CMarginTag, SDKDevLongT<sdktagno::kMargin, true>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetTwainInfo() override;
};

// The extra margin in millimetres; its text follows Units.
class CMarginLengthTag : public SDKDevTagT<CMarginLengthTag, SDKDevLongT<sdktagno::kMarginLength, true>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, -10, 10, 1, 0); }
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  long GetTwainInfo() override;
};
