// The bridge's own command and data blocks: INQUIRY, its data, REQUEST
// SENSE, and the raw blocks that carry a caller's command bytes.
#pragma once

#include <cstdint>

#include "scsi/sdkcmd.h"

// Members are constructed in declaration order, each given the block, so this order must stay that
// of the six command bytes. EVPD is a mask within bitfield and adds no byte.
class InquiryCDB : public SDKCmdC {
 public:
  CmdByte OperationCode{*this, "OperationCode", 0x12};
  CmdBitfield bitfield{*this, "bitfield"};
  CmdBits EVPD{*this, "EVPD", 0x01};
  CmdByte PageCode{*this, "PageCode"};
  CmdReserved reserved_118{*this, "reserved_118", 1};
  // 36 is the full size of InquiryData: 4 + 1 + 2 + 1 + 8 + 16 + 4. Change both together.
  CmdByte AllocationLength{*this, "AllocationLength", 36};
  CmdReserved reserved_120{*this, "reserved_120", 1};
  InquiryCDB() { InitializeBlock("InquiryCDB"); }
};

class InquiryData : public SDKCmdC {
 public:
  CmdReserved reserved_124{*this, "reserved_124", 4};
  // Counts the bytes that follow it: 2 + 1 + 8 + 16 + 4 = 31.
  CmdByte AllocationLength{*this, "AllocationLength", 31};
  CmdReserved reserved_126{*this, "reserved_126", 2};
  CmdBitfield bitfield{*this, "bitfield"};
  CmdBits Sync{*this, "Sync", 0x10};
  CmdBytes Vendor{*this, "Vendor", 8};
  CmdBytes Product{*this, "Product", 16};
  CmdBytes Revision{*this, "Revision", 4};
  InquiryData() { InitializeBlock("InquiryData"); }
};

class SenseCDB : public SDKCmdC {
 public:
  CmdByte OpCode{*this, "OpCode", 0x03};
  CmdByte Lun{*this, "Lun"};
  CmdReserved reserved_325{*this, "reserved_325", 2};
  // Equals the sense buffer that CSTIIF::ExecEscape reads into.
  CmdByte Length{*this, "Length", 14};
  CmdByte ControlLink{*this, "ControlLink"};
  SenseCDB() { InitializeBlock("SenseCDB"); }
};

// CommandBlock picks the block by SRB_CDBLen and copies GetSize() bytes, so the width must equal
// that length.
class CDB6 : public SDKCmdC {
 public:
  CmdBytes reserved_69{*this, "reserved_69", 6};
  CDB6() { InitializeBlock("CDB6"); }
};

class CDB8 : public SDKCmdC {
 public:
  CmdBytes reserved_72{*this, "reserved_72", 8};
  CDB8() { InitializeBlock("CDB8"); }
};

class CDB10 : public SDKCmdC {
 public:
  CmdBytes reserved_75{*this, "reserved_75", 10};
  CDB10() { InitializeBlock("CDB10"); }
};
