// READ(10) and SEND(10) blocks of the scanner. Byte 2 names the kind of data
// (data type code), bytes 4-5 qualify it (transfer identification), bytes
// 6-8 give its length.
#pragma once

#include <cstdint>
#include <optional>

#include "scsi/sdkcmd.h"

namespace vz {

// READ data type codes.
enum ReadDataType : std::uint8_t {
  kReadPageData = 0x00,
  kReadContrastTable = 0x03,
  kReadImageSize = 0x80,
  kReadBrightnessTable = 0x8A,
  kReadPaperStatus = 0x8B,
  kReadServiceData = 0x8C,
  kReadSliceTable = 0x8D,
};

inline constexpr std::uint8_t kSendGammaTable = 0x03;
inline constexpr std::uint32_t kTableLength = 256;

// The READ(10) layout. Every READ block has it; they differ only in the block
// name and in the name of the reserved byte, which the trace dump shows.
class Read10CDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 10;
  CmdByte OperationCode{*this, "OperationCode", 0x28};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdByte DataTypeCode{*this, "DataTypeCode", 0};
  CmdReserved reserved;
  CmdWord TransferIdentification{*this, "TransferIdentification", 0};
  CmdTriple TransferLength{*this, "TransferLength", 0};
  CmdByte Control{*this, "Control", 0};

 protected:
  Read10CDB(const char* blockName, const char* reservedName) : reserved{*this, reservedName, 1} {
    InitializeBlock(blockName);
  }
};

// Page image data; the two reading paths of the device driver differ in the
// reserved byte's name only.
class ReadCDB : public Read10CDB {
 public:
  explicit ReadCDB(const char* reservedName = "reserved_1199") : Read10CDB("ReadCDB", reservedName) {}
};
class ExecReadImageSizeCDB : public Read10CDB {
 public:
  explicit ExecReadImageSizeCDB(const char* reservedName = "reserved_1847")
      : Read10CDB("ExecReadImageSizeCDB", reservedName) {}
};
class CheckPaperCDB : public Read10CDB {
 public:
  CheckPaperCDB() : Read10CDB("CheckPaperCDB", "reserved_359") {}
};
class ReadContrastCDB : public Read10CDB {
 public:
  ReadContrastCDB() : Read10CDB("ReadContrastCDB", "reserved_303") {}
};
class ReadBrightnessCDB : public Read10CDB {
 public:
  ReadBrightnessCDB() : Read10CDB("ReadBrightnessCDB", "reserved_369") {}
};
class ReadSliceCDB : public Read10CDB {
 public:
  ReadSliceCDB() : Read10CDB("ReadSliceCDB", "reserved_392") {}
};
class GetServiceDataCDB : public Read10CDB {
 public:
  explicit GetServiceDataCDB(const char* reservedName = "reserved_1426")
      : Read10CDB("GetServiceDataCDB", reservedName) {}
};

class ExecSendGammaCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 10;
  CmdByte OperationCode{*this, "OperationCode", 0x2A};
  CmdBitfield bitfield1{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdByte TransferDataType{*this, "TransferDataType", 0};
  CmdReserved reserved_1584{*this, "reserved_1584", 1};
  CmdWord TransferIdentification{*this, "TransferIdentification", 0};
  CmdTriple TransferLength{*this, "TransferLength", 0};
  CmdBitfield bitfield2{*this};
  CmdBits Link{*this, "Link", 0x01};
  CmdBits Flag{*this, "Flag", 0x02};
  CmdBits VendorUnique{*this, "VendorUnique", 0xC0};
  ExecSendGammaCDB() { InitializeBlock("ExecSendGammaCDB"); }
};

class ExecSendGammaData : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 256;
  CmdReserved GammaData{*this, "GammaData", 256};
  ExecSendGammaData() { InitializeBlock("ExecSendGammaData"); }
};

// Transfer identifications. bFront is 1 for the front side, 0 for the back.
constexpr std::uint16_t ContrastTransferId(int level, int bFront, int nColor) {
  return static_cast<std::uint16_t>(((nColor + (bFront ? 0 : 0x40)) << 8) + (level - 1));
}
constexpr std::uint16_t BrightnessTransferId(int code) { return static_cast<std::uint16_t>(code << 8); }
constexpr std::uint16_t SliceTransferId(int side) { return side == 0 ? 0x0000 : 0x0400; }
constexpr std::uint16_t GammaTransferId(int bFront, int nColor) {
  return static_cast<std::uint16_t>((0x80 + (bFront ? 0 : 0x40) + nColor) << 8);
}

// Side and colour of the gamma table that a GammaColor value 0-11 selects;
// any other value selects colour 0 of the back side.
struct GammaTarget {
  int bFront;
  int nColor;
};
GammaTarget GammaTargetOf(long gammaColor);

// A gamma tag value as a table byte: clamped to 0-255 so that 256 stays the
// brightest level instead of wrapping to 0.
std::uint8_t GammaByte(long value);

}  // namespace vz
