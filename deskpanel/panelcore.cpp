/*
 * Runs the panel's Start, Stop and count-only logic against a host that supplies scanner commands,
 * timers, stored values and display. A count scan feeds sheets only to count them: StartCountScan
 * takes a copy of the settings, the paper timer sets the scanner up and waits for a sheet, and the
 * read timer discards image data until the page ends. The scanner's own modes are saved before the
 * first change and put back afterwards, and savedState holds the display state to return to.
 * Outside a count scan, buttons are passed on as stored values and driver reports set the state.
 */
#include "deskpanel/panelcore.h"

#include <vector>

#include "deskpanel/panelsettings.h"

namespace vz::panel {

// Clears sense before each command, so a caller that still needs the sense of an earlier failure
// must copy it or use another variable.
uint8_t PanelCore::Run(const PanelCommand& c, uint8_t* data, ScsiResult& sense) {
  sense = {};
  return host_.Execute(c, data, sense);
}

void PanelCore::SetState(uint32_t newState, bool refreshBars, bool redrawButtons) {
  state = newState;
  host_.ShowDisplayState(newState, refreshBars, redrawButtons);
}

// Keeps the member and the host's stored value in step; writing only one would let them disagree.
void PanelCore::WriteButton(int32_t value) {
  button_ = value;
  host_.WriteButton(value);
}

// Does nothing when the host reports that the driver counts, so the same page is not added here as
// well.
void PanelCore::CountPage() {
  if (host_.DriverCounts()) return;
  counter.Add();
  host_.ShowCounter();
}

// Reads into locals and commits them only when all four commands succeed, so a failure midway
// leaves the earlier saved state and its flag as they were. The failing status and sense go back
// to the caller.
bool PanelCore::SaveScannerState(ScsiResult& sense, uint8_t& status) {
  ScanModePage p32{}, p36{};
  WindowBlock w0{}, w1{};
  if (!Ok(status = Run(GetScanMode(kPageFeed), p32.data(), sense))) return false;
  if (!Ok(status = Run(GetScanMode(kPageImage), p36.data(), sense))) return false;
  if (!Ok(status = Run(GetWindow(0), w0.data(), sense))) return false;
  if (!Ok(status = Run(GetWindow(1), w1.data(), sense))) return false;
  page32_ = p32;
  page36_ = p36;
  window0_ = StoredWindow(w0);
  window1_ = StoredWindow(w1);
  stateSaved_ = true;
  return true;
}

// Does nothing unless a state was saved, so it can be called on every way out. The flag is cleared
// only after all four commands succeed; after a failure the saved modes remain for another try.
void PanelCore::RestoreScannerState() {
  if (!stateSaved_) return;
  ScsiResult sense;
  ScanModePage p32 = ResendScanMode(page32_, kPageFeed, FeedMode(block) == 1);
  ScanModePage p36 = ResendScanMode(page36_, kPageImage, false);
  if (!Ok(Run(DefineScanMode(), p32.data(), sense))) return;
  if (!Ok(Run(DefineScanMode(), p36.data(), sense))) return;
  if (!Ok(Run(SetWindow(), window0_.data(), sense))) return;
  if (!Ok(Run(SetWindow(), window1_.data(), sense))) return;
  stateSaved_ = false;
}

// Runs again at each paper tick, since the scanner's own modes may have been put back between
// sheets. After the first failure the remaining steps are skipped, so status and sense still
// describe that failure when it is shown. On failure it has already ended the count scan and told
// the operator; callers just return.
bool PanelCore::CountScanSetup() {
  ScsiResult sense;
  uint8_t status = 1;
  bool modeSelectFailed = false;
  // Saving again while a saved state exists would record the count scan's modes as the scanner's
  // own.
  bool ok = stateSaved_ || SaveScannerState(sense, status);
  if (ok) ok = Ok(status = Run(ObjectPosition(0), nullptr, sense));
  if (ok) {
    auto data = ModeSelectData(0, 1200);
    ok = Ok(status = Run(ModeSelect(), data.data(), sense));
    modeSelectFailed = !ok;
  }
  if (ok) {
    ScanModePage p = FeedPage(FeedMode(copy) == 1 ? 0x80 : 0x40);
    ok = Ok(status = Run(DefineScanMode(), p.data(), sense));
  }
  if (ok) {
    ScanModePage p = ImagePage(3, 0, 0);
    ok = Ok(status = Run(DefineScanMode(), p.data(), sense));
  }
  if (ok) {
    WindowBlock w = SetWindowFromSettings(CountScanWindow());
    ok = Ok(status = Run(SetWindow(), w.data(), sense));
  }
  if (ok) return true;
  if (modeSelectFailed) host_.SearchScanner();
  EndCountScan();
  host_.ShowScannerError(status, sense);
  return false;
}

// Full end of a count scan: unlike the quiet end of a batch in CountScanReadData, it also switches
// count-only off. Either timer may be pending, so both are killed.
void PanelCore::EndCountScan() {
  host_.KillTimer(kTimerWaitPaper);
  host_.KillTimer(kTimerRead);
  RestoreScannerState();
  countOnly = false;
  host_.SetCountOnlyCheck(false);
  WriteButton(0);
  SetState(savedState, false, true);
  host_.WriteCountOnly(false);
}

void PanelCore::StartCountScan() {
  stopRequest_ = false;
  savedState = state;
  // Forces the setup to read the scanner's present modes instead of reusing those of an earlier
  // run.
  stateSaved_ = false;
  paperSeenAt_ = 0;
  WriteButton(kButtonCount);
  copy = block;
  if (CountScanSetup()) host_.SetTimer(kTimerWaitPaper);
}

// False means the state does not accept Start; true means the press was taken, even if nothing had
// to be started.
bool PanelCore::OnStartButton() {
  if (state != kStateIdle && state != kStateWaitingForStart && state != kStateDriver3) return false;
  if (countOnly) {
    switch (block.ManualFeed) {
      case 0:
      case 2: StartCountScan(); break;
      case 3:
        stopRequest_ = false;
        // Does not begin a new run: the next paper tick sees the request and skips the wait for
        // paper.
        startRequest_ = true;
        host_.SetTimer(kTimerWaitPaper);
        break;
      default: break;
    }
    return true;
  }
  if (state == kStateWaitingForStart && block.ManualFeed == 1) return true;
  stopRequest_ = false;
  // The settings are stored before the button value, so a reader that reacts to the 1 finds them
  // in place.
  host_.SaveBlock(block);
  WriteButton(1);
  host_.UncheckSeparator();
  return true;
}

void PanelCore::OnStopButton() {
  switch (state) {
    case kStateWaitingForStart:
      if (countOnly && (block.ManualFeed == 1 || block.ManualFeed == 3)) return;
      [[fallthrough]];
    case kStateDriverScanning:
    case kStateDriver3:
      stopRequest_ = true;
      WriteButton(2);
      host_.UncheckSeparator();
      return;
    case kStateCountScan:
      // Only noted here; the timer handlers act on it, after the current page has been counted if
      // one is being read.
      stopRequest_ = true;
      stopAfterSheet_ = true;
      return;
    default: return;
  }
}

void PanelCore::OnCountOnlyChanged(bool checked) {
  // Sampled first, because the lines below change the flag and the stored button.
  const bool wasRunning = CountScanRunning();
  countOnly = checked;
  host_.WriteCountOnly(checked);
  SetState(state, false, true);
  if (checked && FeedsByHand(block)) {
    if (block.ManualFeed == 3) stopAfterSheet_ = false;
    StartCountScan();
    return;
  }
  WriteButton(0);
  host_.KillTimer(kTimerWaitPaper);
  host_.KillTimer(kTimerRead);
  // A count scan waiting for a hand-fed sheet ends here: its sheet goes out
  // and the scanner gets its own modes back.
  if (wasRunning && !checked && !simulation) {
    ScsiResult sense;
    Run(ObjectPosition(0), nullptr, sense);
    RestoreScannerState();
  }
}

void PanelCore::OnDialogClosing() {
  if (!CountScanRunning()) return;
  host_.KillTimer(kTimerWaitPaper);
  host_.KillTimer(kTimerRead);
  if (!simulation) {
    ScsiResult sense;
    Run(ObjectPosition(0), nullptr, sense);
    RestoreScannerState();
  }
  WriteButton(0);
  SetState(savedState, false, true);
}

void PanelCore::OnTimer(int id) {
  if (id == kTimerWaitPaper)
    CountScanWaitPaper();
  else if (id == kTimerRead)
    CountScanReadData();
}

// False tells the caller to end the count scan: the feeder is empty, or an error that was already
// shown. True with ready unset means look again at the next tick. In mode 3 paper must have been
// seen for AutoStartDelay seconds: with a delay of 2 and paper first seen at 5000 ms, a tick at
// 7000 or later is ready.
bool PanelCore::WaitForPaper(bool& ready) {
  ready = false;
  ScsiResult sense;
  uint8_t status = 1;
  const int32_t mode = FeedMode(copy);
  if (mode == 3) {
    uint8_t paper = 0;
    status = Run(ReadPaperStatus(), &paper, sense);
    if (Ok(status)) {
      if (paper & 1) {
        const uint64_t now = host_.NowMillis();
        if (paperSeenAt_ == 0) paperSeenAt_ = now ? now : 1;
        if (now - paperSeenAt_ >= uint64_t(std::max(0, copy.AutoStartDelay)) * 1000) ready = true;
      } else {
        // Paper taken away restarts the delay.
        paperSeenAt_ = 0;
      }
    }
  } else {
    status = Run(ObjectPosition(1), nullptr, sense);
    if (Ok(status)) {
      ready = true;
    } else if (ScannerMessageId(status, sense) == kMessageNoPage) {
      if (mode == 1) return true;  // no sheet yet: look again
      return false;                // the feeder is empty: the batch is done
    }
  }
  if (!Ok(status)) {
    host_.ShowScannerError(status, sense);
    return false;
  }
  return true;
}

void PanelCore::CountScanWaitPaper() {
  // The timer works as a single shot: it is set again only on the paths that go on waiting, so
  // ticks cannot overlap a running scan.
  host_.KillTimer(kTimerWaitPaper);
  if (stopRequest_) {
    stopRequest_ = false;
    ScsiResult sense;
    Run(ObjectPosition(0), nullptr, sense);
    RestoreScannerState();
    SetState(savedState, false, true);
    WriteButton(0);
    return;
  }
  if (!CountScanSetup()) return;
  bool ready = false;
  if (startRequest_) {
    startRequest_ = false;
    stopAfterSheet_ = false;
    ready = true;
  } else if (!WaitForPaper(ready)) {
    EndCountScan();
    return;
  }
  // While the hold is set, ready paper starts nothing; the first tick that finds it not ready
  // lifts the hold.
  if (copy.ManualFeed == 3 && stopAfterSheet_) {
    if (!ready) stopAfterSheet_ = false;
    host_.SetTimer(kTimerWaitPaper);
    return;
  }
  if (!ready) {
    host_.SetTimer(kTimerWaitPaper);
    return;
  }
  SetState(kStateCountScan, false, true);
  ScsiResult sense;
  uint8_t window = 0;
  const uint8_t status = Run(Scan(false), &window, sense);
  if (Ok(status)) {
    host_.SetTimer(kTimerRead);
    return;
  }
  EndCountScan();
  host_.ShowScannerError(status, sense);
}

// The read timer keeps running until a path kills it, so a plain return means the next tick goes
// on reading. Simulation counts one page per tick until Shift or Stop.
void PanelCore::CountScanReadData() {
  if (simulation) {
    bool stop = host_.ShiftHeld();
    if (!stop) {
      CountPage();
      stop = stopRequest_;
      stopRequest_ = false;
    }
    if (stop) {
      host_.KillTimer(kTimerRead);
      SetState(savedState, false, true);
      WriteButton(0);
    }
    return;
  }
  std::vector<uint8_t> discard(kCountReadPiece);
  ScsiResult sense;
  uint8_t status;
  // A sheet of the count window is a few kilobytes; the bound only guards
  // against a scanner that never ends its page.
  int pieces = 0;
  do {
    status = Run(ReadImage(kCountReadPiece), discard.data(), sense);
  } while (Ok(status) && ++pieces < 4096);
  if (Ok(status)) return;  // still reading: go on at the next tick
  // No sense key with the ILI flag marks the end of a page; any other failure falls through to the
  // error path at the bottom.
  if (sense.key == 0 && sense.ili) {
    CountPage();
    if (stopRequest_) {
      stopRequest_ = false;
      host_.KillTimer(kTimerRead);
      Run(ObjectPosition(0), nullptr, sense);
      EndCountScan();
      return;
    }
    // Hand feeding goes back to waiting between sheets, with the scanner's own modes restored
    // meanwhile; the next paper tick sets the count modes again.
    if (FeedMode(copy) == 1) {
      host_.KillTimer(kTimerRead);
      RestoreScannerState();
      SetState(savedState, false, true);
      WriteButton(kButtonCount);
      host_.SetTimer(kTimerWaitPaper);
      return;
    }
    const uint8_t loaded = Run(ObjectPosition(1), nullptr, sense);
    if (Ok(loaded)) return;
    host_.KillTimer(kTimerRead);
    // An empty feeder ends the batch quietly; a sheet that jams or a cover
    // that opens on the way in is told.
    const int loadMessage = ScannerMessageId(loaded, sense);
    const bool tell = loadMessage != kMessageNoPage && loadMessage != kNoScannerMessage;
    // Kept because the commands below clear and refill sense before the error is shown.
    const ScsiResult loadSense = sense;
    if (copy.ManualFeed == 3) {
      RestoreScannerState();
      SetState(savedState, false, true);
      WriteButton(kButtonCount);
      host_.SetTimer(kTimerWaitPaper);
      return;
    }
    // Count-only stays on here, so Start can count another batch.
    Run(ObjectPosition(0), nullptr, sense);
    RestoreScannerState();
    SetState(savedState, false, true);
    WriteButton(0);
    if (tell) host_.ShowScannerError(loaded, loadSense);
    return;
  }
  host_.KillTimer(kTimerRead);
  // A separate result, so that ejecting the sheet does not overwrite the sense shown below.
  ScsiResult ignored;
  Run(ObjectPosition(0), nullptr, ignored);
  EndCountScan();
  host_.ShowScannerError(status, sense);
}

void PanelCore::OnDriverStatus(int32_t type, int32_t value) {
  switch (type) {
    case 0:
      // The count scan keeps its display; only the state it returns to becomes idle.
      if (state == kStateCountScan) {
        savedState = kStateIdle;
        return;
      }
      SetState(kStateIdle, true, true);
      return;
    case 1:
      // A driver scanning sheet by sheet goes idle between sheets; an
      // operator's Stop it has not taken yet must survive its next start.
      if (state != kStateDriverScanning && host_.StoredButton() != 2) WriteButton(1);
      SetState(kStateDriverScanning, true, true);
      return;
    case 2:
      // Written only on entering the state, so a repeated report does not wipe out a button
      // pressed meanwhile.
      if (state != kStateWaitingForStart) WriteButton(0);
      waitingValue = value;
      SetState(kStateWaitingForStart, true, true);
      return;
    case 3:
    case 4:
    // Types 3, 4 and 5 become states 5, 6 and 7.
    case 5: SetState(uint32_t(type) + 2, true, true); return;
    default: return;
  }
}

// A running count scan works from its own copy of the settings and is left alone; otherwise
// count-only is switched off and must be chosen again for the new feed mode.
void PanelCore::OnManualFeedChanged() {
  if (CountScanRunning()) return;
  countOnly = false;
  host_.SetCountOnlyCheck(false);
  host_.WriteCountOnly(false);
  WriteButton(0);
  SetState(state, false, true);
  host_.KillTimer(kTimerWaitPaper);
  host_.KillTimer(kTimerRead);
}

}  // namespace vz::panel
