// The commands that move paper and start scans: SCAN with its window list,
// OBJECT POSITION (load, and unload as the abort form), STOP BATCH, CLIP
// WINDOW and the image-size READ; with the prescan through the panel program
// and the width detection at page start. The device driver supplies the
// command operations and its panel and reading steps through ScanCommandHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "device/readmode.h"
#include "device/transfersizes.h"
#include "scsi/readsend.h"
#include "scsi/sdkcmd.h"

namespace vz {

class ScanCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 6;
  CmdByte OperationCode{*this, "OperationCode", 0x1B};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_441{*this, "reserved_441", 2};
  CmdByte TransferLength{*this, "TransferLength", 1};
  CmdByte Control{*this, "Control", 0};
  ScanCDB() { InitializeBlock("ScanCDB"); }
};

// The window list sent with SCAN: front window, then back window.
class ScanData : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 2;
  CmdByte MainWindowID{*this, "MainWindowID", 0};
  CmdByte SubWindowID{*this, "SubWindowID", 1};
  ScanData() { InitializeBlock("ScanData"); }
};

// OBJECT POSITION position functions.
enum PositionFunction : std::uint8_t { kPositionUnload = 0, kPositionLoad = 1 };

// OBJECT POSITION; the load and the abort form differ in the position
// function and the reserved run's name only.
class ObjectPositionLayout : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 10;
  CmdByte OperationCode{*this, "OperationCode", 0x31};
  CmdBitfield bitfield{*this};
  CmdBits PositionFunction{*this, "PositionFunction", 0x07, kPositionLoad};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdTriple Count{*this, "Count", 0};
  CmdReserved reserved;
  CmdByte Control{*this, "Control", 0};

 protected:
  ObjectPositionLayout(const char* blockName, const char* reservedName) : reserved{*this, reservedName, 4} {
    InitializeBlock(blockName);
  }
};
class ObjectPositionCDB : public ObjectPositionLayout {
 public:
  ObjectPositionCDB() : ObjectPositionLayout("ObjectPositionCDB", "reserved_547") {}
};
class AbortCDB : public ObjectPositionLayout {
 public:
  AbortCDB() : ObjectPositionLayout("AbortCDB", "reserved_611") {}
};

class StopBatchCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 6;
  CmdByte OperationCode{*this, "OperationCode", 0xD8};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_634{*this, "reserved_634", 4};
  StopBatchCDB() { InitializeBlock("StopBatchCDB"); }
};

class ClipWindowCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 10;
  CmdByte OperationCode{*this, "OperationCode", 0xE4};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_368{*this, "reserved_368", 4};
  CmdTriple TransferLength{*this, "TransferLength", 0};
  CmdByte Control{*this, "Control", 0};
  ClipWindowCDB() { InitializeBlock("ClipWindowCDB"); }
};

inline constexpr std::uint32_t kImageSizeBytes = 16;

// The sheet's left edge and width in 1/1200 inch from the image-size data,
// converted to pixels at a resolution.
struct DetectedWidth {
  int32_t x = 0;
  int32_t width = 0;
};
DetectedWidth ImageSizeToPixels(const std::uint8_t (&data)[kImageSizeBytes], int32_t xResolution);

// Prescan answers of the panel program.
enum PrescanResult : int32_t {
  PRESCAN_OK = 1,
  PRESCAN_CANCEL = 2,
  PRESCAN_PANELNOTFOUND = 3,
  PRESCAN_NOTCHECKED = 4,
};

// The driver state the scan commands read and set.
struct ScanCommandState {
  int32_t prescanStatus = 0;   // m_PrescanStatus
  int32_t batchSepStatus = 0;  // m_nBatchSepStatus
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  bool duplexWhenDefineScanMode = false, blankSkipSheet = false, spreadSheet = false;
  bool twainPreview = false, inPrescan = false;
  bool scanCommandExecuted = false;
  uint32_t noPageTime = 0;           // m_dwNoPageTime
  bool driverStarted = true;         // the framework's m_bDriverStarted
  bool driverLoaded = true;          // m_bDriverLoaded
  bool releaseUnitDisabled = false;  // host switch
  bool endDriver = false;            // m_bEndDriver
  bool simulatedStop = false;        // consumed by the next-page test
};

