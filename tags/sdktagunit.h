// Units, orientation and snap tags.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// Resets the scan area of every window to the whole page.
void SDKDefaultInchTags(SDKTagBaseC* from);

// The list names 1 as its default, but SetDefaultOne replaces that with a unit derived from the
// host's page size.
class SDKTagUnitsC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_RESUNIT; }
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0, 1, 2, 3}, 1); }
  void SetDefaultOne() override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  bool IsLockedInWindow() override { return false; }
};

// Shared by the orientation tags: the facts their choices depend on.
class SDKOrientationBaseC : public SDKTagLongC {
 protected:
  // These are worked out afresh at each call, so the choices follow a changed page size or pixel
  // format without any notification.
  bool RotationCapability();
  bool PageRotatable();
  bool DataRotatable();
  // Links name their tags and are resolved against the using tag at the time of use. Each derived
  // class needs only some of them.
  SDKTagLinkC m_scan{"ScanOrientation"}, m_data{"DataOrientation"}, m_page{"PageOrientation"},
      m_feed{"FeedOrientation"}, m_samples{"SamplesPerPixel"}, m_bits{"BitsPerSample"};
  std::string OrientationChoiceText(long value);
};

// Holds a stored value of its own. The feed is written through this tag, and so is the data
// orientation when the scanner cannot rotate.
class SDKTagScanOrientationC : public SDKOrientationBaseC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANORIENTATION; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// Its stored value counts only with rotation capability; otherwise reads give ScanOrientation and
// writes go to both.
class SDKTagDataOrientationC : public SDKOrientationBaseC {
 public:
  uint16_t GetTagNumber() override { return TAG_DATAORIENTATION; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// A view of DataOrientation with no value of its own, hence not persistent. Writing it also sets
// ScanOrientation.
class SDKTagPageOrientationC : public SDKOrientationBaseC {
 public:
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  // These four reach DataOrientation only. Code that must also keep the scan value has to use the
  // feed or the total tag.
  void SaveValue() override { m_data.Need(this).SaveValue(); }
  void RestoreValue() override { m_data.Need(this).RestoreValue(); }
  void FlushValue() override { m_data.Need(this).FlushValue(); }
  void SetDefault() override { m_data.Need(this).SetDefault(); }
};

// A view computed from DataOrientation and ScanOrientation, whose writes and saves go to
// ScanOrientation alone. Without rotation capability it is unavailable and reports 1.
class SDKTagFeedOrientationC : public SDKOrientationBaseC {
 public:
  bool IsPersistent() override { return false; }
  bool IsAvailable() override { return RotationCapability(); }
  long GetDisabledValue() override { return 1; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void SaveValue() override { m_scan.Need(this).SaveValue(); }
  void RestoreValue() override { m_scan.Need(this).RestoreValue(); }
  void FlushValue() override { m_scan.Need(this).FlushValue(); }
  void SetDefault() override { m_scan.Need(this).SetDefault(); }
};

// Joins page and feed into one number, up to 1 to 8, and stores nothing itself.
class SDKTagTotalOrientationC : public SDKOrientationBaseC {
 public:
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  void SetDefault() override;
};

// Stores its own 0 or 1, with 1 as the default, and is available only while Units is not 0.
class SDKTagSnapCoordsC : public SDKTagLongC {
 public:
  bool IsPersistent() override { return true; }
  bool IsAvailable() override;
  bool IsLockedInWindow() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0, 1}, 1); }

 private:
  SDKTagLinkC m_units{"Units"};
};

// Device level of Units: no points on this scanner; a changed unit
// deselects the preference set.
class CUnitsTag : public SDKDeviceTagT<CUnitsTag, SDKTagUnitsC> {
 public:
  // Drops value 3 from the inherited list and keeps 1 as the list's default.
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0, 1, 2}, 1); }
  void SetLong(long index, long value) override;
};
