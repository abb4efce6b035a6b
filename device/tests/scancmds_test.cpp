// Scan commands over a recording host: the blocks' bytes, the order of the
// driver's steps, and that every error leaving a feeding step first reports
// the driver idle and unloads the sheet.
#include "device/scancmds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/commandstate.h"
#include "device/geometry.h"
#include "device/tests/hexbytes.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tests/isistest.h"

namespace vz {
namespace {

using testing::Hex;

// Records every step as a line; commands fail as scripted per operation code.
class RecordingCommandHost : public ScanCommandHost {
 public:
  std::vector<std::string> steps;
  // One code is used up per command with that opcode; a code of 0 lets that command succeed, and
  // so does an empty queue. Load and unload share opcode 0x31 and therefore share one queue.
  std::map<uint8_t, std::deque<int32_t>> failures;  // opcode -> codes of the next sends
  std::deque<int32_t> settingsFailures, waitFailures;
  int32_t manualFeed = 0;
  long scanAhead = 0;
  bool prescanAvailable = false;
  // A test that reaches PrescanDialog must put an answer here first, because front() on an empty
  // deque is undefined.
  std::deque<int32_t> prescanAnswers;
  uint8_t imageSize[kImageSizeBytes] = {};
  int32_t detectionReadError = 0;
  std::optional<DetectedWidth> inImage;
  std::function<void()> onCommand;  // runs inside every command
  std::function<void()> onWait;     // runs while the operator is waited for
  uint32_t now = 1000;

  // Only the first two bytes are recorded, which is enough to tell the load (31 01) from the
  // unload (31 00).
  void ExecCommand(SDKCmdC& cdb) override { Run(cdb, "cmd " + Hex(cdb.Bytes().first(2))); }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    // A scripted failure throws here, before the copy, so the caller's buffer stays untouched on
    // error.
    Run(cdb, "read " + Hex(cdb.Bytes()));
    std::memcpy(buffer, imageSize, std::min<uint32_t>(length, kImageSizeBytes));
  }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t length) override {
    Run(cdb, "write " + Hex(cdb.Bytes()) + " / " + Hex(data.Bytes().first(length)));
  }
  bool IsSimulated() const override { return simulated; }
  void LogText(const char* text) override { log.emplace_back(text); }
  uint32_t Now() override { return now; }
  int32_t ManualFeed() override { return manualFeed; }
  long ScanAhead() override { return scanAhead; }
  long DetectPageSize() override { return 0; }
  void FixScannerBits() override { steps.push_back("bits"); }
  void SendSettingToScanner() override {
    steps.push_back("settings");
    // The step is recorded before the failure, so refused settings still show up in the list.
    Fail(settingsFailures);
  }
  void SendDriverStatusToPanel(int32_t status, int32_t option) override {
    steps.push_back("status " + std::to_string(status) + " " + std::to_string(option));
  }
  void WaitForPaper(int32_t feed, bool clearStop) override {
    steps.push_back("wait " + std::to_string(feed) + (clearStop ? " clear" : ""));
    if (onWait) onWait();
    Fail(waitFailures);
  }
  bool PrescanAvailable() override { return prescanAvailable; }
  int32_t PrescanDialog(int32_t kind) override {
    steps.push_back("prescan " + std::to_string(kind));
    const int32_t a = prescanAnswers.front();
    prescanAnswers.pop_front();
    return a;
  }
  void SendSettingsToPanel(int32_t options, uint32_t mask) override {
    char b[64];
    std::snprintf(b, sizeof b, "panel settings %d %#x", options, mask);
    steps.push_back(b);
  }
  void GetSettingFromPanel(int32_t how) override { steps.push_back("from panel " + std::to_string(how)); }
  void KeepPrescanWidths() override { steps.push_back("widths"); }
  void ReadDetectionLines(uint64_t bytes) override {
    steps.push_back("detect read " + std::to_string(bytes));
    if (detectionReadError) SDKThrow(detectionReadError);
  }
  std::optional<DetectedWidth> DetectWidthInLines(uint32_t first, uint32_t lines) override {
    steps.push_back("detect " + std::to_string(first) + " " + std::to_string(lines));
    return inImage;
  }

