// The scanner's scan set-up blocks: MODE SELECT with the measurement-units
// page, DEFINE SCAN MODE with its pages 0x32 (feeding, batch) and 0x36 (image
// enhancement), and SET WINDOW with one window descriptor. Each block is built
// as a local by the function that sends it, filled through its fields and
// sent once through ExecWrite.
#pragma once

#include <cstdint>

#include "scsi/sdkcmd.h"

namespace vz {

// Positions and lengths are sent in 1/1200 inch.
inline constexpr std::uint16_t kMeasurementUnitDivisor = 1200;

class ModeSelectCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 6;
  CmdByte OperationCode{*this, "OperationCode", 0x15};
  CmdBitfield bitfield{*this};
  CmdBits PF{*this, "PF", 0x10, 1};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_modeselect1{*this, "reserved_modeselect1", 2};
  CmdByte AllocationLength{*this, "AllocationLength", 12};
  CmdReserved reserved_modeselect2{*this, "reserved_modeselect2", 1};
  ModeSelectCDB() { InitializeBlock("ModeSelectCDB"); }
};

// Mode parameter header without block descriptors, then page 3.
class ModeSelectUnitsPage : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 12;
  CmdReserved reserved_modeselect1{*this, "reserved_modeselect1", 4};
  CmdBitfield bitfield{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 3};
  CmdBits PS{*this, "PS", 0x80};
  CmdByte ParameterLength{*this, "ParameterLength", 6};
  CmdByte BasicMeasurementUnit{*this, "BasicMeasurementUnit", 0};
  CmdReserved reserved_modeselect2{*this, "reserved_modeselect2", 1};
  CmdWord MeasurementUnitDivisor{*this, "MeasurementUnitDivisor", kMeasurementUnitDivisor};
  CmdReserved reserved_modeselect3{*this, "reserved_modeselect3", 2};
  ModeSelectUnitsPage() { InitializeBlock("ModeSelectUnitsPage"); }
};

// DEFINE SCAN MODE command; the same layout serves page 0x32 and page 0x36
// under their own block names.
class DefineScanModeCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 6;
  CmdByte OperationCode{*this, "OperationCode", 0xD6};
  CmdBitfield bitfield{*this};
  CmdBits RF{*this, "RF", 0x10, 1};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_definescanmode1{*this, "reserved_definescanmode1", 2};
  CmdByte ParameterListLength{*this, "ParameterListLength", 20};
  CmdReserved reserved_definescanmode2{*this, "reserved_definescanmode2", 1};
  DefineScanModeCDB() : DefineScanModeCDB("DefineScanModeCDB") {}

 protected:
  explicit DefineScanModeCDB(const char* blockName) { InitializeBlock(blockName); }
};

class DefineScanMode36CDB : public DefineScanModeCDB {
 public:
  DefineScanMode36CDB() : DefineScanModeCDB("DefineScanMode36CDB") {}
};

// Page 0x32: feeding and batch mode.
class DefineScanModeData : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 20;
  CmdReserved reserved_definescanmode1{*this, "reserved_definescanmode1", 3};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength", 0};
  CmdBitfield bitfield1{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x32};
  CmdByte PageLength{*this, "PageLength", 14};
  CmdByte ScanSide{*this, "ScanSide", 0};
  CmdByte BothScanMode{*this, "BothScanMode", 0};
  CmdReserved reserved_definescanmode2{*this, "reserved_definescanmode2", 2};
  CmdBitfield bitfield2{*this};
  CmdBits AUTO_SIZE{*this, "AUTO_SIZE", 0x20};
  CmdBits BATCH{*this, "BATCH", 0x40};
  CmdBits MF{*this, "MF", 0x80};
  CmdBitfield bitfield3{*this};
  CmdBits DiscardScannerControlSheet{*this, "DiscardScannerControlSheet", 0x02};
  CmdBits StopScannerControlSheet{*this, "StopScannerControlSheet", 0x04};
  CmdBits DetectScannerControlSheet{*this, "DetectScannerControlSheet", 0x08};
  CmdBits DiscardJobSeparationSheet{*this, "DiscardJobSeparationSheet", 0x20};
  CmdBits StopJobSeparationSheet{*this, "StopJobSeparationSheet", 0x40};
  CmdBits DetectJobSeparationSheet{*this, "DetectJobSeparationSheet", 0x80};
  CmdWord MaximumNumberOfDocumentsInBatchMode{*this, "MaximumNumberOfDocumentsInBatchMode", 0};
  CmdBitfield bitfield4{*this};
  CmdBits AutoStart{*this, "AutoStart", 0x02};
  CmdBits Margin{*this, "Margin", 0x04};
  CmdBits DoubleFeedDetection{*this, "DoubleFeedDetection", 0x10};
  CmdBits Deskew{*this, "Deskew", 0x40};
  CmdByte AmountOfMargin{*this, "AmountOfMargin", 0};
  CmdReserved reserved_definescanmode3{*this, "reserved_definescanmode3", 4};
  DefineScanModeData() { InitializeBlock("DefineScanModeData"); }
};

