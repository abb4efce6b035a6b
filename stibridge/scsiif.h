// The bridge's device interface: one way to the scanner (the Still Image
// service or the ASPI layer), or both combined. Portable: the Windows sides
// implement it in their own files.
//
// A command that the scanner answers with CHECK CONDITION (or, on the Still
// Image side, any failed command) is thrown as an Error carrying the sense
// bytes; any other outcome comes back as the request status.
#pragma once

#include <cstdint>

#include "isis/stibridge.h"
#include "scsi/sdkcmd.h"

// How a command ended when it did not throw: the request status (SS_COMP
// when done), the adapter's status and the target's status.
struct ExecOutcome {
  uint8_t status = SS_COMP;
  uint8_t haStat = HASTAT_OK;
  uint8_t targStat = STATUS_GOOD;
};

// Throws the all-zero Error: a command on a side that is not loaded.
[[noreturn]] void ThrowNotLoaded();
// Throws the Error of a failed command with its bytes and sense.
[[noreturn]] void ThrowCommandError(const uint8_t* cdb, uint32_t cdbLength, const uint8_t* sense);

class CScsiIF {
 public:
  CScsiIF() = default;
  CScsiIF(const CScsiIF&) = delete;
  CScsiIF& operator=(const CScsiIF&) = delete;
  virtual ~CScsiIF() = default;

  // Finds a scanner whose name begins with one of proc's names; 1 or 0.
  virtual int Probe(MODELNAMEPROC proc) = 0;
  // A model list of the device itself (only the started-at-load build's
  // combined device has one).
  virtual const char* GetOwnModelName(int32_t /*kind*/, int32_t /*index*/) { return nullptr; }
  // 1 when the side's system library can be loaded (shows no box).
  virtual int IsLibraryPresent() = 0;

  virtual ExecOutcome ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) = 0;
  ExecOutcome ExecRead(SDKCmdC& cdb, SDKCmdC& data) { return ExecRead(cdb, data.GetBuffer(), data.GetSize()); }
  virtual ExecOutcome ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) = 0;
  ExecOutcome ExecWrite(SDKCmdC& cdb, SDKCmdC& data) { return ExecWrite(cdb, data.GetBuffer(), data.GetSize()); }
  virtual ExecOutcome ExecCommand(SDKCmdC& cdb) = 0;

  virtual uint32_t GetKind() = 0;
  virtual int32_t GetTargetId() = 0;
  virtual int32_t GetHaId() = 0;
  virtual const char* GetDeviceName() = 0;
  virtual const char* GetInternalName() = 0;
  virtual uint32_t GetMaxTransfer() = 0;

  // Closes what the side holds (library, device).
  virtual void Close() = 0;
  // ASPI side: the adapter and target that commands go to instead of the
  // probed ones (a negative value keeps the probed one); Drop returns to them.
  virtual void SwitchAddress(int32_t /*haId*/, int32_t /*target*/) {}
  virtual void DropSwitchedAddress() {}
};