  bool simulated = false;
  std::vector<std::string> log;
  // Counts steps by their beginning: rfind with position 0 can only match at the start, and each
  // true adds 1. "wait 1" therefore also counts "wait 1 clear".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& s : steps) n += s.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  // Takes the code off the queue before throwing, so one scripted failure hits one call and a
  // retry gets through.
  static void Fail(std::deque<int32_t>& q) {
    if (q.empty()) return;
    const int32_t code = q.front();
    q.pop_front();
    if (code) SDKThrow(code);
  }
  // The order matters: the step is recorded first, then the hook runs as if the command were still
  // out, and only then does the scripted failure end it. A command started by the hook is thus
  // listed after the one that contains it.
  void Run(SDKCmdC& cdb, std::string step) {
    steps.push_back(std::move(step));
    if (onCommand) onCommand();
    auto it = failures.find(cdb.GetBuffer()[0]);
    if (it != failures.end()) Fail(it->second);
  }
};

const std::string kLoad = "cmd 31 01", kUnload = "cmd 31 00";

TEST(ScanCommandBlocks, Bytes) {
  EXPECT_EQ(Hex(ScanCDB().Bytes()), "1B 00 00 00 01 00");
  EXPECT_EQ(Hex(ScanData().Bytes()), "00 01");
  EXPECT_EQ(Hex(ObjectPositionCDB().Bytes()), "31 01 00 00 00 00 00 00 00 00");
  AbortCDB abort;
  abort.PositionFunction.Set(kPositionUnload);
  EXPECT_EQ(Hex(abort.Bytes()), "31 00 00 00 00 00 00 00 00 00");
  EXPECT_STREQ(abort.GetName(), "AbortCDB");
  EXPECT_EQ(Hex(StopBatchCDB().Bytes()), "D8 00 00 00 00 00");
  EXPECT_EQ(Hex(ClipWindowCDB().Bytes()), "E4 00 00 00 00 00 00 00 00 00");
}

// The host and the state are declared before the commands because members are constructed in that
// order and the commands are built on both.
class ScanCommandsTest : public ::testing::Test {
 protected:
  RecordingCommandHost host;
  ScanCommandState state;
  ScanCommands cmds{host, state};
};

TEST_F(ScanCommandsTest, ScanSendsTheWindowList) {
  cmds.ExecScanCommand(false, false, false);
  EXPECT_EQ(host.steps, (std::vector<std::string>{"bits", "settings", "status 1 0", "write 1B 00 00 00 01 00 / 00"}));
  EXPECT_TRUE(state.scanCommandExecuted);

  // Each flag alone makes the scan cover two windows: the length byte of the block becomes 2 and
  // the window list 00 01, against length 1 and list 00 above.
  for (auto both : {&ScanCommandState::duplexWhenDefineScanMode, &ScanCommandState::blankSkipSheet,
                    &ScanCommandState::spreadSheet}) {
    ScanCommandState s;
    s.*both = true;
    RecordingCommandHost h;
    ScanCommands(h, s).ExecScanCommand(false, false, false);
    EXPECT_EQ(h.steps.back(), "write 1B 00 00 00 02 00 / 00 01");
  }

  // The panel feeds the sheet first.
  host.steps.clear();
  host.manualFeed = 2;
  cmds.ExecScanCommand(false, false, false);
  // Index 2 follows "bits" and "settings": the sheet is loaded once the scanner has its settings
  // and before the driver reports itself busy, which was the third step without a panel feed.
  EXPECT_EQ(host.steps[2], kLoad);
}

// A batch separation status of 1 holds the scan back without any step. With status 2 and an
// accepted prescan nothing is sent either, but the scan counts as started, unless scan-ahead is
// on.
TEST_F(ScanCommandsTest, NoScanWhileBatchSeparationOrPrescanDecides) {
  state.batchSepStatus = 1;
  cmds.ExecScanCommand(true, true, false);
  EXPECT_TRUE(host.steps.empty());

  state.batchSepStatus = 2;
  state.prescanStatus = 1;
  cmds.ExecScanCommand(true, true, false);
  EXPECT_TRUE(state.scanCommandExecuted);  // the prescan's CLIP WINDOW started it
  state.scanCommandExecuted = false;
  host.scanAhead = 1;
  cmds.ExecScanCommand(true, true, false);
  EXPECT_FALSE(state.scanCommandExecuted);
  EXPECT_TRUE(host.steps.empty());
}

