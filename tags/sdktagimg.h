// Image type tags: Mode combines SamplesPerPixel, BitsPerSample, PhotoMetric,
// ScanBitsPerPixel and ColorReductMethod into one image-type value.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// The links every image-type tag reads, and the narrowing by ModeLimit and
// by the flags of a running settings dialog.
class SDKImageTypeLinksC {
 protected:
  SDKTagLinkC m_spp{"SamplesPerPixel"}, m_bps{"BitsPerSample"}, m_pm{"PhotoMetric"}, m_sbpp{"ScanBitsPerPixel"},
      m_crm{"ColorReductMethod"}, m_limit{"ModeLimit"}, m_comp{"Compression"}, m_xres{"XResolution"};
  static bool DialogFlag(SDKCatalogHostC& host, unsigned long bit) {
    return host.IsDialogActive() && (host.GetDialogFlags() & bit) != 0;
  }
  // m = ~ModeLimit & mask when a restriction is in force.
  static bool Restriction(SDKCatalogHostC& host, SDKTagLinkC& limit, SDKTagBaseC* from, uint32_t& m);
};

class SDKTagModeC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void SetDefault() override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;

 private:
  template <class F>
  void ForEachPart(F f);
};

class SDKTagSamplesPerPixelC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_SAMPLESPERPIXEL; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long DriverGetLong(long index) override;
};

class SDKTagBitsPerSampleC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_BITSPERSAMPLE; }
  bool IsSticky() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long DriverGetLong(long index) override;
};

class SDKTagPhotoMetricC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_PHOTOMETRICINTERPRETATION; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long DriverGetLong(long index) override;
};

class SDKTagScanBitsPerPixelC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANBITSPERPIXEL; }
  void GetChoice(SDKChoicePtrC& holder) override;
};

class SDKTagColorReductMethodC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_COLORREDUCTIONMETHOD; }
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override;
  long GetDisabledValue() override { return 0; }
};

class SDKTagColorMapC : public SDKTagLongC, protected SDKImageTypeLinksC {
 public:
  uint16_t GetTagNumber() override { return TAG_COLORMAP; }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  void SetDefault() override {}
};

// Device levels of SamplesPerPixel and BitsPerSample: the scanner's own
// sample choice, and the device driver's page size, mode and panel follow a
// change.
class CSamplesPerPixelTag : public SDKDeviceTagT<CSamplesPerPixelTag, SDKTagSamplesPerPixelC> {
 public:
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the model's list, and
  // PhotoMetric's and BitsPerSample's stored values.
  bool ScanValueFromTagsOnly() override { return true; }
};

class CBitsPerSampleTag : public SDKDeviceTagT<CBitsPerSampleTag, SDKTagBitsPerSampleC> {
 public:
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the capabilities'
  // lists for SamplesPerPixel, narrowed by ModeLimit and a dialog's flags.
  bool ScanValueFromTagsOnly() override { return true; }
};
