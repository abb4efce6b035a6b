// The adjustment tool's own command and data blocks for identifying the
// scanner and setting up a scan. They live apart from the driver's blocks of
// the same names (scsi/), which lay some of these commands out differently.
#pragma once

#include "scsi/sdkcmd.h"

namespace vz::svc {

// Members are constructed in declaration order, so the order of the fields is the order of the
// bytes: moving a line moves its bytes, here and in the blocks below. The constructor body runs
// after all fields exist and then names the block. Here that gives SCSI TEST UNIT READY, opcode
// 0x00 and five reserved bytes, which transfers no data.
class TestUnitReadyCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x00};
  CmdReserved reserved_454{*this, "reserved_454", 5};
  TestUnitReadyCDB() { InitializeBlock("TestUnitReadyCDB"); }
};

// SCSI INQUIRY in its six-byte form. With EVPD clear it asks for the standard data and PageCode
// has to stay 0; with EVPD set, PageCode selects a vital product data page.
class InquiryCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x12};
  CmdBitfield bitfield{*this};
  CmdBits EVPD{*this, "EVPD", 0x01};
  CmdByte PageCode{*this, "PageCode", 0};
  CmdReserved reserved_401{*this, "reserved_401", 1};
  // 36 is the exact size of InquiryData below: 4 + 1 + 2 + 1 + 8 + 16 + 4 bytes.
  CmdByte AllocationLength{*this, "AllocationLength", 36};
  CmdReserved reserved_403{*this, "reserved_403", 1};
  InquiryCDB() { InitializeBlock("InquiryCDB"); }
};

class InquiryData : public SDKCmdC {
 public:
  CmdReserved reserved_407{*this, "reserved_407", 4};
  // Counts only the bytes after itself: 36 in all less the first 5 is 31.
  CmdByte AllocationLength{*this, "AllocationLength", 31};
  CmdReserved reserved_409{*this, "reserved_409", 2};
  CmdBitfield bitfield{*this};
  // The mask places the value in its byte and the value is written unshifted, so 1 under mask 0x10
  // makes 0x10.
  CmdBits Sync{*this, "Sync", 0x10, 1};
  CmdReserved Vendor{*this, "Vendor", 8};
  CmdReserved Product{*this, "Product", 16};
  CmdReserved Revision{*this, "Revision", 4};
  InquiryData() { InitializeBlock("InquiryData"); }
};

// Page reply of 30 bytes, laid out differently from InquiryData after the fifth byte. Resolutions
// are two-byte words, while the window extents need four bytes.
class ExInquiryData : public SDKCmdC {
 public:
  CmdByte DeviceType{*this, "DeviceType", 0};
  CmdReserved reserved_506{*this, "reserved_506", 3};
  // 25 bytes follow this one: two words (4), the step byte (1), five words (10), two double words
  // (8) and the last two bytes (2).
  CmdByte PageLength{*this, "PageLength", 25};
  CmdWord BasicXRes{*this, "BasicXRes"};
  CmdWord BasicYRes{*this, "BasicYRes"};
  CmdBitfield bitfield{*this};
  CmdBits StepX{*this, "StepX", 0xF0, 100};
  CmdBits StepY{*this, "StepY", 0x0F, 100};
  CmdWord MaxXRes{*this, "MaxXRes"};
  CmdWord MaxYRes{*this, "MaxYRes"};
  CmdWord MinXRes{*this, "MinXRes"};
  CmdWord MinYRes{*this, "MinYRes"};
  CmdWord StandardRes{*this, "StandardRes"};
  CmdDword WindowWidth{*this, "WindowWidth"};
  CmdDword WindowLength{*this, "WindowLength"};
  CmdByte Function{*this, "Function"};
  CmdReserved reserved_522{*this, "reserved_522", 1};
  ExInquiryData() { InitializeBlock("ExInquiryData"); }
};

// SCSI MODE SELECT in six bytes, sent ahead of the parameter data. PF set to 1 says that the data
// is in the standard's page format.
class ModeSelectCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x15};
  CmdBitfield bitfield{*this};
  CmdBits PF{*this, "PF", 0x10, 1};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_542{*this, "reserved_542", 2};
  // Must equal the size of the data sent after the command; 12 fits ModeSelectUnitsPage, a 4-byte
  // header and an 8-byte page.
  CmdByte AllocationLength{*this, "AllocationLength", 12};
  CmdReserved reserved_544{*this, "reserved_544", 1};
  ModeSelectCDB() { InitializeBlock("ModeSelectCDB"); }
};