TEST_F(ScanCommandsTest, ErrorsLeaveIdleAndUnloaded) {
  // One failing scan per row: the setup scripts the host, and code is what ExecScanCommand must
  // throw. The second row allows waiting but still throws, since an automatic feed has no operator
  // to wait for.
  struct Row {
    const char* what;
    std::function<void(RecordingCommandHost&)> setup;
    bool waitOnNoPaper;
    int32_t code;
  } rows[] = {
      {"empty feeder, no wait", [](RecordingCommandHost& h) { h.failures[0x1B] = {PIX_ERR_NOPAGE}; }, false,
       PIX_ERR_NOPAGE},
      {"empty feeder, automatic feed", [](RecordingCommandHost& h) { h.failures[0x1B] = {PIX_ERR_NOPAGE}; }, true,
       PIX_ERR_NOPAGE},
      {"scanner error", [](RecordingCommandHost& h) { h.failures[0x1B] = {PIX_ERR_HARDWARE}; }, true, PIX_ERR_HARDWARE},
      {"settings refused", [](RecordingCommandHost& h) { h.settingsFailures = {PIX_ERR_CHECKCONDITION}; }, true,
       PIX_ERR_CHECKCONDITION},
      {"panel feed fails", [](RecordingCommandHost& h) { h.manualFeed = 2, h.failures[0x31] = {PIX_ERR_MEDIUM}; }, true,
       PIX_ERR_MEDIUM},
      {"operator gives up waiting",
       [](RecordingCommandHost& h) {
         // The empty feeder starts the wait, and the wait's own error then replaces the no-page
         // code.
         h.manualFeed = 3, h.failures[0x1B] = {PIX_ERR_NOPAGE}, h.waitFailures = {PIX_ERR_CANCEL};
       },
       true, PIX_ERR_CANCEL},
  };
  for (const Row& r : rows) {
    RecordingCommandHost h;
    ScanCommandState s;
    r.setup(h);
    EXPECT_EQ(CodeOf([&] { ScanCommands(h, s).ExecScanCommand(r.waitOnNoPaper, false, true); }), r.code) << r.what;
    // ASSERT stops here when there are too few steps; the unsigned size() - 3 below would
    // otherwise wrap and index outside the vector.
    ASSERT_GE(h.steps.size(), 3u) << r.what;
    // The first idle report comes from the failing scan and the last one from the unload itself. A
    // single unload in the whole list shows that nested error handling does not eject the sheet
    // twice.
    EXPECT_EQ(h.steps[h.steps.size() - 3], "status 0 0") << r.what;
    EXPECT_EQ(h.steps[h.steps.size() - 2], kUnload) << r.what;
    EXPECT_EQ(h.steps.back(), "status 0 0") << r.what;
    EXPECT_EQ(h.Count(kUnload), 1) << r.what;
    EXPECT_EQ(h.log.back(), "ExecScanCommand; throw " + std::to_string(r.code)) << r.what;
    EXPECT_FALSE(s.scanCommandExecuted) << r.what;
  }
}

TEST_F(ScanCommandsTest, ManualFeedWaitsForPaperAndTriesAgain) {
  host.manualFeed = 3;
  // Only the first SCAN fails, so the wait is followed by a second SCAN that succeeds: two writes
  // and no unload in between.
  host.failures[0x1B] = {PIX_ERR_NOPAGE};
  cmds.ExecScanCommand(true, false, true);
  EXPECT_EQ(host.Count("wait 3 clear"), 1);
  EXPECT_EQ(host.Count("write 1B"), 2);
  EXPECT_EQ(host.Count(kUnload), 0);
  EXPECT_TRUE(state.scanCommandExecuted);

  // The panel's Start ends the wait of the other feeds; a separation that
  // arrived meanwhile ends the command.
  RecordingCommandHost h;
  ScanCommandState s;
  h.manualFeed = 1;
  h.failures[0x1B] = {PIX_ERR_NOPAGE};
  // The wait returns normally, but the status it leaves behind keeps the command from sending SCAN
  // again. One write is expected instead of the two above, and no error.
  h.onWait = [&] { s.batchSepStatus = 2; };
  ScanCommands(h, s).ExecScanCommand(true, false, false);
  EXPECT_EQ(h.Count("wait 1"), 1);
  EXPECT_EQ(h.Count("write 1B"), 1);
}

