// Resolution, page size and mode limit tags.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// The driver's image type: 0 bitonal, 1 grey, 2 colour.
long SDKImageType(SDKTagBaseC* from);

class SDKTagXResolutionC : public SDKTagRationalC {
 public:
  uint16_t GetTagNumber() override { return TAG_XRESOLUTION; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetRational(long index, const SDKRationalC& value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;

 private:
  bool m_bReentered = false;
  SDKTagLinkC m_y{"YResolution"}, m_useOld{"UseOldAffects"}, m_width{"ImageWidth"}, m_length{"ImageLength"};
};

class SDKTagYResolutionC : public SDKTagRationalC {
 public:
  uint16_t GetTagNumber() override { return TAG_YRESOLUTION; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  SDKRationalC GetRational(long index) override;
  void SetRational(long index, const SDKRationalC& value) override;

 private:
  bool FollowsX();
  SDKTagLinkC m_x{"XResolution"}, m_useOld{"UseOldAffects"};
};

class SDKTagPageSizeC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return TAG_PAGESIZE; }
  bool IsSticky() override { return false; }
  void Initialize() override;
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetDefaultOne() override;
  void SetAscii(const char* text) override;
  void RestoreValue() override;
  // Width and length in inches of the current page size, turned by the
  // data or scan orientation; 0 for a text not in the list.
  void GetPageDimensions(SDKRationalC* width, SDKRationalC* length, bool byDataOrientation);

 private:
  SDKTagLinkC m_scan{"ScanOrientation"}, m_data{"DataOrientation"};
};

class SDKTagDefaultPageSizeC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return TAG_CONFIG_2; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetAscii(const char* text) override;
  // Once the model is known: the value taken before it is brought to a name
  // of the model's page-size list (the list's default when it names none).
  void FitToModel();

 private:
  // The model the driver's page-size list was last built for here.
  long m_lBuiltForModel = 0;
};

class SDKTagModeLimitC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_MODELIMIT; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override {
    holder.Set(std::make_unique<SDKChoiceLongCurrentC>(this, GetStoredLong(0), 1));
  }
};

class SDKTagUseOldAffectsC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_USEOLDAFFECTS; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0, 1}, 1); }
};

// Device level of XResolution: the scan area in inches stays where it is on
// the paper when the resolution changes, and the panel hears of it.
class CXResolutionTag : public SDKDeviceTagT<CXResolutionTag, SDKTagXResolutionC> {
 public:
  void UserSetRational(long index, const SDKRationalC& value) override;
  void UserSetLong(long index, long value) override { UserSetRational(index, SDKRationalC(value)); }
  // Read on the scan thread: its stored value against the image type's
  // resolution record.
  bool ScanValueFromTagsOnly() override { return true; }
};

// Device level of ModeLimit: the panel hears of a change.
class CModeLimitTag : public SDKDeviceTagT<CModeLimitTag, SDKTagModeLimitC> {
 public:
  void SetLong(long index, long value) override;
};
