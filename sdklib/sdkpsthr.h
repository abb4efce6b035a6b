// Software thresholding stage: turns a grey window into black and white with
// the thresholder library when the application asks for it, either in place
// of the scanned window or as a second window after it.
#pragma once

#include <cstdint>
#include <memory>

#include "isis/thr.h"
#include "sdklib/sdkstage.h"

// The driver's thresholder object: loaded library, the handle block of the
// open thresholder and the type it was opened for. Owned by the driver; the
// stage receives its address through the queue and only uses it.
struct SDKThresholderC {
  void* hModule = nullptr;  // non-null while the library is loaded
  ThrHandle handle{0, 1, 31, 0, 0, nullptr, nullptr, nullptr, nullptr};
  ThrOpenFn pfnOpen = nullptr;
  ThrCloseFn pfnClose = nullptr;
  std::int32_t lOpenType = 0;  // 0: none open
  bool IsLoaded() const noexcept { return hModule != nullptr; }
};

class SDKThreshStageC : public SDKWindowHoldStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  std::size_t ClearAll() override;

 private:
  SDKMsgPtr Process(SDKMsgPtr m);
  void StartJob(SDKMsgDataC& data);
  void WriteData(SDKMsgDataC& data, bool first);
  void FinishWindow(SDKMsgPtr windowDone);
  void ResetWindow();

  sdk::SDKStageHoldC m_hold;
  bool m_bRequested = false;
  std::int32_t m_lRequestedType = 0;
  SDKThresholderC* m_pThresholder = nullptr;
  bool m_bSeparateWindow = false;
  std::int32_t m_lWindowValue = 9999;
  std::int32_t m_lOutPhotometric = 0;
  std::int32_t m_lWidth = 2544;
  std::int32_t m_lLength = 3300;
  std::int32_t m_lResolution = 300;
  std::int32_t m_lCompression = 6;
  std::int32_t m_lBrightness = 50;
  std::int32_t m_lContrast = 50;
  bool m_bFirstDataPending = false;
  bool m_bActive = false;
  bool m_bOutputTagsPending = false;
  std::unique_ptr<ThrJob> m_pJob;
};
