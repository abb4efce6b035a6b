// Feeder control and timing tags: Rescan, ManualFeed, ManualTimeout,
// MaxTime, Bell, DisableTimer, WiaHandle and the framework level of
// DetectJobSep.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// Works as a push button: writing 1 starts a rescan, and reading gives 0 both before and after. It
// is not persistent, so a saved setting cannot bring a rescan with it.
class SDKTagRescanC : public SDKTagLongC {
 public:
  bool IsPersistent() override { return false; }
  bool IsAvailable() override { return SDKCatalogHostC::Of(this).RescanAvailable(); }
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, 1, 1, 0); }
  long GetLong(long) override { return 0; }
  void SetLong(long index, long value) override;
};

class SDKTagManualFeedC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override;
  bool IsPersistent() override { return true; }
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// Follows ManualFeed through the link: while that tag reads 0 or cannot be found, the timeout is
// unavailable and GetDisabledValue supplies the answer.
class SDKTagManualTimeoutC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override;
  bool IsPersistent() override { return true; }
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetDisabledValue() override;

 private:
  SDKTagLinkC m_manualFeed{"ManualFeed"};
};

class SDKTagMaxTimeC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_MAXTIME; }
  bool IsPersistent() override { return false; }
  // The list has one entry, so 10 is both the only choice and the default.
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {10}, 10); }
};

class SDKTagBellC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_BELL; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0}, 0); }
};

class SDKTagDisableTimerC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return sdktagno::kDisableTimer; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0, 1}, 0); }
};

class SDKTagWiaHandleC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return sdktagno::kWiaHandle; }
  bool IsPersistent() override { return false; }
};

class SDKTagDetectJobSepC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_DETECTJOBSEP; }
  // One value only at this level; a driver that can detect job separation has to supply its own
  // choice.
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, 0); }
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// ---- device levels -----------------------------------------------------------------

class CManualFeedTag : public SDKDeviceTagT<CManualFeedTag, SDKTagManualFeedC> {
 public:
  // Any nonzero TagSpreadSize takes the choice away from the user.
  bool IsAvailable() override { return SDKTagLong0(m_spread, this, 0) == 0; }
  // With TagSpreadSize at 2, for example, the tag is unavailable and reads 1, whatever was stored
  // before. The test repeats the one in IsAvailable, so change both together.
  long GetDisabledValue() override { return SDKTagLong0(m_spread, this, 0) != 0 ? 1 : 0; }
  long GetTwainInfo() override { return 0x8003; }
  std::string GetChoiceText(long index, unsigned long mask) override;
  void SetLong(long index, long value) override;
  // Needed beside SetLong because a restored value can change the feed mode too, and the scanner
  // stage has to follow it.
  void RestoreValue() override;

 private:
  SDKTagLinkC m_spread{"TagSpreadSize"};
};

class CManualTimeoutTag : public SDKDeviceTagT<CManualTimeoutTag, SDKTagManualTimeoutC> {
 public:
  // Replaces the capability range with two values, the default being the largest signed 32-bit
  // number. The disabled value is not overridden here: the base still takes it from the capability
  // data, so it need not be one of these two.
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0, 2147483647}, 2147483647); }
};

class CMaxTimeTag : public SDKDeviceTagT<CMaxTimeTag, SDKTagMaxTimeC> {
 public:
  // Replaces the framework's single value 10 with a single 100.
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {100}, 100); }
};
