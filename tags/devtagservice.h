// Device tags of counters kept for callers, the scanner's state and
// identification, and a few service requests.
#pragma once

#include "tags/devtagmode.h"

// A counter kept in the tag itself; a negative value is kept as 0.
template <class Self, uint16_t Number>
class SDKDevCounterT : public SDKDevTagT<Self, SDKDevLongT<Number, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, 2147483647, 1, 0); }
  long GetLong(long) override { return m_lCounter; }
  void SetLong(long, long value) override { m_lCounter = value < 0 ? 0 : static_cast<int32_t>(value); }

 private:
  int32_t m_lCounter = 0;
};

class CScannedPageCountTag : public SDKDevCounterT<CScannedPageCountTag, sdktagno::kScannedPageCount> {
 public:
  long GetTwainInfo() override;
};
class CFeedCountTag : public SDKDevCounterT<CFeedCountTag, sdktagno::kFeedCount> {
 public:
  long GetTwainInfo() override;
};

// Whether a document is ready: asked of the scanner at each read.
class CDocumentDetectedTag : public SDKDevTagT<CDocumentDetectedTag, SDKDevLongT<sdktagno::kDocumentDetected, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetLong(long index) override;
  long GetTwainInfo() override;
};

class CScannerTotalCounterTag
    : public SDKDevTagT<CScannerTotalCounterTag, SDKDevLongT<sdktagno::kScannerTotalCounter, false>> {
 public:
  long GetLong(long index) override;
  long GetTwainInfo() override;
};

class CFirmVersionTag
    : public SDKDevTagT<CFirmVersionTag, SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kFirmVersion, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceAsciiCurrentC>(this, std::string(), 1)); }
  std::string GetAscii() override;
};

// A caller's request that the next sheet count as fed after a pause.
class CRaiseErrorTag : public SDKDevTagT<CRaiseErrorTag, SDKDevLongT<sdktagno::kRaiseError, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 1)); }
};

// Set non-zero, the next read sends TEST UNIT READY and answers its result.
class CDoTestUnitReadyTag : public SDKDevTagT<CDoTestUnitReadyTag, SDKDevLongT<sdktagno::kDoTestUnitReady, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 1)); }
  long GetLong(long index) override;
};

class CInfoButtonTag : public SDKDevTagT<CInfoButtonTag, SDKDevLongT<sdktagno::kInfoButton, false>> {
 public:
  bool IsAvailable() override { return Host().InfoLibraryLoaded(); }
};

// The caller's function that the driver calls while it waits; kept
// pointer-wide.
class CTwainYieldProcTag : public SDKDevTagT<CTwainYieldProcTag, SDKDevLongT<sdktagno::kTwainYieldProc, false>>,
                           public SDKAddressTagI {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 1)); }
  long GetLong(long) override { return static_cast<long>(static_cast<int32_t>(m_address)); }
  void SetLong(long, long value) override { m_address = static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
  void SetAddress(uintptr_t address) override { m_address = address; }
  long GetTwainInfo() override;
  // Calls the function when there is one; true when it asks the wait to stop.
  bool CallYieldProc();

 private:
  std::atomic<uintptr_t> m_address{0};
};
