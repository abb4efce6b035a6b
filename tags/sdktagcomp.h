// Compression and encoding tags.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

class SDKEncodingLinksC {
 protected:
  // Each link looks up its tag by the name given here, so a tag renamed in the catalog must be
  // renamed here as well.
  SDKTagLinkC m_spp{"SamplesPerPixel"}, m_bps{"BitsPerSample"}, m_comp{"Compression"}, m_filter{"FilterEnabled"},
      m_patch{"PatchcodeEnabled"}, m_bar{"BarcodeEnabled"}, m_scanO{"ScanOrientation"}, m_dataO{"DataOrientation"};
  // True only for one sample of one bit. A gray image with 1 sample of 8 bits fails the second
  // test, and a color image with 3 samples fails the first.
  bool IsBitonal(SDKTagBaseC* from) { return SDKTagLong0(m_spp, from, 1) == 1 && SDKTagLong0(m_bps, from, 1) == 1; }
};

class SDKTagCompressionC : public SDKTagLongC, protected SDKEncodingLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_COMPRESSION; }
  bool IsPersistent() override { return false; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long DriverGetLong(long index) override;

 private:
  bool OptionOn(SDKTagBaseC* from);
  bool Rotated(SDKTagBaseC* from);
};

class SDKTagGroup3OptionsC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override;
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
};

// Usable only while Compression reads 3. With any other compression the tag answers 4, which is
// also the default of its range, so a dependent reader gets the same number as from an untouched
// tag.
class SDKTagKFactorC : public SDKTagLongC, protected SDKEncodingLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_KFACTOR; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override { SetLongRange(holder, 0, 255, 1, 4); }
  bool IsAvailable() override { return SDKTagLong0(m_comp, this, 1) == 3; }
  long GetDisabledValue() override { return 4; }
};

// Offers a real choice only for images with three samples per pixel. For others, such as gray with
// one sample, the disabled value 1 stands in for whatever was stored.
class SDKTagPlanarConfigurationC : public SDKTagLongC, protected SDKEncodingLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_PLANARCONFIGURATION; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override { return SDKTagLong0(m_spp, this, 1) == 3; }
  long GetDisabledValue() override { return 1; }
  long DriverGetLong(long index) override;
};

class SDKTagFillOrderC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_FILLORDER; }
  bool IsPersistent() override { return false; }
  // The choice holds the single value 1, while the driver's read below comes from the capability
  // data. The two answers can differ, so code on the driver side must use DriverGetLong.
  void GetChoice(SDKChoicePtrC& holder) override { SetLongValue(holder, 1); }
  long DriverGetLong(long) override { return SDKCatalogHostC::Of(this).Caps().fillOrder; }
};

class SDKTagDitherC : public SDKTagAsciiC, protected SDKEncodingLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_DITHER; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  // Depends on both SamplesPerPixel and BitsPerSample, so a change to either can switch this tag
  // between its stored method and the disabled text.
  bool IsAvailable() override { return IsBitonal(this); }
  // The text passes through Translate: compare it with the translated word, not with the literal.
  std::string GetDisabledValue() override { return Translate("None"); }
};

// A mode of text enhancement is refused when it is set, when neither the
// text-enhancement engine nor the table binarizer could be loaded.
void RefuseTextEnhancementWithoutLibrary(SDKCatalogHostC& host);

// Device level of Dither: a changed method deselects the preference set and
// the scanner's mode and the panel follow.
class CDitherTag : public SDKDeviceTagT<CDitherTag, SDKTagDitherC> {
 public:
  void SetAscii(const char* text) override;
  void RestoreValue() override;
};
