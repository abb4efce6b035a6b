// The command layer's own command and data blocks: INQUIRY and its data,
// REQUEST SENSE and its data, TEST UNIT READY.
#pragma once

#include "scsi/sdkcmd.h"

// Members are constructed in declaration order, each tied to the block through *this, before
// InitializeBlock runs. Their order follows the command's byte order, so moving one changes the
// layout.
class InquiryCDB : public SDKCmdC {
 public:
  CmdByte ucOpCode{*this, "ucOpCode", 0x12};
  CmdByte ucEVPD{*this, "ucEVPD", 0};
  CmdByte ucPageCode{*this, "ucPageCode", 0};
  CmdReserved reserved_505{*this, "reserved_505", 1};
  CmdByte ucAllocationLength{*this, "ucAllocationLength", 36};
  CmdReserved reserved_507{*this, "reserved_507", 1};
  InquiryCDB() { InitializeBlock("InquiryCDB"); }
};

// The fields up to szProductRevision add up to 36 bytes, the default allocation length of
// InquiryCDB. The last 75 bring the block to 111 and are filled only if more is requested.
class InquiryData : public SDKCmdC {
 public:
  CmdByte ucDeviceType{*this, "ucDeviceType"};
  CmdReserved reserved_512{*this, "reserved_512", 1};
  CmdByte ucVersion{*this, "ucVersion"};
  CmdByte ucDataFormat{*this, "ucDataFormat"};
  CmdByte ucExtraLength{*this, "ucExtraLength"};
  CmdReserved reserved_516{*this, "reserved_516", 2};
  CmdByte ucMisc{*this, "ucMisc"};
  // This and the next two fields are fixed-width text padded with blanks, without a terminating
  // zero; use the field length when copying.
  CmdReserved szVendorId{*this, "szVendorId", 8};
  CmdReserved szProductId{*this, "szProductId", 16};
  CmdReserved szProductRevision{*this, "szProductRevision", 4};
  CmdReserved reserved_521{*this, "reserved_521", 75};
  InquiryData() { InitializeBlock("InquiryData"); }
};

// REQUEST SENSE command (6 bytes).
class SenseCDB : public SDKCmdC {
 public:
  CmdByte OpCode{*this, "OpCode", 0x03};
  CmdByte Lun{*this, "Lun"};
  CmdReserved reserved_1066{*this, "reserved_1066", 2};
  // Has no starting value here, so the sender sets it to the size of its sense buffer, 14 for
  // SenseData.
  CmdByte Length{*this, "Length"};
  CmdByte ControlLink{*this, "ControlLink"};
  SenseCDB() { InitializeBlock("SenseCDB"); }
};

// REQUEST SENSE data (14 bytes).
class SenseData : public SDKCmdC {
 public:
  static constexpr uint32_t kSize = 14;
  CmdBitfield bitfield0{*this};
  CmdBits ErrorCode{*this, "ErrorCode", 0x7F};
  CmdBits Valid{*this, "Valid", 0x80};
  CmdByte ucSegmentNumber{*this, "ucSegmentNumber"};
  CmdBitfield bitfield2{*this};
  CmdBits SenseKey{*this, "SenseKey", 0x0F};
  CmdBits ILI{*this, "ILI", 0x20};
  CmdBits EOM{*this, "EOM", 0x40};
  CmdBits Filemark{*this, "Filemark", 0x80};
  CmdDword dwInformationBytes{*this, "dwInformationBytes"};
  // Counts the bytes after this one: 14 in all less the first 8 leaves 6.
  CmdByte ucAdditionalSenseLength{*this, "ucAdditionalSenseLength", 6};
  CmdDword dwCommandSpecificInformationBytes{*this, "dwCommandSpecificInformationBytes"};
  // Bytes 12 and 13 read as one word: ASC 0x3A with ASCQ 0x00 becomes 0x3A00, the form
  // SenseKeyCode compares.
  CmdWord wSenseCodeQualifier{*this, "wSenseCodeQualifier"};
  SenseData() { InitializeBlock("SenseData"); }
};

// Six bytes with no data phase; the answer is the completion status alone.
class TestUnitReadyCB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x00};
  CmdBitfield bitfield{*this};
  CmdBits LUN{*this, "LUN", 0xE0};
  CmdReserved reserved_794{*this, "reserved_794", 4};
  TestUnitReadyCB() { InitializeBlock("TestUnitReadyCB"); }
};
