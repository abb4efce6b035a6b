// The scanner commands the panel sends, the window it sets, the scanner's
// record and the model table. Portable: the command blocks and data are
// plain bytes, carried by the bridge or the driver's service window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::panel {

enum class DataDir : uint8_t { None, In, Out };

struct PanelCommand {
  std::array<uint8_t, 10> cdb{};
  uint8_t cdbLength = 6;
  DataDir dir = DataDir::None;
  uint32_t length = 0;  // data bytes
};

PanelCommand TestUnitReady();
PanelCommand ObjectPosition(uint8_t function);  // 0 unload, 1 load a sheet
PanelCommand Scan(bool twoSides);               // data: window ids 0 (and 1)
PanelCommand ReadImage(uint32_t length);
PanelCommand ReadPaperStatus();
PanelCommand ReadServiceData();
PanelCommand ModeSelect();  // data: ModeSelectData
std::array<uint8_t, 12> ModeSelectData(uint8_t unitCode, uint16_t unitsPerInch);
PanelCommand DefineScanMode();  // data: 20 bytes
PanelCommand GetScanMode(uint8_t page);
PanelCommand SetWindow();  // data: 52 bytes
PanelCommand GetWindow(uint8_t id);
PanelCommand SleepCommand(uint8_t flag);
PanelCommand Inquiry();
PanelCommand InquiryVendorPage();

inline constexpr uint8_t kPageFeed = 0x32;
inline constexpr uint8_t kPageImage = 0x36;
inline constexpr uint8_t kManualFeedBit = 0x80;  // MF, byte 10 of page 0x32
inline constexpr size_t kScanModeBytes = 20;
inline constexpr size_t kWindowBytes = 52;
using ScanModePage = std::array<uint8_t, kScanModeBytes>;
using WindowBlock = std::array<uint8_t, kWindowBytes>;

// A stored page sent back: header zero, page code and length set, and for
// page 0x32 the manual-feed bit as asked.
ScanModePage ResendScanMode(const ScanModePage& stored, uint8_t page, bool manualFeed);
// Page 0x32 with byte 10 (AUTO_SIZE, BATCH, MF bits) given, else zero.
ScanModePage FeedPage(uint8_t byte10);
// Page 0x36 with its first parameter (edge emphasis).
ScanModePage ImagePage(uint8_t edgeEmphasis, uint8_t dropOut, uint8_t emphasisColour);

// A window to set; positions are pixels at the X resolution.
struct WindowSpec {
  uint8_t id = 0;
  uint16_t xres = 300, yres = 300;
  uint16_t unit = 1200;
  int32_t left = 0, top = 0, width = 0, length = 0;
  int32_t pageWidth = 0;  // for centring on the paper path
  uint8_t brightness = 128, threshold = 128, contrast = 4;
  uint8_t composition = 0, bits = 1;
  uint16_t halftone = 0;
  uint8_t rifPad = 0, compression = 0, compressionArg = 0;
  bool vendorFlag = false;
};
inline constexpr int32_t kPaperPathUnits = 12096;
WindowBlock SetWindowFromSettings(const WindowSpec& window);
// The count scan's small line-art window 0.
WindowSpec CountScanWindow();
// A window read with GET WINDOW, made ready to be sent back.
WindowBlock StoredWindow(const WindowBlock& read);

// With ClearReadBuffer on, a read of 256 bytes or more is marked with 'j'
// at 256, 768, ... below length - 256, so stale data cannot pass for new.
void MarkReadBuffer(uint8_t* data, uint32_t length);

// The first number of the service data: the back-side line offset.
// The back-side line offset of the service data (micrometres), fitted to
// what a scanner can have: at most kMaxBackOffset.
uint32_t BackOffsetFromServiceData(const uint8_t* data);
inline constexpr int32_t kDefaultBackOffset = 6500;
inline constexpr uint32_t kMaxBackOffset = 100000;

struct ModelRow {
  const char* vendor;
  const char* product;
  const char* fullName;
  int32_t modelIndex;
  int32_t folio;
};
// The first row whose full name begins the device name.
const ModelRow* FindModelByDeviceName(std::string_view deviceName);
// The first row whose vendor and product begin the inquired texts.
const ModelRow* FindModelByInquiry(std::string_view vendor, std::string_view product);
bool IsNewModelName(std::string_view deviceName);
// The names given to the bridge; null from index 9.
const char* BridgeModelName(int index);
// An INQUIRY text without its trailing characters below '!'.
std::string InquiryText(const uint8_t* bytes, size_t n);

// The panel's record of its scanner.
struct ScannerInfo {
  uint8_t haId = 0, target = 0, lun = 0;
  uint32_t kind = 0;         // 17 ASPI, 33/34 Still Image
  std::string deviceName;    // at most 31 characters
  std::string internalName;  // at most 127 characters
  int32_t modelIndex = 0;
  int32_t noPadding = 0;
  int32_t newModel = 0;
  int32_t backOffset = kDefaultBackOffset;
  int32_t colour = 0;
  uint32_t maxTransfer = 0x10000;
  int32_t folio = 0;
};
inline constexpr uint32_t kMaxTransferLimit = 0x10000;

// The tray tip: "Marquell - SCSI 1-5", "... - STI - name", ...
std::string TrayTip(const std::string& appName, bool simulation, const ScannerInfo* current,
                    const std::string& noScanners);

}  // namespace vz::panel
