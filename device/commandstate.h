// The driver's members that the scan commands work on, copied into the
// commands' state for the length of a call and written back after it.
// The batch-separation status and the blank-skip read mode are shared with
// the application's thread (a separator recorded by a paper wait reached
// from the page-loaded check), so they are read and written under the
// driver's separation lock, and only a field the commands changed is
// written back: a value stored meanwhile by another thread, or by a driver
// call made from inside a command, is kept.
#pragma once

#include <cstdint>
#include <mutex>

#include "device/readmode.h"
#include "device/scancmds.h"

namespace vz {

// Where the driver keeps each field the commands may change.
struct CommandStateMembers {
  int32_t& prescanStatus;
  int32_t& batchSepStatus;               // under sepLock
  BlankSkipReadMode& blankSkipReadMode;  // under sepLock
  bool& inPrescan;
  bool& scanCommandExecuted;
  uint32_t& noPageTime;
  bool& simulatedStop;
  std::recursive_mutex& sepLock;
};

class CommandStateCopy {
 public:
  // Loads the members into the state; the caller fills the inputs the
  // commands only read.
  CommandStateCopy(const CommandStateMembers& members, ScanCommandState& state);
  ~CommandStateCopy() { HandBack(); }
  CommandStateCopy(const CommandStateCopy&) = delete;
  CommandStateCopy& operator=(const CommandStateCopy&) = delete;

  // Writes back what the commands changed since the last load.
  void HandBack();
  // Loads the members again.
  void TakeBack();

  // A driver call that works on the members themselves (a paper wait that
  // records a separator or clears the no-paper time): the commands' changes
  // go to the driver before it and its own come back after it, also when
  // it throws.
  template <class F>
  void AroundDriverCall(F&& call) {
    HandBack();
    try {
      call();
    } catch (...) {
      TakeBack();
      throw;
    }
    TakeBack();
  }

 private:
  CommandStateMembers m_members;
  ScanCommandState& m_state;
  ScanCommandState m_loaded;  // the values last loaded or handed back
};

}  // namespace vz
