// The adjustment tool's vendor service commands: ten-byte blocks with the
// service number in byte 2, in up to three forms chosen by the firmware
// revision (0xFE for the 3.00 and 3.11 forms, 0xFF for the early form), and
// the memory, flash, paper and READ blocks the adjustments use.
#pragma once

#include "scsi/sdkcmd.h"

namespace vz::svc {

inline constexpr uint8_t kOpNewForm = 0xFE;
inline constexpr uint8_t kOpEarlyForm = 0xFF;

// The firmware forms of a vendor command.
enum class Form { Early, V300, V311 };

// Nothing but the service number.
class SimpleServiceCDB : public SDKCmdC {
 public:
  CmdByte OperationCode;
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 7};
  SimpleServiceCDB(const char* name, uint8_t op, uint8_t serviceNo)
      : OperationCode{*this, "OperationCode", op}, SERVICE_NO{*this, "SERVICE_NO", serviceNo} {
    InitializeBlock(name);
  }
};

// 3.11 form of the typed commands: Type a word at 4-5, Size at 7-8 (the
// typed white adjustment has no Size; it stays 0 there).
class TypedServiceCDB311 : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", kOpNewForm};
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 1};
  CmdWord Type{*this, "Type"};
  CmdReserved reserved_6{*this, "reserved_6", 1};
  CmdWord Size{*this, "Size"};
  CmdReserved reserved_9{*this, "reserved_9", 1};
  TypedServiceCDB311(const char* name, uint8_t serviceNo) : SERVICE_NO{*this, "SERVICE_NO", serviceNo} {
    InitializeBlock(name);
  }
};

// 3.00 form (and the early form of the shading commands): Type a byte at 6,
// Size at 7-8.
class TypedServiceCDB300 : public SDKCmdC {
 public:
  CmdByte OperationCode;
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 3};
  CmdByte Type{*this, "Type"};
  CmdWord Size{*this, "Size"};
  CmdReserved reserved_9{*this, "reserved_9", 1};
  TypedServiceCDB300(const char* name, uint8_t op, uint8_t serviceNo)
      : OperationCode{*this, "OperationCode", op}, SERVICE_NO{*this, "SERVICE_NO", serviceNo} {
    InitializeBlock(name);
  }
};

// Early form of the status read and the typed white adjustment: Type at 7,
// Size at 8-9.
class TypedServiceCDBEarly : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", kOpEarlyForm};
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 4};
  CmdByte Type{*this, "Type"};
  CmdWord Size{*this, "Size"};
  TypedServiceCDBEarly(const char* name, uint8_t serviceNo) : SERVICE_NO{*this, "SERVICE_NO", serviceNo} {
    InitializeBlock(name);
  }
};

// Counters (both forms) and the ports in the 3.00 form: Size at 7-8.
class SizedServiceCDB : public SDKCmdC {
 public:
  CmdByte OperationCode;
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 4};
  CmdWord Size{*this, "Size"};
  CmdReserved reserved_9{*this, "reserved_9", 1};
  SizedServiceCDB(const char* name, uint8_t op, uint8_t serviceNo)
      : OperationCode{*this, "OperationCode", op}, SERVICE_NO{*this, "SERVICE_NO", serviceNo} {
    InitializeBlock(name);
  }
};

// The ports in the early form: Size (TransferLength for service 64) at 8-9.
class PortCDBEarly : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", kOpEarlyForm};
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte SERVICE_NO;
  CmdReserved reserved_3{*this, "reserved_3", 5};
  CmdWord Size;
  PortCDBEarly(const char* name, uint8_t serviceNo)
      : SERVICE_NO{*this, "SERVICE_NO", serviceNo}, Size{*this, serviceNo == 64 ? "TransferLength" : "Size"} {
    InitializeBlock(name);
  }
};