TEST_F(ScanCommandsTest, PrescanResults) {
  host.prescanAvailable = true;
  host.prescanAnswers = {PRESCAN_OK};
  state.twainPreview = true;
  cmds.ExecScanCommand(false, true, false);
  // There is no SCAN block in this list: after an accepted prescan the CLIP WINDOW command (E4)
  // starts the sheet. The panel's changes are fetched before the driver reports itself busy and
  // the widths are kept.
  EXPECT_EQ(host.steps, (std::vector<std::string>{"panel settings 0 0x1600078", "settings", "prescan 3", "from panel 2",
                                                  "status 1 0", "widths", "cmd E4 00"}));
  EXPECT_EQ(state.prescanStatus, 1);
  EXPECT_TRUE(state.scanCommandExecuted);
  EXPECT_FALSE(state.inPrescan);

  // Not found or not checked: the scan goes on without a prescan.
  for (int32_t answer : {PRESCAN_PANELNOTFOUND, PRESCAN_NOTCHECKED}) {
    RecordingCommandHost h;
    ScanCommandState s;
    h.prescanAvailable = true;
    h.prescanAnswers = {answer};
    ScanCommands(h, s).ExecScanCommand(false, true, false);
    EXPECT_EQ(s.prescanStatus, 0);
    EXPECT_EQ(h.steps.back(), "write 1B 00 00 00 01 00 / 00");
  }

  // Cancel, an unknown answer, and a failure on the way: unloaded once.
  struct Row {
    // An answer of 9 stands for one the driver does not know. In the last row the error comes from
    // sending the settings, which in the list above happens before the dialog opens, so PRESCAN_OK
    // does not get a say.
    int32_t answer, settingsError, code;
  } rows[] = {
      {PRESCAN_CANCEL, 0, PIX_ERR_NOPAGE}, {9, 0, PIX_ERR_UNKNOWN}, {PRESCAN_OK, PIX_ERR_HARDWARE, PIX_ERR_HARDWARE}};
  for (const Row& r : rows) {
    RecordingCommandHost h;
    ScanCommandState s;
    h.prescanAvailable = true;
    h.prescanAnswers = {r.answer};
    if (r.settingsError) h.settingsFailures = {r.settingsError};
    EXPECT_EQ(CodeOf([&] { ScanCommands(h, s).ExecScanCommand(true, true, false); }), r.code) << r.answer;
    EXPECT_EQ(h.Count(kUnload), 1) << r.answer;
    EXPECT_EQ(h.Count("write 1B"), 0) << r.answer;
    EXPECT_EQ(h.steps.back(), "status 0 0") << r.answer;
    // Only a cancel counts as running out of paper: it throws the no-page code and stamps the time
    // from the host's clock, 1000. The other two errors leave the stamp at 0.
    EXPECT_EQ(s.noPageTime, r.answer == PRESCAN_CANCEL ? 1000u : 0u) << r.answer;
  }

  // No prescan while the pages come from the buffer, or without the panel.
  RecordingCommandHost h;
  ScanCommandState s;
  s.blankSkipReadMode = BlankSkipReadMode::FromBuffer;
  h.prescanAvailable = true;
  // No answer is queued here, so the empty step list also depends on returning before the dialog.
  ScanCommands(h, s).ExecPrescan();
  EXPECT_TRUE(h.steps.empty());
}

TEST_F(ScanCommandsTest, UnloadNeverNestsNorFails) {
  // An unload asked for from inside the unload's own command is dropped.
  host.onCommand = [&] { cmds.ExecAbortCommand(false); };
  // The hook calls the unload again while the first one is still inside its command. The inner
  // call only writes a log line, so the list holds one unload and one status report.
  cmds.ExecAbortCommand(true);
  EXPECT_EQ(host.steps, (std::vector<std::string>{kUnload, "status 0 0"}));
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "Skip ExecAbortCommand because bExec"), 1);

  // Its own error is logged, not passed on; afterwards it runs again.
  host.onCommand = nullptr;
  host.steps.clear();
  host.failures[0x31] = {PIX_ERR_HARDWARE};
  cmds.ExecAbortCommand(false);
  EXPECT_EQ(host.log.back(), "ExecAbortCommand --> Error -4431 raised and ignored");
  // The queue is empty now, so this call succeeds. That it sends a command at all shows that the
  // guard against nesting is cleared even when the command before it failed.
  cmds.ExecAbortCommand(false);
  EXPECT_EQ(host.Count(kUnload), 2);

  // Not started: nothing; ending with ReleaseUnitDisabled: no command.
  host.steps.clear();
  state.driverStarted = false;
  cmds.ExecAbortCommand(true);
  EXPECT_TRUE(host.steps.empty());
  state.driverStarted = true;
  // With both flags set the unload command is left out, but the panel is still told that the
  // driver is idle.
  state.releaseUnitDisabled = state.endDriver = true;
  cmds.ExecAbortCommand(true);
  EXPECT_EQ(host.steps, (std::vector<std::string>{"status 0 0"}));
}