// Page 0x36: image enhancement done by the scanner.
class DefineScanMode36Data : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 20;
  CmdReserved reserved_definescanmode1{*this, "reserved_definescanmode1", 3};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength", 0};
  CmdBitfield bitfield{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x36};
  CmdByte PageLength{*this, "PageLength", 14};
  CmdReserved reserved_definescanmode2{*this, "reserved_definescanmode2", 1};
  CmdByte EdgeEmphasis{*this, "EdgeEmphasis", 0};
  CmdReserved reserved_definescanmode3{*this, "reserved_definescanmode3", 3};
  CmdByte DropOutColor{*this, "DropOutColor", 0};
  CmdByte EmphasisColor{*this, "EmphasisColor", 0};
  CmdReserved reserved_definescanmode4{*this, "reserved_definescanmode4", 7};
  DefineScanMode36Data() { InitializeBlock("DefineScanMode36Data"); }
};

class SetWindowCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 10;
  CmdByte OperationCode{*this, "OperationCode", 0x24};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_256{*this, "reserved_256", 4};
  CmdTriple TransferLength{*this, "TransferLength", 52};
  CmdByte Control{*this, "Control", 0};
  SetWindowCDB() { InitializeBlock("SetWindowCDB"); }
};

// Window parameter header and one window descriptor; identifier 0 is the
// front side, 1 the back side.
class SetWindowData : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 52;
  CmdReserved reserved_setwindow1{*this, "reserved_setwindow1", 6};
  CmdWord WindowDescripterLength{*this, "WindowDescripterLength", 44};
  CmdByte WindowIdentifier{*this, "WindowIdentifier", 0};
  CmdBitfield bitfield1{*this};
  CmdBits Auto{*this, "Auto", 0x01};
  CmdWord XAxisResolution{*this, "XAxisResolution", 200};
  CmdWord YAxisResolution{*this, "YAxisResolution", 200};
  CmdDword XAxisUpperLeft{*this, "XAxisUpperLeft", 0};
  CmdDword YAxisUpperLeft{*this, "YAxisUpperLeft", 0};
  CmdDword WindowWidth{*this, "WindowWidth", 12096};
  CmdDword WindowLength{*this, "WindowLength", 17196};
  CmdByte Brightness{*this, "Brightness", 128};
  CmdByte Threshold{*this, "Threshold", 128};
  CmdByte Contrast{*this, "Contrast", 128};
  CmdByte ImageComposition{*this, "ImageComposition", 0};
  CmdByte BitsPerPixel{*this, "BitsPerPixel", 1};
  CmdWord HalftonePattern{*this, "HalftonePattern", 0};
  CmdBitfield bitfield2{*this};
  CmdBits PaddingType{*this, "PaddingType", 0x07};
  CmdBits RIF{*this, "RIF", 0x80};
  CmdWord BitOrdering{*this, "BitOrdering", 0};
  CmdByte CompressionType{*this, "CompressionType", 0};
  CmdByte CompressionArgument{*this, "CompressionArgument", 0};
  CmdReserved reserved_setwindow2{*this, "reserved_setwindow2", 8};
  CmdBitfield bitfield3{*this};
  CmdBits GRC{*this, "GRC", 0x08};
  CmdBits Fill{*this, "Fill", 0x40};
  CmdReserved reserved_setwindow3{*this, "reserved_setwindow3", 1};
  SetWindowData() { InitializeBlock("SetWindowData"); }
};

// Window codes for the values the device driver computes.
enum class ImageCompositionCode : std::uint8_t {
  kBlackWhite = 0,
  kHalftone = 1,
  kGrey = 2,
  kColor = 5,
};

// SET WINDOW compression code for a TIFF compression value; other values
// keep the block's default (none).
std::uint8_t WindowCompressionType(long tiffCompression);
// Brightness 1-255 as the halftone level 1-7 sent with halftone.
std::uint8_t HalftoneLevel(int brightness);
// A window byte (brightness, threshold, contrast): clamped to 0-255 instead of
// being cut to its low byte.
std::uint8_t ClampWindowByte(long value);

}  // namespace vz