// Memory read (0x3B) and write (0x3C) of the 3.00 form, and the flash read
// (0x2E) and write (0x2D): Address at 2-5, length at 7-8.
class AddressedCDB : public SDKCmdC {
 public:
  CmdByte OperationCode;
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdDword Address{*this, "Address"};
  CmdReserved reserved_6{*this, "reserved_6", 1};
  CmdWord Size;
  CmdReserved reserved_9{*this, "reserved_9", 1};
  AddressedCDB(const char* name, uint8_t op, const char* lengthName)
      : OperationCode{*this, "OperationCode", op}, Size{*this, lengthName} {
    InitializeBlock(name);
  }
};

// Early memory read (ServiceID 102) and write (Type 100): Address at 4-7,
// length at 8-9.
class MemoryCDBEarly : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", kOpEarlyForm};
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdByte Id;
  CmdReserved reserved_3{*this, "reserved_3", 1};
  CmdDword Address{*this, "Address"};
  CmdWord Size;
  MemoryCDBEarly(const char* name, const char* idName, uint8_t id, const char* lengthName)
      : Id{*this, idName, id}, Size{*this, lengthName} {
    InitializeBlock(name);
  }
};

class EraseCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x2C};
  CmdReserved reserved_1{*this, "reserved_1", 1};
  CmdDword Address{*this, "Address"};
  CmdReserved reserved_6{*this, "reserved_6", 4};
  EraseCDB() { InitializeBlock("EraseCDB"); }
};

class ObjectPositionCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x31};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdBits Reserve{*this, "Reserve", 0x18};
  CmdBits PositionType{*this, "PositionType", 0x07};
  CmdReserved reserved_2{*this, "reserved_2", 8};
  ObjectPositionCDB() { InitializeBlock("ObjectPositionCDB"); }
};

class ReadCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x28};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdByte DataTypeCode;
  CmdReserved reserved_3{*this, "reserved_3", 1};
  CmdWord DataTypeQualifier{*this, "DataTypeQualifier"};
  CmdTriple TransferLength;
  CmdByte Control{*this, "Control"};
  ReadCDB(uint8_t dataType, uint32_t length)
      : DataTypeCode{*this, "DataTypeCode", dataType}, TransferLength{*this, "TransferLength", length} {
    InitializeBlock("ReadCDB");
  }
};

class AreaData : public SDKCmdC {
 public:
  CmdDword UpperLeftX{*this, "UpperLeftX"};
  CmdDword UpperLeftY{*this, "UpperLeftY"};
  CmdDword Width{*this, "Width"};
  CmdDword Length{*this, "Length"};
  AreaData() { InitializeBlock("AreaData"); }
};

// Counter data of the 3.00 form (120 bytes).
class CounterData300 : public SDKCmdC {
 public:
  CmdReserved reserved_0{*this, "reserved_0", 4};
  CmdDword ScanCount{*this, "ScanCount"};
  CmdDword FrontLed{*this, "FrontLed"};
  CmdDword BackLed{*this, "BackLed"};
  CmdDword JamCount{*this, "JamCount"};
  CmdByte LongDocument{*this, "LongDocument"};
  CmdByte ScsiTransMode{*this, "ScsiTransMode"};
  CmdBytes CheckString{*this, "CheckString", 4};
  CmdBytes VendorUnique{*this, "VendorUnique", 94};
  CounterData300() { InitializeBlock("CounterData"); }
};

// Counter data of the early form (120 bytes).
class CounterDataEarly : public SDKCmdC {
 public:
  CmdReserved reserved_0{*this, "reserved_0", 4};
  CmdDword ScanCount{*this, "ScanCount"};
  CmdDword FrontLed{*this, "FrontLed"};
  CmdDword BackLed{*this, "BackLed"};
  CmdDword JamCount{*this, "JamCount"};
  CmdBytes VendorUnique{*this, "VendorUnique", 100};
  CounterDataEarly() { InitializeBlock("CounterData"); }
};

class PortData : public SDKCmdC {
 public:
  CmdDword Port{*this, "Port"};
  PortData() { InitializeBlock("PortData"); }
};

}  // namespace vz::svc
