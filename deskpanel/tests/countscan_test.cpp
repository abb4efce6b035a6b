// The panel's buttons and its count scan, driven through its timers against
// the virtual scanner.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "deskpanel/panelcore.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/tests/simexecute.h"
#include "simscanner/scanner.h"

namespace vz::panel {
namespace {

// Runs the panel core without a window, a registry or real time: this host passes commands to a
// simulated scanner, and records button values, display states, errors and timers for the tests to
// check. A test sets up the core's block and flags, presses Start or Stop, then fires the timers
// in the host's set by hand until the core has removed them. The count-scan tests also snapshot
// the scanner's modes before and after, because a count scan must hand the scanner back as a
// driver left it.
class SimHost : public PanelHost {
 public:
  explicit SimHost(const std::string& scenario)
      : scanner(vzsim::parseScenario(scenario, "panel"), vzsim::makeMemoryStore()) {}

  uint8_t Execute(const PanelCommand& c, uint8_t* data, ScsiResult& sense) override {
    // Counted before the simulation test, so commands answered with the fixed status 1 are
    // included too.
    ++commands;
    if (simulation) return 1;
    return ExecuteOnSim(scanner, c, data, sense);
  }
  void ShowScannerError(uint8_t status, const ScsiResult& sense) override {
    errors.push_back(ScannerMessageId(status, sense));
  }
  void SearchScanner() override { ++searches; }
  void WriteButton(int32_t v) override { buttons.push_back(v); }
  int32_t StoredButton() override { return buttons.empty() ? 0 : buttons.back(); }
  void WriteCountOnly(bool c) override { countOnlyValue = c; }
  void SaveBlock(const DRVSETTING&) override { ++saves; }
  void SetTimer(int id) override { timers.insert(id); }
  void KillTimer(int id) override { timers.erase(id); }
  void ShowDisplayState(uint32_t s, bool, bool) override { states.push_back(s); }
  void SetCountOnlyCheck(bool c) override { countOnlyBox = c; }
  void UncheckSeparator() override { ++separatorUnchecks; }
  void ShowCounter() override {}
  bool ShiftHeld() override { return shift; }
  uint64_t NowMillis() override { return now; }
  bool DriverCounts() override { return driverCounts; }

