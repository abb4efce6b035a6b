// Window tags: Window and SubWindow select the value version of the
// window-indexed tags; the three counts tell how many windows there are.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// Without window capability the tag number is 0 and the single choice is 0, so the tag still
// answers in the table.
class SDKTagWindowC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override;
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  bool IsPersistent() override { return false; }
  bool IsLockedInWindow() override { return false; }

 private:
  bool HasWindows();
  // Looked up with Get and tested, so a table without SubWindow is accepted.
  SDKTagLinkC m_subWindow{"SubWindow"};
};

class SDKTagSubWindowC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SUBWINDOW; }
  // Only sub-window 0 is offered, which makes the range of SDKTagSubWindowCountC 0 to 0.
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0}, 0); }
  std::string GetChoiceText(long index, unsigned long mask) override;
  bool IsPersistent() override { return false; }
};

// Its upper limit is the last value Window offers: 1 for the range -1 to 1. If Window is absent,
// or offers only 0, the limit is still 1.
class SDKTagWindowCountFrontC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_WINDOW_COUNT_FRONT; }
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsLockedInWindow() override { return false; }

 private:
  SDKTagLinkC m_window{"Window"};
};

// Takes its limit from the first value Window offers, with the sign turned round.
class SDKTagWindowCountBackC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_WINDOW_COUNT_BACK; }
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsLockedInWindow() override { return false; }

 private:
  SDKTagLinkC m_window{"Window"};
};

// Unlike the other two counts it may be 0, and it is indexed by Window, so the count can differ
// from window to window.
class SDKTagSubWindowCountC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SUBWINDOW_COUNT_FRONT; }
  void GetChoice(SDKChoicePtrC& holder) override;
  const char* const* GetIndexTags(int& count) override;

 private:
  SDKTagLinkC m_subWindow{"SubWindow"};
};

// The device level answers the TWAIN information of the window tag.
class CWindowTag : public SDKDeviceTagT<CWindowTag, SDKTagWindowC> {
 public:
  long GetTwainInfo() override { return 0x8034; }
};