// What the scan commands need of the device driver. Every operation throws
// SDKErrorC with the code of a failure, as the driver's own do.
class ScanCommandHost {
 public:
  virtual ~ScanCommandHost() = default;
  virtual void ExecCommand(SDKCmdC& cdb) = 0;
  virtual void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) = 0;
  virtual void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t length) = 0;
  virtual bool IsSimulated() const = 0;
  virtual void LogText(const char* text) = 0;
  virtual uint32_t Now() = 0;  // tick count for the no-paper time

  // Scan cycle pieces.
  virtual int32_t ManualFeed() = 0;  // GetManualFeed
  virtual long ScanAhead() = 0;
  virtual long DetectPageSize() = 0;
  // BitsPerSampleOfScanner from the filter word, then the settings blocks.
  virtual void FixScannerBits() = 0;
  virtual void SendSettingToScanner() = 0;
  virtual void SendDriverStatusToPanel(int32_t status, int32_t option) = 0;
  // The operator's paper wait: manual feed 3 waits for the feed, the others
  // for the panel's Start.
  virtual void WaitForPaper(int32_t manualFeed, bool clearPanelStop) = 0;

  // Prescan through the panel program: whether the panel link offers it, and
  // the dialog itself (called with inPrescan set), answering a PrescanResult.
  virtual bool PrescanAvailable() = 0;
  virtual int32_t PrescanDialog(int32_t kind) = 0;
  virtual void SendSettingsToPanel(int32_t options, uint32_t mask) = 0;
  virtual void GetSettingFromPanel(int32_t how) = 0;
  // Records the widths the page-size detection works on after an accepted
  // prescan, and the prescan's window the sheet is scanned with
  // (ComputePrescanWidths).
  virtual void KeepPrescanWidths() = 0;

  // Width detection at page start: reads the detection lines into the
  // width-detection buffer, and finds the sheet in them (front split out,
  // page filters run); nothing when the detection fails.
  virtual void ReadDetectionLines(uint64_t bytes) = 0;
  virtual std::optional<DetectedWidth> DetectWidthInLines(uint32_t firstLine, uint32_t lines) = 0;
};

class ScanGeometry;

// Width-detection read: lines read for the detection (15 mm plus the top
// margin) and their bytes.
struct DetectionRead {
  uint32_t lines = 0;
  uint64_t bytes = 0;
  uint32_t marginLines = 0;  // top lines the detection skips
};
DetectionRead DetectionReadSize(int32_t yResolution, int32_t xResolution, long scanningSpeed, int32_t marginYLength,
                                uint32_t bytesPerLine);

struct LimitedWidth {
  DetectedWidth detected;  // kept for the whole-page reading
  DetectedWidth scan;      // with the margin, within the scan
};

// What ExecReadImageSize reads of the driver.
struct ImageSizeRequest {
  uint8_t capabilities = 0;  // byte 28 of the extended inquiry data
  int32_t xResolution = 200, yResolution = 200;
  long scanningSpeed = 0;
  int32_t marginXLength = 0, marginYLength = 0;  // mm
  long marginTag = 0;                            // Margin
  int32_t xPosition = 0;                         // XPosition
  uint32_t originalBytesPerTransferWidth = 0;
  int32_t originalWidthForDetectPageSize = 0;
};

// The limits applied to a detected width (ExecReadImageSize step 4).
LimitedWidth LimitDetectedWidth(DetectedWidth found, const ImageSizeRequest& request, const ScanGeometry& geometry);

// The widths the page-size detection works on after an accepted prescan.
struct PrescanWidthInputs {
  bool detectPageSize = false;
  int32_t maximumWidth = 0;  // GetMaximumWidth
  int32_t bitsPerSampleOfScanner = 1;
  long gamma = 0;
  bool ditherChoiceIndex3 = false;
  int32_t samplesPerPixel = 1;
  bool colorSmoothing = false;
  uint32_t bytesPerTransferWidth = 0, bytesPerTransferWidthSmoothing = 0;
  int32_t limitedImageWidth = 0;  // LimitImageWidth of ImageWidth
};
struct PrescanWidths {
  int32_t originalWidthForDetectPageSize = 0;
  uint32_t originalBytesPerTransferWidth = 0, originalBytesPerTransferWidthSmoothing = 0;
  // The window the panel's prescan left in the scanner, which the sheet is
  // scanned with after CLIP WINDOW.
  WindowSent window;
};
PrescanWidths ComputePrescanWidths(const PrescanWidthInputs& in);

class ScanCommands {
 public:
  ScanCommands(ScanCommandHost& host, ScanCommandState& state) : m_host(host), m_state(state) {}

  void ExecScanCommand(bool waitOnNoPaper, bool prescanFirst, bool clearPanelStop);
  void ExecPrescan();
  void ExecObjectPositionCommand();
  void ExecAbortCommand(bool sendStatus);
  void ExecStopBatchCommand(bool sendStatus);
  void ExecClipWindow();
  // READ of the image-size data: the sheet's left edge and width in pixels.
  DetectedWidth ReadImageSize(int32_t xResolution);
  // The detected left edge and width of the current sheet (ExecReadImageSize).
  LimitedWidth ExecReadImageSize(const ImageSizeRequest& request, const ScanGeometry& geometry);

 private:
  void SendScan();
  // Leaves a paper-feeding step with an error: the panel hears the driver is
  // idle and the sheet is unloaded first, unless that has been done already.
  [[noreturn]] void Leave(const char* where, int32_t code);

  bool m_sheetUnloaded = false;

  ScanCommandHost& m_host;
  ScanCommandState& m_state;
};

}  // namespace vz