TEST_F(ScanCommandsTest, LoadAndStopBatch) {
  state.noPageTime = 5;
  state.blankSkipReadMode = BlankSkipReadMode::FromBuffer;
  cmds.ExecObjectPositionCommand();
  EXPECT_TRUE(host.steps.empty());
  // The old no-paper time of 5 is cleared even though no command is sent while pages come from the
  // buffer.
  EXPECT_EQ(state.noPageTime, 0u);

  state.blankSkipReadMode = BlankSkipReadMode::Direct;
  // The two calls below take these codes in turn. The no-page error stamps the time with the
  // clock's 1000, and the hardware error after it brings the stamp back to 0, so an old stamp does
  // not outlive a different failure.
  host.failures[0x31] = {PIX_ERR_NOPAGE, PIX_ERR_HARDWARE};
  EXPECT_EQ(CodeOf([&] { cmds.ExecObjectPositionCommand(); }), PIX_ERR_NOPAGE);
  EXPECT_EQ(state.noPageTime, 1000u);
  EXPECT_EQ(CodeOf([&] { cmds.ExecObjectPositionCommand(); }), PIX_ERR_HARDWARE);
  EXPECT_EQ(state.noPageTime, 0u);
  EXPECT_EQ(host.Count(kUnload), 0);  // the scan cycle decides

  host.steps.clear();
  cmds.ExecStopBatchCommand(true);
  EXPECT_EQ(host.steps, (std::vector<std::string>{"cmd D8 00", "status 0 0"}));
  // simulatedStop is set only when the host says it is simulated; with a real scanner the command
  // itself ends the batch.
  EXPECT_FALSE(state.simulatedStop);
  host.simulated = true;
  cmds.ExecStopBatchCommand(false);
  EXPECT_TRUE(state.simulatedStop);
  state.driverLoaded = false;
  host.steps.clear();
  cmds.ExecStopBatchCommand(true);
  EXPECT_TRUE(host.steps.empty());
}

// The driver's members as the commands' state is copied from and back to.
struct DriverMembers {
  int32_t prescanStatus = 0, batchSepStatus = 0;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  bool inPrescan = false, scanCommandExecuted = false, simulatedStop = false;
  uint32_t noPageTime = 0;
  std::recursive_mutex sepLock;
  // The result refers to this object's own members, so the object must outlive any
  // CommandStateCopy made from it. The order follows the fields of CommandStateMembers, because
  // the braces fill them by position.
  CommandStateMembers Refs() {
    return {prescanStatus,       batchSepStatus, blankSkipReadMode, inPrescan,
            scanCommandExecuted, noPageTime,     simulatedStop,     sepLock};
  }
};

TEST(CommandStateCopy, KeepsASeparationRecordedDuringTheCommand) {
  DriverMembers d;
  RecordingCommandHost host;
  ScanCommandState state;
  {
    // The copy fills the state from the driver here and writes it back when the block ends, which
    // is why the driver's members are checked only after the closing brace.
    CommandStateCopy copy(d.Refs(), state);
    // The application's thread records a separator while SCAN is out.
    host.onCommand = [&] {
      // The lock is recursive, so the test's own thread could take it even if the copy were
      // holding it. A second thread with a join would hang in that case, so this also checks that
      // the lock is free while a command is out.
      std::thread([&] {
        std::lock_guard lock(d.sepLock);
        d.batchSepStatus = 1;
      }).join();
    };
    ScanCommands(host, state).ExecScanCommand(false, false, false);
  }
  // The command's copy of the status still holds 0. Writing it back blindly would replace the 1
  // recorded by the other thread and lose the separation.
  EXPECT_EQ(d.batchSepStatus, 1);
  EXPECT_TRUE(d.scanCommandExecuted);  // what the command changed is written back
}

