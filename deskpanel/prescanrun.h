// The prescan's run of one sheet: set-up of the scanner from a copy of the
// settings block, the wait for a sheet, the scan, the reads into one raw
// buffer and the split into the front and back images. The dialog drives
// it one step per timer tick; the host carries the scanner requests.
// Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "deskpanel/prescanpieces.h"
#include "deskpanel/scannererror.h"
#include "deskpanel/scsicmds.h"
#include "panellink/drvsetting.h"

namespace vz::panel {

class PrescanRunHost {
 public:
  virtual ~PrescanRunHost() = default;
  // One scanner request; the request status (1 good) and the sense summary.
  virtual uint8_t Execute(const PanelCommand& command, uint8_t* data, ScsiResult& sense) = 0;
  virtual void ShowScannerError(uint8_t status, const ScsiResult& sense) = 0;
  virtual uint64_t NowMillis() = 0;
  // A driver waits on the prescan to scan its batch from this sheet: the
  // sheet stays in the scanner for it.
  virtual bool DriverKeepsSheet() { return false; }
};

// What the run needs of the current scanner.
struct PrescanScanner {
  bool noPadding = false;
  bool newModel = true;
  bool colourCapable = true;  // the colour capability bit of the vendor page
  int32_t backOffset = kDefaultBackOffset;
  uint32_t maxTransfer = kMaxTransferLimit;
};

enum class PrescanState : int { Setup = 0, WaitPaper = 1, StartScan = 2, Read = 3 };
// The display state of the dialog: ready, scanning, busy.
inline constexpr uint32_t kPrescanReady = 0, kPrescanScanning = 1, kPrescanBusy = 4;

// What the dialog does after a step.
enum class PrescanStep {
  Next,      // run the next step at once
  Idle,      // nothing more until the operator acts
  Stop,      // end the dialog as Stop
  SheetRead  // the sheet is in: front and back images are ready
};

// The window and mode settings the run sends, as pure data.
struct PrescanSetupCommands {
  std::array<uint8_t, 12> modeSelect{};
  ScanModePage feed{}, image{};
  WindowBlock window0{}, window1{};
  bool twoSided = false;
};
PrescanSetupCommands BuildPrescanSetup(const DRVSETTING& copy, const PrescanScanner& scanner);

// The line layout the sheet arrives in.
PrescanLineSpec PrescanLayout(const DRVSETTING& copy, const PrescanScanner& scanner);
bool PrescanTwoSided(const DRVSETTING& copy);
bool PrescanHighSpeed300(const DRVSETTING& copy);

class PrescanRun {
 public:
  PrescanRun(PrescanRunHost& host, const DRVSETTING& copy, const PrescanScanner& scanner, bool simulation);

  // Runs the step of the current state.
  PrescanStep Step();
  // Start while waiting for a hand-fed sheet: scan now.
  void RequestStart() { startRequest_ = true; }
  // A new prescan after one that ended without an image.
  void Restart();

  PrescanState State() const { return state_; }
  uint32_t DisplayState() const { return display_; }
  bool PageComplete() const { return pageComplete_; }
  bool Running() const;  // the scanner is scanning or reading, or the run waits for an automatic sheet
  const DRVSETTING& Copy() const { return copy_; }
  DRVSETTING& Copy() { return copy_; }

  const std::vector<uint8_t>& Front() const { return front_; }
  const std::vector<uint8_t>& Back() const { return back_; }
  int64_t PageLength() const { return pageLength_; }
  // The milliseconds until the next step when it must not run at once.
  uint32_t NextDelay() const { return nextDelay_; }
  // The raw buffer could not be had: the system's error code for the box.
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  PrescanStep PrescanSetup();
  PrescanStep PrescanWaitPaper();
  PrescanStep PrescanStartScan();
  PrescanStep PrescanReadData();
  // 1 good, else the failed status; `sheet` when a sheet is ready.
  uint8_t WaitForPaper(bool& sheet, ScsiResult& sense);
  // 0 more to read, 1 the sheet is in, -1 failed.
  int ReadPrescanPiece();
  void SplitSheet();
  bool ByHand() const;

  PrescanRunHost& host_;
  DRVSETTING copy_;
  PrescanScanner scanner_;
  bool simulation_;
  PrescanState state_ = PrescanState::Setup;
  uint32_t display_ = kPrescanBusy;
  bool pageComplete_ = false;
  bool startRequest_ = false;
  bool outOfMemory_ = false;
  int32_t waitCounter_ = 0;
  uint64_t paperSeenAt_ = 0;
  uint32_t nextDelay_ = 0;
  // The sheet's raw data: 64 MB of which a sheet fills a few. It is not
  // cleared, so the memory a sheet does not reach is never touched (clearing
  // it cost more than the scan of a sheet); only the bytes the reads wrote
  // are used.
  std::unique_ptr<uint8_t[]> raw_;
  int64_t writePos_ = 0, pageLength_ = 0, expected_ = 0;
  PrescanLines lines_{};
  int64_t piece_ = 0;
  std::vector<uint8_t> transfer_;
  std::vector<uint8_t> front_, back_;
};

}  // namespace vz::panel
