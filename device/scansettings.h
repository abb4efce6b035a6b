// The blocks that tell the scanner how to scan before the first sheet of a
// batch: MODE SELECT with the units page, DEFINE SCAN MODE pages 0x32 and
// 0x36, and one SET WINDOW per scanned side, built from the tag values and the
// scan geometry; and the feed-mode-only page 0x32 sent outside a scan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/geometry.h"
#include "device/readmode.h"
#include "scsi/scancmds.h"

namespace vz {

class ScannerCommandPort;

struct ScanSettingsInputs {
  // When nothing is sent.
  bool driverLoaded = true;
  int32_t prescanStatus = 0;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  bool blankSkipDontSetScan = false;  // host switch

  // Feeding and batch (page 0x32).
  long scanAhead = 0;
  long scanAheadMaxPages = 1;
  bool duplex2 = false, blankSkipSheet = false, spreadSheet = false;
  int32_t manualFeed = 0;  // GetManualFeed
  bool detectPageSize = false;

  // Image enhancement (page 0x36).
  bool colourImage = false;
  int32_t samplesPerPixel = 1;
  int32_t bitsPerSample = 1;
  uint8_t capabilities = 0;  // byte 28 of the extended inquiry data
  long dropOut = 0, edgeEmphasisIntensity = 0, colorEmphasis = 0;

  // Window.
  long gamma = 0, brightnessAuto = 0, brightness = 128, contrast = 128;
  int32_t dither = 1;  // value of the Dither text
  int32_t bitsPerSampleOfScanner = 1;
  bool scanRawData = false;  // settings key ScanRawData
  long compression = 1;
  long colorSmoothing = 0;
  long scanningSpeed = 0;
  int32_t marginXLength = 0, marginYLength = 0;  // mm
};

// The blocks and what the driver keeps of them.
struct ScanSettingsBlocks {
  bool send = false;  // false: a prescan or the buffer owns the scanner
  ModeSelectCDB modeSelect;
  ModeSelectUnitsPage units;
  DefineScanModeCDB page32Cdb;
  DefineScanModeData page32;
  DefineScanMode36CDB page36Cdb;
  DefineScanMode36Data page36;
  SetWindowCDB windowCdb;
  SetWindowData front;
  SetWindowData back;
  bool sendBack = false;
  // Driver state that follows from the blocks.
  int32_t bitsPerSampleOfScanner = 0;  // 8 when the driver diffuses a grey scan
  long scanAheadWhenDefineScanMode = 0;
  bool duplexWhenDefineScanMode = false;
};

using SettingsLog = std::function<void(const std::string&)>;

// Fills the blocks (SendSettingToScanner without sending).
void BuildScanSettings(const ScanSettingsInputs& in, const ScanGeometry& geometry, ScanSettingsBlocks& out,
                       const SettingsLog& log = {});

// Sends the blocks in order; the first failing command ends it with its code.
int32_t SendScanSettings(ScannerCommandPort& port, ScanSettingsBlocks& blocks);

// Page 0x32 outside a scan: only the feed mode (SetScannerStage step 3).
void BuildStagePage(bool manualFeed, DefineScanModeData& page);

// SetScannerStage's command once its gates have passed: never fails towards
// the caller; an error is logged and dropped.
void SendScannerStage(ScannerCommandPort& port, bool manualFeed);

}  // namespace vz