TEST(CommandStateCopy, PaperWaitInsideACommandWorksOnTheDriver) {
  // One paper wait per row: code is the error the command ends with, 0 for none, scans is the
  // number of SCAN blocks sent, and the last two fields are what the driver must hold after the
  // copy is written back.
  struct Row {
    const char* what;
    int32_t feed;
    std::function<void(DriverMembers&)> wait;  // what the wait does to the driver
    int32_t code, scans, batchSepStatus;
    uint32_t noPageTime;
  };
  const Row rows[] = {
      {"a separator recorded by the wait ends the command", 3, [](DriverMembers& d) { d.batchSepStatus = 1; }, 0, 1, 1,
       0},
      {"the stopped wait's no-paper time stays", 3,
       [](DriverMembers& d) {
         // 4242 differs from the host's clock of 1000, so a command that stamped the time again on
         // its way out would be noticed.
         d.noPageTime = 4242;
         SDKThrow(PIX_ERR_NOPAGE);
       },
       PIX_ERR_NOPAGE, 1, 0, 4242},
      // The panel's feed: the failed OBJECT POSITION's no-paper time reaches
      // the wait, which clears it when the operator starts.
      {"the wait sees the command's no-paper time", 2,
       [](DriverMembers& d) {
         // The stamp was made in the command's state, so finding 1000 here shows that the state is
         // handed to the driver before the wait runs.
         EXPECT_EQ(d.noPageTime, 1000u);
         d.noPageTime = 0;
       },
       0, 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DriverMembers d;
    RecordingCommandHost host;
    ScanCommandState state;
    host.manualFeed = r.feed;
    // With the panel's feed the load (31) comes first and has to fail to cause a wait; with the
    // other feed it is the SCAN (1B). The single code leaves later commands working, among them
    // the unload that shares opcode 31.
    host.failures[r.feed == 2 ? 0x31 : 0x1B] = {PIX_ERR_NOPAGE};
    int32_t code = 0;
    {
      CommandStateCopy copy(d.Refs(), state);
      // AroundDriverCall lets the wait work on the driver's members and brings its changes back
      // into the command's state. Without the way back, the separator in the first row would be
      // missed and a second SCAN sent.
      host.onWait = [&] { copy.AroundDriverCall([&] { r.wait(d); }); };
      code = CodeOf([&] { ScanCommands(host, state).ExecScanCommand(true, false, true); });
    }
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(host.Count("wait"), 1);
    EXPECT_EQ(host.Count("write 1B"), r.scans);
    EXPECT_EQ(d.batchSepStatus, r.batchSepStatus);
    EXPECT_EQ(d.noPageTime, r.noPageTime);
  }
}

TEST(ImageSize, DataToPixelsAndDetectionLines) {
  // Positions are high byte first and in 1/1200 inch: 0x04B0 is 1200, one inch, or 300 pixels at
  // 300 dpi, and 0x12C0 is 4800, four inches, or 1200 pixels.
  const uint8_t data[kImageSizeBytes] = {0, 0, 0x04, 0xB0, 0, 0, 0, 0, 0, 0, 0x12, 0xC0, 0, 0, 0, 0};
  const DetectedWidth d = ImageSizeToPixels(data, 300);
  EXPECT_EQ(d.x, 300);
  EXPECT_EQ(d.width, 1200);

  // The margin's lines are part of the total: a margin of 5 at 200 dpi gives 39 lines, and 118 +
  // 39 = 157 becomes 158. A speed of 1 reads about half the strip, 88 lines instead of 178.
  struct Row {
    int32_t yres, xres;
    long speed;
    int32_t margin;
    uint32_t bpl, lines, marginLines;
  } rows[] = {
      {200, 200, 0, 0, 1700, 118, 0},
      {300, 300, 0, 0, 2550, 178, 0},  // 177 lines of 2550 bytes are no multiple of 8
      {300, 300, 1, 0, 2550, 88, 0},
      {200, 200, 0, 5, 1700, 158, 39},  // 157 rounded up to even
  };
  for (const Row& r : rows) {
    const DetectionRead read = DetectionReadSize(r.yres, r.xres, r.speed, r.margin, r.bpl);
    EXPECT_EQ(read.lines, r.lines) << r.yres;
    // Widening before the multiplication keeps the expected product from wrapping at 32 bits.
    EXPECT_EQ(read.bytes, uint64_t{r.lines} * r.bpl) << r.yres;
    EXPECT_EQ(read.marginLines, r.marginLines) << r.yres;
  }
}

class ReadImageSizeTest : public ScanCommandsTest {
 protected:
  ReadImageSizeTest() {
    g.xResolution = g.yResolution = 200;
    request.originalBytesPerTransferWidth = 2016;
    request.originalWidthForDetectPageSize = 2016;
    request.xPosition = 10;
  }
  // The geometry is built anew from g on each call, so a test can change g or the request between
  // reads.
  LimitedWidth Read() { return cmds.ExecReadImageSize(request, ScanGeometry(g)); }
  GeometryInputs g;
  ImageSizeRequest request;
};

TEST_F(ReadImageSizeTest, ScannerReportsTheSize) {
  // This capability bit makes the command ask the scanner for the size; in the tests that leave it
  // unset, the width is looked for in the image lines instead.
  request.capabilities = 0x80;
  // Left edge 1 inch, width 6 inches.
  const uint8_t data[kImageSizeBytes] = {0, 0, 0x04, 0xB0, 0, 0, 0, 0, 0, 0, 0x1C, 0x20, 0, 0, 0, 0};
  std::memcpy(host.imageSize, data, sizeof data);
  const LimitedWidth w = Read();
  EXPECT_EQ(host.steps[0], "read 28 00 80 00 00 00 00 00 10 00");
  // The detection lines are read even though the scanner has already given the size: 118 lines of
  // 2016 bytes at 200 dpi.
  EXPECT_EQ(host.steps[1], "detect read " + std::to_string(118 * 2016));
  EXPECT_EQ(w.detected.x, 200);
  // 0x1C20 is 7200 units of 1/1200 inch, so 6 inches at 200 dpi make 1200 pixels.
  EXPECT_EQ(w.detected.width, 1200);
  EXPECT_EQ(w.scan.x, 200);
  EXPECT_EQ(w.scan.width, 1200);

  host.failures[0x28] = {PIX_ERR_HARDWARE};
  EXPECT_EQ(CodeOf([&] { Read(); }), PIX_ERR_HARDWARE);
  EXPECT_EQ(host.log.back(), "DetectImageWidth; throw -4431");
}

TEST_F(ReadImageSizeTest, FoundInTheImage) {
  // With a maximum width of 2016, a sheet not found starts at the requested 10 and keeps 2016 - 10
  // = 2006, and one found at 1000 is cut to 1016. A margin of 5 is 39 pixels: the scan starts at
  // 100 - 39 = 61 and is 1500 + 78 = 1578 wide, while the detected width stays as found. A scan
  // width of 3 is raised to 64.
  struct Row {
    const char* what;
    std::optional<DetectedWidth> found;
    int32_t margin;
    DetectedWidth detected, scan;
  } rows[] = {
      {"found", DetectedWidth{100, 1500}, 0, {100, 1500}, {100, 1500}},
      {"not found", std::nullopt, 0, {10, 2006}, {10, 2006}},  // cut at the maximum width
      {"width 0", DetectedWidth{50, 0}, 0, {0, 2016}, {0, 2016}},
      {"past the right edge", DetectedWidth{1000, 1500}, 0, {1000, 1016}, {1000, 1016}},
      {"with margin", DetectedWidth{100, 1500}, 5, {100, 1500}, {61, 1578}},
      {"tiny", DetectedWidth{100, 3}, 0, {100, 3}, {100, 64}},
  };
  for (const Row& r : rows) {
    host.inImage = r.found;
    request.marginXLength = request.marginYLength = r.margin;
    const LimitedWidth w = Read();
    EXPECT_EQ(w.detected.x, r.detected.x) << r.what;
    EXPECT_EQ(w.detected.width, r.detected.width) << r.what;
    EXPECT_EQ(w.scan.x, r.scan.x) << r.what;
    EXPECT_EQ(w.scan.width, r.scan.width) << r.what;
  }
  // The top margin's lines are not examined.
  request.marginYLength = 5;
  Read();
  EXPECT_EQ(host.steps.back(), "detect 39 118");

  // A sheet shorter than the detection lines: its whole width.
  host.detectionReadError = PIX_ERR_SHORTPAGE;
  request.marginTag = 1;
  request.marginXLength = 5;
  const LimitedWidth whole = Read();
  // Here the margin is not cut at the sheet's limits: the left edge becomes -29 and the width
  // 2094, beyond the maximum of 2016. The width scripted in the host plays no part, as there are
  // too few lines to search.
  EXPECT_EQ(whole.scan.x, 10 - 39);
  EXPECT_EQ(whole.scan.width, 2016 + 78);
  // Only the short page is turned into a result; another error from the same read reaches the
  // caller.
  host.detectionReadError = PIX_ERR_MEMORY;
  EXPECT_EQ(CodeOf([&] { Read(); }), PIX_ERR_MEMORY);
}

TEST(PrescanWidths, DetectionUsesTheMaximumWidth) {
  PrescanWidthInputs in{.detectPageSize = true, .maximumWidth = 2016, .bitsPerSampleOfScanner = 1};
  PrescanWidths w = ComputePrescanWidths(in);
  EXPECT_EQ(w.originalWidthForDetectPageSize, 2016);
  // The scanner bits are 1, yet the line takes 2016 bytes, one for each pixel. With a user gamma
  // it stays line art, and 2016 / 8 = 252.
  EXPECT_EQ(w.originalBytesPerTransferWidth, 2016u);  // grey for the detection
  in.gamma = 1;
  EXPECT_EQ(ComputePrescanWidths(in).originalBytesPerTransferWidth, 252u);
  in.samplesPerPixel = 3;
  in.bitsPerSampleOfScanner = 8;
  in.colorSmoothing = true;
  w = ComputePrescanWidths(in);
  // Three samples of one byte make 2016 * 3 = 6048 bytes a line, and smoothing asks for three
  // times that.
  EXPECT_EQ(w.originalBytesPerTransferWidthSmoothing, 6048u * 3);
  // Without page-size detection the maximum width plays no part and the page's own three values
  // come back unchanged.
  in.detectPageSize = false;
  in.bytesPerTransferWidth = 111;
  in.bytesPerTransferWidthSmoothing = 222;
  in.limitedImageWidth = 333;
  w = ComputePrescanWidths(in);
  EXPECT_EQ(w.originalBytesPerTransferWidth, 111u);
  EXPECT_EQ(w.originalBytesPerTransferWidthSmoothing, 222u);
  EXPECT_EQ(w.originalWidthForDetectPageSize, 333);
}

// After an accepted prescan the sheet comes with the prescan's window (raw
// tones, grey unless a user gamma asks for line art): the page's filters
// take what that window sends, so the reads expect the window's bits, and
// the driver puts the operator's tone on grey pages itself.
TEST(PrescanWidths, ThePagesFiltersFollowThePrescansWindow) {
  // windowBits is the depth the prescan's window sends. A gamma alone gives 1 bit, but together
  // with the text-enhanced dither it is 8 again.
  struct Case {
    FilterInputs in;
    int32_t windowBits;
  };
  const Case cases[] = {
      {{}, 8},
      {{.dither = kDitherErrorDiffusion}, 8},
      {{.dither = kDitherTextEnhanced}, 8},
      {{.brightnessAuto = 1}, 8},
      {{.gamma = 1}, 1},
      {{.dither = kDitherTextEnhanced, .gamma = 1}, 8},
      {{.bitsPerSample = 8}, 8},
      {{.bitsPerSample = 8, .samplesPerPixel = 3}, 8},
  };
  for (const Case& c : cases) {
    FilterInputs in = c.in;
    in.prescanStatus = 1;
    SCOPED_TRACE(::testing::Message() << "bits " << in.bitsPerSample << " dither " << in.dither << " gamma "
                                      << in.gamma);
    // The same steps as for a page: the filter word gives the scanner's bits, these give the
    // prescan's window, and the window then corrects the page's filters.
    const uint32_t word = SetFilterType(in);
    const PrescanWidths w = ComputePrescanWidths({.bitsPerSampleOfScanner = ScannerBitsFor(word, in.bitsPerSample),
                                                  .gamma = in.gamma,
                                                  .ditherChoiceIndex3 = in.dither == kDitherTextEnhanced,
                                                  .samplesPerPixel = in.samplesPerPixel});
    EXPECT_EQ(w.window.bitsPerPixel, c.windowBits);
    EXPECT_FALSE(w.window.toneApplied);
    const uint32_t page = FilterTypeForWindow(AddBinarizeFilterType(in, AddBinarizeFilterTypeEx(in, word)), w.window);
    // The depth worked out from the page's filters must equal the window's; otherwise the reads
    // would expect lines of a different length than the scanner sends.
    EXPECT_EQ(ScannerBitsFor(page, in.bitsPerSample), c.windowBits);
    // Tone correction belongs to pages delivered with 8 bits a sample, grey or colour; the other
    // pages must not carry it even when their window sends grey.
    EXPECT_EQ((page & kFilterCorrectionMask) != 0, in.bitsPerSample == 8);
  }
}

}  // namespace
}  // namespace vz