class ModeSelectUnitsPage : public SDKCmdC {
 public:
  CmdReserved reserved_548{*this, "reserved_548", 4};
  CmdBitfield bitfield{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 3};
  CmdBits PS{*this, "PS", 0x80};
  // Covers the page after its own two leading bytes: 1 + 1 + 2 + 1 + 1 = 6.
  CmdByte ParameterLength{*this, "ParameterLength", 6};
  CmdByte BasicMeasurementUnit{*this, "BasicMeasurementUnit", 0};
  CmdReserved reserved_555{*this, "reserved_555", 1};
  // Unit 0 is the inch in SCSI's measurement units page, so a divisor of 1200 makes one unit
  // 1/1200 inch. Window positions and extents are counted in these units, apart from the
  // resolution.
  CmdWord MeasurementUnitDivisor{*this, "MeasurementUnitDivisor", 1200};
  CmdReserved reserved_557{*this, "reserved_557", 1};
  CmdReserved reserved_558{*this, "reserved_558", 1};
  ModeSelectUnitsPage() { InitializeBlock("ModeSelectUnitsPage"); }
};

// Opcode from SCSI's vendor-specific range that reads a scan mode page. The page is chosen in the
// command itself, here 0x32, the one ScanModeData describes.
class GetScanModeCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0xD5};
  CmdBitfield bitfield1{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdBitfield bitfield2{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x32};
  CmdReserved reserved_655{*this, "reserved_655", 1};
  // Room for the whole ScanModeData block: a 4-byte header, the 2 bytes of page code and length,
  // and 14 bytes of page.
  CmdByte AllocLength{*this, "AllocLength", 20};
  CmdReserved reserved_657{*this, "reserved_657", 1};
  GetScanModeCDB() { InitializeBlock("GetScanModeCDB"); }
};

// Sending counterpart of GetScanModeCDB. It has no page code, because the data block carries its
// own; the length of 20 fits DefineScanModeData and equally both filter pages below.
class DefineScanModeCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0xD6};
  CmdBitfield bitfield{*this};
  CmdBits PF{*this, "PF", 0x10, 1};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_666{*this, "reserved_666", 1};
  CmdReserved reserved_667{*this, "reserved_667", 1};
  CmdByte ParameterListLength{*this, "ParameterListLength", 20};
  CmdReserved reserved_669{*this, "reserved_669", 1};
  DefineScanModeCDB() { InitializeBlock("DefineScanModeCDB"); }
};

// Scan mode page 0x32 as read back (with the manual-feed bit).
class ScanModeData : public SDKCmdC {
 public:
  CmdReserved reserved_673{*this, "reserved_673", 1};
  CmdReserved reserved_674{*this, "reserved_674", 1};
  CmdReserved reserved_675{*this, "reserved_675", 1};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength"};
  CmdBitfield bitfield4{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x32};
  // Counts from ScanSide to the end of the block, 20 - 6 = 14. A field added or widened there
  // changes this number and the length in the command.
  CmdByte PageLength{*this, "PageLength", 14};
  CmdByte ScanSide{*this, "ScanSide", 0};
  CmdReserved reserved_680{*this, "reserved_680", 1};
  CmdReserved reserved_681{*this, "reserved_681", 1};
  CmdReserved reserved_682{*this, "reserved_682", 1};
  // One byte shared by the flags below, each with its own mask; AutoSize and Batch together make
  // 0x60.
  CmdBitfield bitfield10{*this};
  CmdBits AutoSize{*this, "AutoSize", 0x20};
  CmdBits Batch{*this, "Batch", 0x40};
  CmdBits MF{*this, "MF", 0x80};
  CmdReserved reserved_687{*this, "reserved_687", 1};
  CmdWord NumberOfPage{*this, "NumberOfPage"};
  CmdReserved reserved_689{*this, "reserved_689", 1};
  CmdByte AmountOfMargin{*this, "AmountOfMargin"};
  CmdReserved reserved_694{*this, "reserved_694", 1};
  CmdReserved reserved_695{*this, "reserved_695", 1};
  CmdReserved reserved_696{*this, "reserved_696", 1};
  CmdReserved reserved_697{*this, "reserved_697", 1};
  ScanModeData() { InitializeBlock("ScanModeData"); }
};

