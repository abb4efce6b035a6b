// The two waits of the scan cycle for an operator: for paper (manual feed
// and automatic feed with its start delay) and for the panel program's
// Start button. Both poll every 100 ms and end when paper or Start is there,
// or with the empty-feeder code when the operator stops, the application
// cancels or stops, the host's yield procedure asks, the driver ends, or the
// wait's time-out passes. The device driver supplies the scanner, the panel
// link and its own state through PaperWaitHost.
#pragma once

#include <cstdint>
#include <optional>

namespace vz {

// Effective feed modes (GetManualFeed).
enum FeedMode : int32_t { kFeedStandard = 0, kFeedManual = 1, kFeedPanel = 2, kFeedAuto = 3 };
// Panel statuses (GetPanelStatus).
enum PanelStatus : int32_t { kPanelNone = 0, kPanelStart = 1, PANELSTATUS_STOP = 2, kPanelCountOnly = 3 };
// How a sheet placed after a pause starts a new batch (AutoNewFile).
enum AutoNewFileMode : int32_t { kNewFileNone = 0, kNewFileAuto = 1, kNewFilePanel = 2 };
// Driver states sent to the panel (SendDriverStatusToPanel).
enum DriverPanelStatus : int32_t { kDriverIdle = 0, kDriverScanning = 1, kDriverWaitingForPaper = 2 };

inline constexpr uint32_t kPaperPollMs = 100;

// The settings a wait reads once at its start.
struct PaperWaitSettings {
  int32_t manualFeed = kFeedStandard;  // GetManualFeed
  // ManualTimeout in seconds, read by the paper wait only: 0 looks once and
  // does not wait; any other value bounds the wait (the tag's largest value
  // is about 68 years).
  long manualTimeout = 0;
  long autoStartDelay = 0;  // seconds
  long autoNewFile = kNewFileNone;
  long raiseError = 0;       // RaiseError
  bool startAllowed = true;  // the panel may offer its Start button
};

class PaperWaitHost {
 public:
  virtual ~PaperWaitHost() = default;
  virtual void LogText(const char* text) = 0;
  virtual uint32_t Now() = 0;  // tick count, ms
  virtual void Sleep(uint32_t ms) = 0;

  // What ends a wait without paper.
  virtual bool ScanCancel() = 0;
  virtual bool ScanStop() = 0;
  virtual bool PanelStop() = 0;
  virtual bool EndDriver() = 0;
  virtual void SetPanelStop() = 0;
  virtual void ClearPanelStop() = 0;
  virtual bool CallTwainYieldProc() = 0;

  // The panel program through the panel link library. An export that is not
  // bound answers nothing.
  virtual bool IsPanelDialogShown() = 0;
  virtual int32_t GetPanelStatus() = 0;
  virtual std::optional<bool> GetCountOnlyStatus() = 0;
  virtual std::optional<bool> GetSeparatorStatus() = 0;
  virtual void SetPanelStatusInfo(int32_t status) = 0;
  // GetPanelStatusInfo, SetPanelStatusInfo and GetCountOnlyStatus all bound.
  virtual bool PanelLinkComplete() = 0;
  virtual int32_t ShowManualFeedPanel(bool show) = 0;
  virtual void SendDriverStatusToPanel(int32_t status, int32_t option) = 0;

  // The scanner. Each throws SDKErrorC with the code of a failure.
  virtual void ExecObjectPositionCommand() = 0;
  virtual bool CheckPaper() = 0;
  virtual void ExecAbortCommand(bool sendStatus) = 0;

  // Driver state the waits change.
  virtual void ClearScanCommandExecuted() = 0;
  virtual void SetFront2() = 0;
  virtual void SetNoPageTime(uint32_t tick) = 0;
  virtual int32_t DetectJobSepAtBatchStart() = 0;
  virtual void SetDetectJobSepAtBatchStart(int32_t value) = 0;
  virtual void ClearRaiseError() = 0;
  virtual void HandleBatchSep() = 0;

  // Sets the scanner up for the new sheet, in this order.
  virtual void GetSettingFromPanel(int32_t kind) = 0;
  virtual void FixScannerBits() = 0;  // BitsPerSampleOfScanner from the filter word
  virtual void PreparePageGeometry(bool panelStart) = 0;
  virtual void InitializeDuplexScan() = 0;
  virtual void InitializeBlankSkip() = 0;
  virtual void SendSettingToScanner() = 0;
};

class PaperWait {
 public:
  PaperWait(PaperWaitHost& host, const PaperWaitSettings& settings) : m_host(host), m_set(settings) {}

  // Returns when paper is there (or Start was pressed) and the scanner is
  // set up; throws PIX_ERR_NOPAGE when the wait ends without paper, and the
  // code of any other scanner failure.
  void WaitForPaperFeed(int32_t panelSettingKind, bool clearPanelStop);
  // Returns the panel status that ended the wait (Start) after the scanner
  // is set up; throws PIX_ERR_NOPAGE otherwise.
  int32_t WaitForUserOperation(bool handleSeparation, bool clearPanelStop);

 private:
  // True once the wait has run longer than ManualTimeout.
  bool TimedOut(uint32_t started);
  // The wait ends because something outside asked it to.
  bool StopAsked();
  [[noreturn]] void FailNoPage(const char* where, const char* why, bool clearPanelStop, bool rest);
  // A sheet placed after a pause may start a new batch.
  void SeparationCheck(bool allowAuto);

  PaperWaitHost& m_host;
  PaperWaitSettings m_set;
};

}  // namespace vz

namespace vz {

// What a wait's set-up step decides about the page geometry of the new sheet.
struct SheetGeometryInputs {
  bool detectPageSize = false;  // DetectPageSize is 1
  bool blankSkip = false;       // BlankSkip is not 0
  bool twainPreview = false, duplex2 = false, patchcodeOn = false;
  // The widest window the page-size detection may see: the maximum width for
  // a paper wait, the automatic width with its margin for the panel's Start.
  int32_t detectWidth = 0;
  int32_t bitsPerSampleOfScanner = 1;
  int32_t samplesPerPixel = 1;
  bool colourSmoothing100 = false;  // colour at 100 dpi with ColorSmoothing 1
  int32_t frontParts = 1, backParts = 1;
  uint32_t bytesPerTransferWidth = 0, bytesPerTransferWidthSmoothing = 0;
  int32_t limitedImageWidth = 0;  // LimitImageWidth of ImageWidth
  int32_t imageLength = 0;
};
struct SheetGeometry {
  bool detectPageSizeRead = false;
  int32_t originalWidthForDetectPageSize = 0;  // only with the detection
  uint32_t originalBytesPerTransferWidth = 0, originalBytesPerTransferWidthSmoothing = 0;
  // The window of the batch; only without the detection.
  std::optional<int32_t> windowWidth, windowLength;
};
SheetGeometry ComputeSheetGeometry(const SheetGeometryInputs& in);

}  // namespace vz
