// Where the scanner's state lives. Several programs see one scanner, so the
// state is a file in a folder named by the scenario, and every command runs
// under an exclusive lock on a companion lock file: a file lock is released
// by the system when its holder dies, works the same natively and under Wine
// (where all programs share one wineserver), and needs no window or service.
// The Still Image lock on the device is a second lock file, held for as long
// as a program holds the device.
#pragma once
#include <memory>
#include <string>

#include "simscanner/state.h"

namespace vzsim {

class StateStore {
 public:
  virtual ~StateStore() = default;
  // Takes the command lock and brings `state` up to date.
  virtual void begin(ScannerState& state) = 0;
  // Writes what changed (bumping the generation) and releases the command lock.
  virtual void end(ScannerState& state) = 0;
  // The device lock of the Still Image interface; false when another holder has it.
  virtual bool tryLockDevice() = 0;
  virtual void unlockDevice() = 0;
  virtual bool deviceLockedHere() const = 0;
  // The folder of a store shared through files; empty for a store in memory.
  virtual std::string folder() const { return {}; }
};

// State kept in this process only (tests).
std::unique_ptr<StateStore> makeMemoryStore();
// State shared through files in `dir` (created when missing).
std::unique_ptr<StateStore> makeFileStore(const std::string& dir);

}  // namespace vzsim
