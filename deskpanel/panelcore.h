// The panel dialog's behaviour without its window: the Start, Stop and
// Count only buttons, the page counter and the count scan, which feeds the
// sheets through the scanner with a tiny window and counts each. The dialog
// forwards its commands and timers here; the host carries the scanner
// commands, the registry values and the display. Portable.
#pragma once

#include <cstdint>
#include <optional>

#include "deskpanel/displayrules.h"
#include "deskpanel/scannererror.h"
#include "deskpanel/scsicmds.h"
#include "panellink/drvsetting.h"

namespace vz::panel {

inline constexpr int kTimerWaitPaper = 100;
inline constexpr int kTimerRead = 101;
inline constexpr uint32_t kCountReadPiece = 1024;

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // One scanner request; the request status (1 good) and the sense summary.
  virtual uint8_t Execute(const PanelCommand& command, uint8_t* data, ScsiResult& sense) = 0;
  virtual void ShowScannerError(uint8_t status, const ScsiResult& sense) = 0;
  // The scanner searched again at its address (after MODE SELECT failed).
  virtual void SearchScanner() = 0;
  virtual void WriteButton(int32_t value) = 0;
  // Button as it is stored now (the driver writes it too).
  virtual int32_t StoredButton() = 0;
  virtual void WriteCountOnly(bool checked) = 0;
  virtual void SaveBlock(const DRVSETTING& block) = 0;
  virtual void SetTimer(int id) = 0;
  virtual void KillTimer(int id) = 0;
  virtual void ShowDisplayState(uint32_t state, bool refreshBars, bool redrawButtons) = 0;
  virtual void SetCountOnlyCheck(bool checked) = 0;
  virtual void UncheckSeparator() = 0;
  virtual void ShowCounter() = 0;
  virtual bool ShiftHeld() = 0;
  virtual uint64_t NowMillis() = 0;
  // The driver's service window exists: the driver counts the pages.
  virtual bool DriverCounts() = 0;
};

class PanelCore {
 public:
  explicit PanelCore(PanelHost& host) : host_(host) {}

  DRVSETTING block{};  // the settings in use
  DRVSETTING copy{};   // the count scan's copy
  uint32_t state = kStateIdle;
  uint32_t savedState = kStateIdle;
  int32_t waitingValue = 0;
  PageCounter counter;
  bool countOnly = false;  // the Count only box
  bool simulation = false;

  // Buttons; Start answers whether it was taken (states 0, 2, 5).
  bool OnStartButton();
  void OnStopButton();
  void OnCountOnlyChanged(bool checked);
  // The dialog closes: a running count scan gives its sheet back and puts
  // the scanner's modes back.
  void OnDialogClosing();
  void OnTimer(int id);

  // The driver's status type 0 to 5 (types 1 and 2 write Button).
  void OnDriverStatus(int32_t type, int32_t value);
  // A settings message changed the feed mode while the dialog is open.
  void OnManualFeedChanged();

  void SetState(uint32_t newState, bool refreshBars, bool redrawButtons);
  void WriteButton(int32_t value);
  int32_t Button() const { return button_; }
  bool CountScanRunning() const { return button_ == kButtonCount; }
  void CountPage();

 private:
  static constexpr int32_t kButtonCount = 3;
  bool Ok(uint8_t status) const { return status == 1; }
  uint8_t Run(const PanelCommand& c, uint8_t* data, ScsiResult& sense);
  bool SaveScannerState(ScsiResult& sense, uint8_t& status);
  void RestoreScannerState();
  bool CountScanSetup();
  void EndCountScan();
  void StartCountScan();
  void CountScanWaitPaper();
  void CountScanReadData();
  // One look for a sheet; false when the count scan must end.
  bool WaitForPaper(bool& ready);

  PanelHost& host_;
  int32_t button_ = 0;
  bool stopRequest_ = false;
  bool startRequest_ = false;
  bool stopAfterSheet_ = false;
  uint64_t paperSeenAt_ = 0;
  // The scanner's modes before the count scan, taken once per count scan.
  bool stateSaved_ = false;
  ScanModePage page32_{}, page36_{};
  WindowBlock window0_{}, window1_{};
};

}  // namespace vz::panel