// Scan mode page 0x32 as sent by the scan set-ups: ScanSide 0 with automatic
// size for the registration scan, ScanSide 2 for the duplex test scan.
class DefineScanModeData : public SDKCmdC {
 public:
  CmdReserved reserved_736{*this, "reserved_736", 1};
  CmdReserved reserved_737{*this, "reserved_737", 1};
  CmdReserved reserved_738{*this, "reserved_738", 1};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength"};
  CmdBitfield bitfield4{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x32};
  CmdByte PageLength{*this, "PageLength", 14};
  // Left without a value here because it depends on the form. Its place in the block still comes
  // from this declaration and not from the constructor's initialiser list, and the same goes for
  // AutoSize.
  CmdByte ScanSide;
  CmdReserved reserved_743{*this, "reserved_743", 1};
  CmdReserved reserved_744{*this, "reserved_744", 1};
  CmdReserved reserved_745{*this, "reserved_745", 1};
  CmdBitfield bitfield10{*this};
  CmdBits AutoSize;
  CmdBits Batch{*this, "Batch", 0x40};
  CmdReserved reserved_749{*this, "reserved_749", 1};
  CmdWord NumberOfPage{*this, "NumberOfPage"};
  CmdReserved reserved_751{*this, "reserved_751", 1};
  CmdByte AmountOfMargin{*this, "AmountOfMargin"};
  CmdReserved reserved_756{*this, "reserved_756", 1};
  CmdReserved reserved_757{*this, "reserved_757", 1};
  CmdReserved reserved_758{*this, "reserved_758", 1};
  CmdReserved reserved_759{*this, "reserved_759", 1};
  enum Form { Regist, TestScan };
  // Form has no default, so each caller must choose one. Regist turns the AutoSize flag into 0x20
  // in its byte, whereas TestScan leaves that flag clear and sets only ScanSide.
  explicit DefineScanModeData(Form form)
      : ScanSide{*this, "ScanSide", uint8_t(form == TestScan ? 2 : 0)},
        AutoSize{*this, "AutoSize", 0x20, uint8_t(form == Regist ? 1 : 0)} {
    InitializeBlock("DefineScanModeData");
  }
};

// Filter page 0x36, registration form.
class DefineFilterPage : public SDKCmdC {
 public:
  CmdReserved reserved_767{*this, "reserved_767", 1};
  CmdReserved reserved_768{*this, "reserved_768", 1};
  CmdReserved reserved_769{*this, "reserved_769", 1};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength"};
  CmdBitfield bitfield{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x36};
  CmdByte PageLength{*this, "PageLength", 14};
  CmdReserved reserved_775{*this, "reserved_775", 1};
  CmdByte EdgeEmphasis{*this, "EdgeEmphasis", 1};
  CmdReserved reserved_777{*this, "reserved_777", 3};
  // Lies at byte 11 of the block. The test-scan form has its Dropout at byte 9 and Emphasis at
  // byte 10, so the two layouts can't stand in for each other although both are page 0x36 with 20
  // bytes.
  CmdByte FrontDropout{*this, "FrontDropout", 0};
  CmdReserved reserved_779{*this, "reserved_779", 8};
  DefineFilterPage() { InitializeBlock("DefineFilterPage"); }
};

// Filter page 0x36, test-scan form.
class DefineScanModeFilterData : public SDKCmdC {
 public:
  CmdReserved reserved_922{*this, "reserved_922", 1};
  CmdReserved reserved_923{*this, "reserved_923", 1};
  CmdReserved reserved_924{*this, "reserved_924", 1};
  CmdByte BlockDescriptorLength{*this, "BlockDescriptorLength"};
  CmdBitfield bitfield{*this};
  CmdBits PageCode{*this, "PageCode", 0x3F, 0x36};
  CmdByte PageLength{*this, "PageLength", 14};
  CmdReserved reserved_930{*this, "reserved_930", 1};
  CmdByte EdgeIntensity{*this, "EdgeIntensity", 1};
  CmdReserved reserved_932{*this, "reserved_932", 1};
  CmdByte Dropout{*this, "Dropout", 1};
  CmdByte Emphasis{*this, "Emphasis", 1};
  // Pads the page to its stated length: 1 + 1 + 1 + 1 + 1 + 9 = 14.
  CmdReserved reserved_935{*this, "reserved_935", 9};
  DefineScanModeFilterData() { InitializeBlock("DefineScanModeFilterData"); }
};

class SetWindowCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x24};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_790{*this, "reserved_790", 4};
  // An 8-byte header and one 44-byte window descriptor make 52, so the command as it stands
  // announces one window.
  CmdTriple TransferLength{*this, "TransferLength", 52};
  CmdByte Control{*this, "Control", 0};
  SetWindowCDB() { InitializeBlock("SetWindowCDB"); }
};

// Header and a single window descriptor. WindowIdentifier uses the numbers of ScanData, 0 for the
// front and 1 for the back, so the back side needs a descriptor with its identifier changed.
class SetWindowData : public SDKCmdC {
 public:
  CmdReserved reserved_799{*this, "reserved_799", 6};
  // Size of the descriptor alone, from WindowIdentifier to the last reserved bytes; the 8 header
  // bytes are not counted.
  CmdWord WindowDescripterLength{*this, "WindowDescripterLength", 44};
  CmdByte WindowIdentifier{*this, "WindowIdentifier", 0};
  CmdBitfield bitfield9{*this};
  CmdBits Auto{*this, "Auto", 0x01};
  CmdWord XAxisResolution{*this, "XAxisResolution", 300};
  CmdWord YAxisResolution{*this, "YAxisResolution", 300};
  CmdDword XAxisUpperLeft{*this, "XAxisUpperLeft"};
  CmdDword YAxisUpperLeft{*this, "YAxisUpperLeft"};
  // In units of 1/1200 inch, as ModeSelectUnitsPage sets them, 3024 is 2.52 inches, or 756 pixels
  // at 300 dpi. The length of 3000 is 2.5 inches, or 750 lines.
  CmdDword WindowWidth{*this, "WindowWidth", 3024};
  CmdDword WindowLength{*this, "WindowLength", 3000};
  CmdByte Brightness{*this, "Brightness"};
  CmdByte Threshold{*this, "Threshold"};
  CmdByte Contrast{*this, "Contrast"};
  CmdByte ImageComposition{*this, "ImageComposition"};
  CmdByte BitsPerPixel{*this, "BitsPerPixel", 8};
  CmdWord HalftonePattern{*this, "HalftonePattern"};
  CmdBitfield bitfield37{*this};
  CmdBits PaddingType{*this, "PaddingType", 0x07};
  CmdBits RGBformat{*this, "RGBformat", 0x70, 1};
  CmdBits RIF{*this, "RIF", 0x80};
  CmdWord BitOrdering{*this, "BitOrdering"};
  CmdByte CompressionType{*this, "CompressionType"};
  CmdByte CompressionArgument{*this, "CompressionArgument"};
  CmdReserved reserved_825{*this, "reserved_825", 6};
  CmdReserved reserved_826{*this, "reserved_826", 4};
  SetWindowData() { InitializeBlock("SetWindowData"); }
};

// SCSI SCAN starts scanning the windows whose identifiers follow as data, so those windows have to
// be defined by SetWindowData first.
class ScanCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x1B};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_857{*this, "reserved_857", 1};
  CmdReserved reserved_858{*this, "reserved_858", 1};
  CmdByte TransferLength;
  CmdByte Control{*this, "Control", 0};
  // The length is in bytes, and each window takes one identifier byte, so it equals the number of
  // windows: 1 sends only Front of ScanData, 2 sends Front and Back.
  explicit ScanCDB(uint8_t windows) : TransferLength{*this, "TransferLength", windows} { InitializeBlock("ScanCDB"); }
};

class ScanData : public SDKCmdC {
 public:
  CmdByte Front{*this, "Front", 0};
  CmdByte Back{*this, "Back", 1};
  ScanData() { InitializeBlock("ScanData"); }
};

}  // namespace vz::svc
