// Custom image-processing filter tags: the filter switch, the chain's
// settings text, the switch that runs the chain's settings dialog, and the
// software features the driver offers.
#pragma once

#include <atomic>

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/filteroptions.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// The capability keys that decide these tags, from the driver's capability data.
vz::tags::FilterOptionKeys SDKFilterOptionKeys(SDKTagBaseC* from);

class SDKTagFilterEnabledC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_CUSTOMFILTER_ENABLED; }
  bool IsPersistent() override { return true; }
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0, 1}, 0); }
  // 1 with a short settings text opens the configuration instead (which
  // stores the switch itself); anything else is stored.
  void SetLong(long index, long value) override;

 private:
  SDKTagLinkC m_bps{"BitsPerSample"}, m_spp{"SamplesPerPixel"}, m_parameters{"FilterParameters"},
      m_configure{"FilterConfigureDlg"};
};

// The chain's settings text as the chain object writes it; never parsed here.
class SDKTagFilterParametersC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return TAG_CUSTOMFILTER_PARAMETERS; }
  bool IsPersistent() override { return true; }
};

// Writing 1 runs the chain's configuration; nothing is stored, so the tag
// reads 0 and a restored tag file never opens the dialog.
class SDKTagFilterConfigureDlgC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_CUSTOMFILTER_CONFIGURE; }
  bool IsPersistent() override { return false; }
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0, 1}, 0); }
  long GetLong(long) override { return 0; }
  void SetLong(long index, long value) override;
  // While the run stores its result, FilterEnabled stores 1 as a value: the
  // chain's short text must not start the dialog again.
  bool IsRunning() const { return m_running.load(); }

 private:
  SDKTagLinkC m_bps{"BitsPerSample"}, m_spp{"SamplesPerPixel"};
  std::atomic<bool> m_running{false};
};

class SDKTagSoftwareFeaturesC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SOFTWARE_FEATURES; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, Value()); }
  long GetLong(long) override { return Value(); }

 private:
  long Value() { return vz::tags::SoftwareFeaturesValue(SDKFilterOptionKeys(this)); }
};