  vzsim::Scanner scanner;
  bool simulation = false, shift = false, driverCounts = false;
  uint64_t now = 1000;
  int commands = 0, searches = 0, saves = 0, separatorUnchecks = 0;
  bool countOnlyValue = false, countOnlyBox = true;
  std::vector<int> errors;
  std::vector<int32_t> buttons;
  std::vector<uint32_t> states;
  // A timer stays in the set after it fires, until the core kills it, so an empty set means the
  // core has finished. Setting a running timer again adds nothing.
  std::set<int> timers;
};

// Fires the panel's timers (100 ms apart in the program) until none runs.
int RunTimers(PanelCore& core, SimHost& host, int limit = 500) {
  int ticks = 0;
  while (!host.timers.empty() && ticks < limit) {
    // The lowest id fires first. The set is looked at anew on each pass because OnTimer may add or
    // remove timers.
    const int id = *host.timers.begin();
    core.OnTimer(id);
    host.now += 100;
    ++ticks;
  }
  // A result equal to the limit can mean that timers were still running, so tests that care check
  // the set or the core's state.
  return ticks;
}

// The parts of the scanner's state that a count scan must put back: two mode pages and both window
// descriptors, compared byte for byte.
struct ScannerModes {
  std::array<uint8_t, 20> page32, page36;
  std::array<uint8_t, 52> window0, window1;
  bool operator==(const ScannerModes&) const = default;
};

ScannerModes Modes(vzsim::Scanner& s) {
  const vzsim::ScannerState st = s.snapshot();
  ScannerModes m;
  std::memcpy(m.page32.data(), st.scanPage32, 20);
  std::memcpy(m.page36.data(), st.scanPage36, 20);
  std::memcpy(m.window0.data(), st.windows[0], 52);
  std::memcpy(m.window1.data(), st.windows[1], 52);
  return m;
}

// The scanner's modes as a driver left them: duplex grey windows, edge emphasis.
void DriverModes(vzsim::Scanner& s) {
  std::array<uint8_t, 20> p{};
  // Byte 4 holds the page number and byte 5 the count of bytes after it: 4 + 2 + 14 makes the 20
  // bytes announced in define[4].
  p[4] = 0x32;
  p[5] = 14;
  p[6] = 2;
  const uint8_t define[6] = {0xD6, 0x10, 0, 0, 20, 0};
  s.execute(define, vzsim::Direction::Out, p);
  // Cleared so that nothing set for page 0x32 is carried into page 0x36.
  p = {};
  p[4] = 0x36;
  p[5] = 14;
  p[7] = 2;
  s.execute(define, vzsim::Direction::Out, p);
  for (uint8_t id : {0, 1}) {
    WindowSpec w;
    w.id = id;
    w.xres = w.yres = 200;
    w.width = 1600;
    w.length = 2200;
    w.pageWidth = 1600;
    w.composition = 2;
    w.bits = 8;
    WindowBlock b = SetWindowFromSettings(w);
    // The 52 is the descriptor's length and matches the window arrays in ScannerModes.
    const uint8_t set[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0};
    s.execute(set, vzsim::Direction::Out, b);
  }
}

const char* kFiveSheets = "connection usb\nsheet front=text back=blank count=5\n";

TEST(CountScanTest, CountsEverySheetAndLeavesTheScannersModes) {
  SimHost host(kFiveSheets);
  DriverModes(host.scanner);
  // Taken after DriverModes, so the final comparison is against the driver's values and not the
  // scanner's initial ones.
  const ScannerModes before = Modes(host.scanner);
  PanelCore core(host);
  core.block = InitScanSetting(true);
  core.countOnly = true;
  ASSERT_TRUE(core.OnStartButton());
  // Start writes 3 to Button for a count scan, and the end of the scan writes 0.
  EXPECT_EQ(host.buttons.front(), 3);
  EXPECT_TRUE(core.CountScanRunning());
  RunTimers(core, host);
  EXPECT_EQ(core.counter.Value(), 5u);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(host.buttons.back(), 0);
  EXPECT_FALSE(core.CountScanRunning());
  EXPECT_EQ(core.state, uint32_t(kStateIdle));
  EXPECT_NE(std::find(host.states.begin(), host.states.end(), kStateCountScan), host.states.end());
  EXPECT_TRUE(Modes(host.scanner) == before);
}

TEST(CountScanTest, EndingsAndFaults) {
  struct Case {
    const char* what;
    std::string scenario;
    // Ticks are counted from zero and Stop comes before the tick of that number: with 2, ticks 0
    // and 1 have run, and the sheet then being read still counts, giving 2.
    int stopAfterTicks;  // press Stop after this many ticks (-1: never)
    uint32_t counted;
    std::vector<int> errors;
  };
  const Case cases[] = {
      {"an empty feeder ends silently", "connection usb\n", -1, 0, {}},
      {"a jam on sheet 3", std::string(kFiveSheets) + "fault jam sheet=3 on=0x28\n", -1, 2, {1005}},
      {"cover open while loading", std::string(kFiveSheets) + "fault cover-open on=0x31 after=3\n", -1, 1, {1004}},
      {"MODE SELECT refused", std::string(kFiveSheets) + "fault invalid-param on=0x15\n", -1, 0, {1014}},
      {"Stop ends after the sheet being read", kFiveSheets, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SimHost host(c.scenario);
    DriverModes(host.scanner);
    const ScannerModes before = Modes(host.scanner);
    PanelCore core(host);
    core.block = InitScanSetting(true);
    core.countOnly = true;
    core.OnStartButton();
    // Written out instead of calling RunTimers, so that Stop can be pressed between two ticks. The
    // host's clock stands still here.
    for (int i = 0; i < 500 && !host.timers.empty(); ++i) {
      if (i == c.stopAfterTicks) {
        EXPECT_EQ(core.state, uint32_t(kStateCountScan)) << c.what;
        core.OnStopButton();
      }
      core.OnTimer(*host.timers.begin());
    }
    // The loop also ends after 500 ticks; an empty set shows that the core stopped by itself.
    EXPECT_TRUE(host.timers.empty()) << c.what;
    EXPECT_EQ(core.counter.Value(), c.counted) << c.what;
    EXPECT_EQ(host.errors, c.errors) << c.what;
    EXPECT_EQ(host.buttons.back(), 0) << c.what;
    EXPECT_EQ(core.state, uint32_t(kStateIdle)) << c.what;
    // The modes must come back after every ending, faults and a refused MODE SELECT included.
    EXPECT_TRUE(Modes(host.scanner) == before) << c.what;
    // Of these cases, only the refused MODE SELECT makes the core search for the scanner again.
    EXPECT_EQ(host.searches, std::string(c.what) == "MODE SELECT refused" ? 1 : 0) << c.what;
  }
}

TEST(CountScanTest, HandFeedWaitsForSheetsAndClosingGivesTheScannerBack) {
  // Hand feed 3: the sheet must lie on the sensor for the auto-start delay.
  SimHost host("connection usb\nsheet count=2\n");
  DriverModes(host.scanner);
  const ScannerModes before = Modes(host.scanner);
  PanelCore core(host);
  core.block = InitScanSetting(true);
  core.block.ManualFeed = 3;
  core.block.AutoStartDelay = 1;
  core.OnCountOnlyChanged(true);  // hand feed: the count scan starts at once
  EXPECT_TRUE(core.CountScanRunning());
  EXPECT_TRUE(host.countOnlyValue);
  // Sheets counted one after the other, each after its second on the sensor.
  for (int i = 0; i < 200 && core.counter.Value() < 2; ++i) {
    core.OnTimer(*host.timers.begin());
    // The auto-start delay is measured on this clock; without the step no second would pass and no
    // sheet would be taken.
    host.now += 100;
  }
  EXPECT_EQ(core.counter.Value(), 2u);
  EXPECT_TRUE(core.CountScanRunning());  // waits for the next sheet
  // A hand-feed count scan does not end when the sheets run out, so closing the dialog has to stop
  // the timers and restore the modes.
  core.OnDialogClosing();
  EXPECT_FALSE(core.CountScanRunning());
  EXPECT_TRUE(host.timers.empty());
  EXPECT_TRUE(Modes(host.scanner) == before);

  // Start with Count only and hand feed 1 does nothing; with the driver's
  // service window the driver counts, not the panel.
  SimHost h2(kFiveSheets);
  h2.driverCounts = true;
  PanelCore c2(h2);
  c2.block = InitScanSetting(true);
  c2.countOnly = true;
  c2.block.ManualFeed = 1;
  // The press is accepted, yet neither a Button value nor a scanner command follows.
  EXPECT_TRUE(c2.OnStartButton());
  EXPECT_TRUE(h2.buttons.empty());
  EXPECT_EQ(h2.commands, 0);
  c2.block.ManualFeed = 0;
  c2.OnStartButton();
  RunTimers(c2, h2);
  // The start is now permitted, but with driverCounts set the panel's own counter stays at zero.
  EXPECT_EQ(c2.counter.Value(), 0u);
}

TEST(PanelButtonsTest, StartAndStopByState) {
  struct Case {
    uint32_t state;
    bool countOnly;
    int32_t manualFeed;
    bool startTaken;
    std::vector<int32_t> afterStart, afterStop;
  };
  // For example, {2, false, 1, true, {}, {2}} is state 2 with hand feed 1: Start is taken but
  // writes no Button, and Stop then writes 2.
  const Case cases[] = {
      {0, false, 0, true, {1}, {}},  {1, false, 0, false, {}, {2}}, {2, false, 0, true, {1}, {2}},
      {2, false, 1, true, {}, {2}},  {2, true, 3, true, {}, {}},  // Stop leaves Button alone
      {5, false, 0, true, {1}, {2}}, {6, false, 0, false, {}, {}},  {7, false, 0, false, {}, {}},
  };
  for (const Case& c : cases) {
    SimHost host("connection usb\n");
    host.simulation = true;
    PanelCore core(host);
    core.block = InitScanSetting(true);
    core.block.ManualFeed = c.manualFeed;
    core.countOnly = c.countOnly;
    // Set directly, to test each state without the driver messages that lead to it.
    core.state = c.state;
    EXPECT_EQ(core.OnStartButton(), c.startTaken) << c.state;
    if (c.countOnly) host.timers.clear();
    EXPECT_EQ(host.buttons, c.afterStart) << c.state;
    // Emptied so that the next comparison sees only what Stop writes.
    host.buttons.clear();
    core.OnStopButton();
    EXPECT_EQ(host.buttons, c.afterStop) << c.state;
  }
}

TEST(PanelButtonsTest, DriverStatusAndSimulatedCount) {
  SimHost host("connection usb\n");
  host.simulation = true;
  PanelCore core(host);
  // A separate flag from the host's: the host's one makes Execute answer without the scanner, this
  // one belongs to the core.
  core.simulation = true;
  core.block = InitScanSetting(true);
  core.OnDriverStatus(2, 1);
  EXPECT_EQ(core.state, uint32_t(kStateWaitingForStart));
  EXPECT_EQ(core.waitingValue, 1);
  EXPECT_EQ(host.buttons, (std::vector<int32_t>{0}));
  core.OnDriverStatus(2, 0);  // already waiting: Button is not written again
  EXPECT_EQ(host.buttons.size(), 1u);
  core.OnDriverStatus(4, 0);
  EXPECT_EQ(core.state, 6u);
  // Status 9 leaves the state as it was, at the 6 that status 4 had set.
  core.OnDriverStatus(9, 0);
  EXPECT_EQ(core.state, 6u);
  core.OnDriverStatus(0, 0);
  // A Stop pressed while the driver scans survives the driver's idle spell
  // between two sheets.
  core.OnDriverStatus(1, 0);
  core.OnStopButton();
  core.OnDriverStatus(0, 0);
  core.OnDriverStatus(1, 0);
  EXPECT_EQ(host.buttons.back(), 2);
  // Waiting for Start again is what clears the kept Stop: Button goes from 2 back to 0.
  core.OnDriverStatus(2, 1);
  EXPECT_EQ(host.buttons.back(), 0);
  core.OnDriverStatus(0, 0);

  // In simulation a count scan counts a page every tick until Stop.
  core.countOnly = true;
  core.OnStartButton();
  for (int i = 0; i < 12; ++i) core.OnTimer(*host.timers.begin());
  EXPECT_EQ(core.state, uint32_t(kStateCountScan));
  const uint32_t counted = core.counter.Value();
  EXPECT_GE(counted, 10u);
  // The driver going idle meanwhile only changes where the count scan returns to.
  core.OnDriverStatus(0, 0);
  EXPECT_EQ(core.state, uint32_t(kStateCountScan));
  core.OnStopButton();
  RunTimers(core, host);
  // Stop takes effect on a later tick, so one more page is counted after it.
  EXPECT_EQ(core.counter.Value(), counted + 1);
  EXPECT_EQ(core.state, uint32_t(kStateIdle));
  EXPECT_EQ(host.buttons.back(), 0);
}

}  // namespace
}  // namespace vz::panel
