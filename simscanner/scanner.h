// The virtual scanner as a SCSI target: execute() takes a command descriptor
// block, a direction and a data buffer and answers with status, data and
// sense exactly as the scanner does. The Still Image and ASPI stand-ins carry
// every request here; tests can drive it directly.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "simscanner/command.h"
#include "simscanner/scenario.h"
#include "simscanner/state.h"
#include "simscanner/state_store.h"

namespace vzsim {

class PageRenderer;
class ServiceSide;

class Scanner {
 public:
  Scanner(Scenario scenario, std::unique_ptr<StateStore> store);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The process's scanner: the scenario named by VZSIM_SCENARIO (or the
  // default one) with its state shared through files.
  static Scanner& instance();
  // Folder of the shared state of a scenario.
  static std::string stateFolder(const Scenario& scenario);
  // The shared state of a scenario. A chosen folder that cannot be used is
  // reported (naming its scenario line, also into *problem) and the default
  // folder is used instead; the scenario then names that folder.
  static std::unique_ptr<StateStore> openStateStore(Scenario& scenario, std::string* problem = nullptr);

  ScsiResult execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data);

  // Still Image device lock. False while another program (or another device
  // object of this one) holds it, or while a "held" fault says so.
  bool lockDevice();
  void unlockDevice();
  bool deviceLockedHere();

  const Scenario& scenario() const { return scenario_; }
  CommandTable& commands() { return table_; }
  // A copy of the current state (for tests and tools).
  ScannerState snapshot();
  // Powers the scanner off and on: settings, feeder and sense start afresh.
  void powerOn();

  // Used by the command handlers.
  PageRenderer& page(const ScannerState& state);
  void dropPage();
  // The adjustment tool's side: flash, shading tables, memory, port (service_side.h).
  ServiceSide& service();

 private:
  void initialise(ScannerState& state) const;
  bool applyFaults(Command& cmd);
  Scenario scenario_;
  std::unique_ptr<StateStore> store_;
  CommandTable table_;
  std::mutex lock_;
  std::unique_ptr<ScannerState> state_;
  std::unique_ptr<PageRenderer> page_;
  uint64_t pageKey_ = 0;
  std::unique_ptr<ServiceSide> service_;
};

}  // namespace vzsim
