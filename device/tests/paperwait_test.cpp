// The operator waits on a simulated clock: a paper sensor and a panel whose
// answers change over time, the start delay's debounce, the time-out, every
// stop request, scanner errors, and the set-up that follows paper or Start.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "device/paperwaitloop.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tests/isistest.h"

namespace vz {
namespace {

// Serves two ways: as the end of an interval it means the sheet stays, and as the time of an event
// it means that the event does not come, since the tests' clocks stay far below it.
constexpr uint32_t kNever = UINT32_MAX;

// Intervals [from, to) of simulated time in which a sheet lies in the feeder.
using Presence = std::vector<std::pair<uint32_t, uint32_t>>;

// Plays the scanner, panel, application and clock for PaperWait. Questions are answered from the
// script by comparing it with the simulated time, and the actions that matter are appended to
// steps as text, so a test can check both what was done and in which order. Time passes only when
// the code under test sleeps, which makes the end times exact.
class ScriptedHost : public PaperWaitHost {
 public:
  uint32_t now = 0;
  Presence paper;
  std::function<int32_t(uint32_t)> panelStatus = [](uint32_t) { return kPanelNone; };
  // An empty optional stands for a panel that gives no count-only answer, which is distinct from
  // an answer of false.
  std::function<std::optional<bool>(uint32_t)> countOnly = [](uint32_t) { return std::optional<bool>{}; };
  // Three states: the panel asked for a new batch, it did not, or it gave no answer at all.
  std::optional<bool> separatorStatus;
  bool linkComplete = false;
  // Simulated milliseconds from which each request holds. Once reached, a request stays on, so a
  // poll that comes later than the exact time still sees it.
  uint32_t cancelAt = kNever, stopAt = kNever, yieldAt = kNever, endAt = kNever, dialogClosedAt = kNever;
  std::vector<int32_t> positionAnswers;  // OBJECT POSITION results in turn; 0 = fed
  // When not 0, each look at the sensor throws this code, whatever paper says.
  int32_t checkPaperError = 0;
  int32_t detectJobSep = 0;
  bool panelStop = false;
  // Starts at an odd marker so that both outcomes show: a success must reset it to 0 and a failure
  // must store the tick at which the wait ended.
  uint32_t noPageTime = 12345;
  std::vector<std::string> steps;

  void LogText(const char*) override {}
  uint32_t Now() override { return now; }
  // The only place where the clock moves. A loop that polls without sleeping would never reach its
  // time-out here and the test would hang.
  void Sleep(uint32_t ms) override { now += ms; }
  bool ScanCancel() override { return now >= cancelAt; }
  bool ScanStop() override { return now >= stopAt; }
  bool PanelStop() override { return panelStop; }
  bool EndDriver() override { return now >= endAt; }
  void SetPanelStop() override { panelStop = true; }
  void ClearPanelStop() override {
    panelStop = false;
    steps.push_back("clear stop");
  }
  bool CallTwainYieldProc() override { return now >= yieldAt; }
  // With the default time the dialog stays open throughout; a test closes it by setting
  // dialogClosedAt.
  bool IsPanelDialogShown() override { return now < dialogClosedAt; }
  int32_t GetPanelStatus() override { return panelStatus(now); }
  std::optional<bool> GetCountOnlyStatus() override { return countOnly(now); }
  std::optional<bool> GetSeparatorStatus() override { return separatorStatus; }
  void SetPanelStatusInfo(int32_t) override {}
  bool PanelLinkComplete() override { return linkComplete; }
  int32_t ShowManualFeedPanel(bool) override {
    steps.push_back("show panel");
    return 1;
  }
  void SendDriverStatusToPanel(int32_t status, int32_t option) override {
    steps.push_back("status " + std::to_string(status) + " " + std::to_string(option));
  }
  void ExecObjectPositionCommand() override {
    steps.push_back("load");
    // When the scripted answers have run out the feeder counts as empty, so a test lists only the
    // answers that matter to it.
    const int32_t code = positionAnswers.empty() ? PIX_ERR_NOPAGE : positionAnswers.front();
    // The answer is removed before the throw, because otherwise the same error would come back at
    // the next load.
    if (!positionAnswers.empty()) positionAnswers.erase(positionAnswers.begin());
    if (code) SDKThrow(code);
  }
  bool CheckPaper() override {
    // Counted before anything can throw, so a look that fails is counted too.
    ++looks;
    if (checkPaperError) SDKThrow(checkPaperError);
    for (auto [from, to] : paper)
      if (now >= from && now < to) return true;
    return false;
  }
  void ExecAbortCommand(bool) override { steps.push_back("unload"); }
  void ClearScanCommandExecuted() override {}
  void SetFront2() override {}
  void SetNoPageTime(uint32_t tick) override { noPageTime = tick; }
  int32_t DetectJobSepAtBatchStart() override { return detectJobSep; }
  void SetDetectJobSepAtBatchStart(int32_t value) override { detectJobSep = value; }
  void ClearRaiseError() override { steps.push_back("clear raise"); }
  // Notes the value that DetectJobSep holds at this moment, which is how the tests see that it is
  // 2 during the separation even if it is restored straight after.
  void HandleBatchSep() override { steps.push_back("batchsep at " + std::to_string(detectJobSep)); }
  void GetSettingFromPanel(int32_t kind) override { steps.push_back("from panel " + std::to_string(kind)); }
  void FixScannerBits() override { steps.push_back("bits"); }
  void PreparePageGeometry(bool panel) override { steps.push_back(panel ? "geometry panel" : "geometry"); }
  void InitializeDuplexScan() override { steps.push_back("duplex"); }
  void InitializeBlankSkip() override { steps.push_back("blank skip"); }
  void SendSettingToScanner() override { steps.push_back("settings"); }

  int looks = 0;
  // Compares whole entries, so "geometry" does not match a recorded "geometry panel".
  bool Has(const std::string& step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
};

// Both arguments are in seconds, while the host's clock and the expected end times are in
// milliseconds.
PaperWaitSettings AutoFeed(long delay, long timeout) {
  PaperWaitSettings s;
  s.manualFeed = kFeedAuto;
  s.autoStartDelay = delay;
  s.manualTimeout = timeout;
  return s;
}

// The automatic feed's start delay and the wait's bound: when the sheet is
// taken, or when the wait gives up.
TEST(PaperWaitTest, AutomaticFeedDelayAndTimeOut) {
  // The delay counts from the look that first finds the sheet: put in at 1000 with 5 s it is taken
  // at 6000, and put back at 4000 it is taken at 9000. With a delay of 0 the sheet seen at 500 is
  // confirmed one look later, at 600. A delay of 600 s is cut to 60 s, so 100 becomes 60100. A
  // sheet already lying there at the start is taken at 0 whatever the delay.
  struct Case {
    const char* what;
    long delay, timeout;
    Presence paper;
    int32_t code;
    uint32_t endsAt;  // simulated ms
  } cases[] = {
      {"sheet there at once: no delay", 5, 60, {{0, kNever}}, 0, 0},
      {"sheet put in later: taken after the delay", 5, 60, {{1000, kNever}}, 0, 6000},
      {"taken away inside the delay, put back: delay restarts", 5, 60, {{1000, 3000}, {4000, kNever}}, 0, 9000},
      {"put in and taken away inside the delay: no scan", 5, 8, {{1000, 3000}}, PIX_ERR_NOPAGE, 8000},
      {"zero delay still needs a second look", 0, 60, {{500, kNever}}, 0, 600},
      {"delay beyond the range is held at 60 s", 600, 120, {{100, kNever}}, 0, 60100},
      {"no waiting configured: one look", 5, 0, {}, PIX_ERR_NOPAGE, 0},
      {"empty feeder until the time-out", 5, 2, {}, PIX_ERR_NOPAGE, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    host.paper = c.paper;
    PaperWait wait(host, AutoFeed(c.delay, c.timeout));
    EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, true); }), c.code);
    EXPECT_EQ(host.now, c.endsAt);
    // A failed wait must unload the feeder, report status 0 and store the time, and must not send
    // settings for a scan that will not happen.
    if (c.code) {
      EXPECT_TRUE(host.Has("unload"));
      EXPECT_TRUE(host.Has("status 0 0"));
      EXPECT_EQ(host.noPageTime, c.endsAt);
      EXPECT_FALSE(host.Has("settings"));
    } else {
      // The status report comes last, after the set-up, so the panel hears of the scan only once
      // the scanner has its settings.
      EXPECT_EQ(host.steps.back(), "status 1 0");
      EXPECT_EQ(host.noPageTime, 0u);
      // Only an operator who had to act is told that the driver waits.
      EXPECT_EQ(host.Has("status 2 1"), c.endsAt != 0);
    }
  }
}

// Manual feed finds paper by trying to load it. An empty-feeder answer means try again until the
// time-out, a 0 means fed, and any other code ends the wait and reaches the caller unchanged.
TEST(PaperWaitTest, ManualFeed) {
  struct Case {
    const char* what;
    long timeout;
    std::vector<int32_t> answers;
    int32_t code;
    int loads;
  } cases[] = {
      {"fed at the third look", 60, {PIX_ERR_NOPAGE, PIX_ERR_NOPAGE, 0}, 0, 3},
      {"no waiting: one OBJECT POSITION", 0, {}, PIX_ERR_NOPAGE, 1},
      {"a jam ends the wait with its own code", 60, {PIX_ERR_NOPAGE, -4403}, -4403, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    host.positionAnswers = c.answers;
    PaperWaitSettings s;
    s.manualFeed = kFeedManual;
    s.manualTimeout = c.timeout;
    PaperWait wait(host, s);
    EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, true); }), c.code);
    EXPECT_EQ(std::count(host.steps.begin(), host.steps.end(), "load"), c.loads);
    EXPECT_EQ(host.Has("unload"), c.code != 0);
    EXPECT_EQ(host.Has("settings"), c.code == 0);
    // The paper sensor is not consulted at all in this mode.
    EXPECT_EQ(host.looks, 0);
  }
}

// Every request from outside ends a wait for paper within one poll.
TEST(PaperWaitTest, StopRequestsEndTheWait) {
  // The feeder stays empty in every case, so only the armed request can end the wait early.
  struct Case {
    const char* what;
    std::function<void(ScriptedHost&)> arm;
    // Whether the request also leaves the panel stop flag set. The application's cancel and stop
    // and the driver's end do not touch it.
    bool raisesPanelStop;
  } cases[] = {
      {"application cancel", [](ScriptedHost& h) { h.cancelAt = 1000; }, false},
      {"application stop", [](ScriptedHost& h) { h.stopAt = 1000; }, false},
      {"driver ending", [](ScriptedHost& h) { h.endAt = 1000; }, false},
      {"host's yield procedure", [](ScriptedHost& h) { h.yieldAt = 1000; }, true},
      {"panel Stop",
       [](ScriptedHost& h) { h.panelStatus = [](uint32_t t) { return t >= 1000 ? PANELSTATUS_STOP : kPanelNone; }; },
       true},
      {"panel dialog closed", [](ScriptedHost& h) { h.dialogClosedAt = 1000; }, true},
  };
  for (const Case& c : cases) {
    for (bool clearStop : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (clearStop ? ", stop cleared" : ", stop kept"));
      ScriptedHost host;
      c.arm(host);
      // The time-out of an hour is far beyond the 1000 ms of the requests, so it cannot be what
      // ended the wait.
      PaperWait wait(host, AutoFeed(0, 3600));
      // A stop gives the same code as an empty feeder, so the caller cannot tell the two apart by
      // the code alone.
      EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, clearStop); }), PIX_ERR_NOPAGE);
      EXPECT_GE(host.now, 1000u);
      // A request may arrive just after a poll, so up to one interval of lateness is allowed.
      EXPECT_LE(host.now, 1000u + kPaperPollMs);
      EXPECT_TRUE(host.Has("unload"));
      // A stop that the panel or the yield procedure raised survives the wait
      // only when the caller keeps it.
      EXPECT_EQ(host.panelStop, c.raisesPanelStop && !clearStop);
    }
  }
}

TEST(PaperWaitTest, ScannerErrorsDuringTheLook) {
  ScriptedHost host;
  host.checkPaperError = -4403;
  PaperWait wait(host, AutoFeed(0, 60));
  EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, true); }), -4403);
  // Only the last two steps are compared, and their order counts: the idle status goes out before
  // the unload. The scanner's own code must survive both.
  EXPECT_EQ((std::vector<std::string>{host.steps.end() - 2, host.steps.end()}),
            (std::vector<std::string>{"status 0 0", "unload"}));

  // An empty-feeder answer from the look is only no paper.
  ScriptedHost empty;
  // The look throws here too, but this code must be absorbed: the wait runs its full second and
  // ends at 1000 instead of at 0.
  empty.checkPaperError = PIX_ERR_NOPAGE;
  PaperWait emptyWait(empty, AutoFeed(0, 1));
  EXPECT_EQ(CodeOf([&] { emptyWait.WaitForPaperFeed(2, true); }), PIX_ERR_NOPAGE);
  EXPECT_EQ(empty.now, 1000u);
}

TEST(PaperWaitTest, CountOnlyModePausesTheLook) {
  ScriptedHost host;
  host.paper = {{0, kNever}};
  // From 1000 on the answer is a definite false, not an empty one.
  host.countOnly = [](uint32_t t) { return std::optional<bool>(t < 1000); };
  PaperWait wait(host, AutoFeed(2, 60));
  EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, true); }), 0);
  // The sheet lay there all along, but it is first looked at after count-only
  // mode ended, so it counts as put in later: 1000 ms, then the 2 s delay.
  EXPECT_EQ(host.now, 3000u);
}

// The feeder stays empty, yet Start ends the wait successfully. It needs no second look, so the
// end is at 700 exactly, and the settings are then fetched from the panel.
TEST(PaperWaitTest, PanelStartDuringAPaperWait) {
  ScriptedHost host;
  host.panelStatus = [](uint32_t t) { return t >= 700 ? kPanelStart : kPanelNone; };
  PaperWait wait(host, AutoFeed(0, 60));
  EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(1, true); }), 0);
  EXPECT_EQ(host.now, 700u);
  EXPECT_TRUE(host.Has("from panel 1"));
}

// A sheet after a pause may open a new batch, as AutoNewFile says; the
// separation is recorded with DetectJobSep held at 2 and restored after.
TEST(PaperWaitTest, SeparationCheck) {
  // In Auto mode a pause before the sheet or a pending separation error opens a batch, unless
  // DetectJobSep is 0. In Panel mode only a definite yes from the panel does, so an empty answer
  // counts as no.
  struct Case {
    const char* what;
    long autoNewFile;
    std::optional<bool> separatorStatus;
    Presence paper;
    long raiseError;
    int32_t detectJobSep;
    bool separated;
  } cases[] = {
      {"Auto, sheet after a pause", kNewFileAuto, {}, {{300, kNever}}, 0, 1, true},
      {"Auto, sheet there at once", kNewFileAuto, {}, {{0, kNever}}, 0, 1, false},
      {"Auto, pending separation error", kNewFileAuto, {}, {{0, kNever}}, PIX_ERR_BATCHSEP, 4, true},
      {"Auto, application wants no separation", kNewFileAuto, {}, {{300, kNever}}, 0, 0, false},
      {"Panel asked for a new batch", kNewFilePanel, true, {{300, kNever}}, 0, 3, true},
      {"Panel did not ask", kNewFilePanel, false, {{300, kNever}}, 0, 3, false},
      {"Panel link without the export", kNewFilePanel, {}, {{300, kNever}}, 0, 3, false},
      {"None", kNewFileNone, {}, {{300, kNever}}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    host.paper = c.paper;
    host.separatorStatus = c.separatorStatus;
    host.detectJobSep = c.detectJobSep;
    PaperWaitSettings s = AutoFeed(0, 60);
    s.autoNewFile = c.autoNewFile;
    s.raiseError = c.raiseError;
    PaperWait wait(host, s);
    EXPECT_EQ(CodeOf([&] { wait.WaitForPaperFeed(2, true); }), 0);
    // The rows start with DetectJobSep at 0, 1, 3 or 4, so a 2 in this step can only have been set
    // by the wait itself.
    EXPECT_EQ(host.Has("batchsep at 2"), c.separated);
    // The application's value must be back afterwards, whether or not a separation took place.
    EXPECT_EQ(host.detectJobSep, c.detectJobSep);
  }
}

// Only Start, Stop or a request from outside ends this wait. In the row with the undefined answer
// 9, the time-out is 1 s but the end comes at 3000 with the cancel, which shows that neither the 9
// nor the time-out ended it.
TEST(PaperWaitTest, PanelStartWait) {
  struct Case {
    const char* what;
    // While this is false the panel's Start is ignored, even though the status call already
    // returns it.
    bool linkComplete;
    std::function<int32_t(uint32_t)> status;
    long timeout;
    uint32_t cancelAt;
    int32_t code;
    uint32_t endsAt;
  } cases[] = {
      {"Start pressed", true, [](uint32_t t) { return t >= 700 ? kPanelStart : kPanelNone; }, 60, kNever, 0, 700},
      {"Stop pressed", true, [](uint32_t t) { return t >= 700 ? PANELSTATUS_STOP : kPanelNone; }, 60, kNever,
       PIX_ERR_NOPAGE, 700},
      {"an undefined answer is no answer", true, [](uint32_t t) { return t >= 700 ? 9 : kPanelNone; }, 1, 3000,
       PIX_ERR_NOPAGE, 3000},
      {"count-only, then Start", true, [](uint32_t t) { return t < 500 ? kPanelCountOnly : kPanelStart; }, 60, kNever,
       0, 500},
      {"incomplete link never sees Start", false, [](uint32_t) { return kPanelStart; }, 2, 4000, PIX_ERR_NOPAGE, 4000},
      // ManualTimeout bounds the paper wait only.
      {"ManualTimeout 0 still waits for Start", true, [](uint32_t t) { return t >= 700 ? kPanelStart : kPanelNone; }, 0,
       kNever, 0, 700},
      {"ManualTimeout 0, then cancel", true, [](uint32_t) { return kPanelNone; }, 0, 1500, PIX_ERR_NOPAGE, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    host.cancelAt = c.cancelAt;
    host.linkComplete = c.linkComplete;
    host.panelStatus = c.status;
    // A definite false keeps count-only mode out of these cases; the row that tests it uses the
    // panel status instead.
    host.countOnly = [](uint32_t) { return std::optional<bool>(false); };
    PaperWaitSettings s;
    s.manualFeed = kFeedPanel;
    s.manualTimeout = c.timeout;
    PaperWait wait(host, s);
    int32_t status = 0;
    EXPECT_EQ(CodeOf([&] { status = wait.WaitForUserOperation(true, true); }), c.code);
    EXPECT_EQ(host.now, c.endsAt);
    EXPECT_TRUE(host.Has("show panel"));
    // The callers unload and report idle after a failed panel wait.
    EXPECT_FALSE(host.Has("unload"));
    if (c.code == 0) {
      EXPECT_EQ(status, kPanelStart);
      // The last six steps are the set-up after Start, and the order is part of the check: the
      // panel's choices are read first, the geometry and the duplex and blank skip set-up follow,
      // and the settings are sent last.
      const std::vector<std::string> setup(host.steps.end() - 6, host.steps.end());
      EXPECT_EQ(setup, (std::vector<std::string>{"from panel 2", "bits", "geometry panel", "duplex", "blank skip",
                                                 "settings"}));
    }
  }
}

// The first argument decides whether Start may open a new batch. Start is there from time 0, and
// the separation is still made when asked for, unlike in the paper wait, where a sheet there at
// once opens none in Auto mode.
TEST(PaperWaitTest, PanelWaitSeparationOnlyWhenAsked) {
  for (bool handle : {true, false}) {
    ScriptedHost host;
    host.linkComplete = true;
    host.countOnly = [](uint32_t) { return std::optional<bool>(false); };
    host.panelStatus = [](uint32_t) { return kPanelStart; };
    // Must not be 0, since that would mean the application wants no separation and the two runs
    // would not differ.
    host.detectJobSep = 2;
    PaperWaitSettings s;
    s.manualTimeout = 60;
    s.autoNewFile = kNewFileAuto;
    PaperWait wait(host, s);
    EXPECT_EQ(wait.WaitForUserOperation(handle, true), kPanelStart);
    EXPECT_EQ(host.Has("batchsep at 2"), handle);
  }
}

// The three stages share one input record, so fields set earlier stay in force: detection, blank
// skip and the width of 2433 still hold in the last stage.
TEST(SheetGeometryTest, DetectionAndWindow) {
  SheetGeometryInputs in;
  in.limitedImageWidth = 1700;
  in.imageLength = 2200;
  in.bytesPerTransferWidth = 1700;
  in.bytesPerTransferWidthSmoothing = 1800;
  // Without detection the window is simply the limited width and the image length, and the line
  // sizes are those of the transfer.
  SheetGeometry g = ComputeSheetGeometry(in);
  EXPECT_FALSE(g.detectPageSizeRead);
  EXPECT_EQ(g.windowWidth, 1700);
  EXPECT_EQ(g.windowLength, 2200);
  EXPECT_EQ(g.originalBytesPerTransferWidthSmoothing, 1800u);

  // Detection on a duplex sheet read as it comes: the transfer line holds
  // both sides; 2433 pixels at 8 bits is 2436 bytes a side.
  in.detectPageSize = true;
  in.blankSkip = true;
  in.duplex2 = true;
  in.detectWidth = 2433;
  in.bitsPerSampleOfScanner = 8;
  g = ComputeSheetGeometry(in);
  EXPECT_TRUE(g.detectPageSizeRead);  // duplex reads the whole page
  // One side's line is 2433 bytes rounded up to a multiple of 4, which gives 2436; the transfer
  // width of 1700 is not used.
  EXPECT_EQ(g.originalBytesPerTransferWidth, 2436u);
  // With detection on no window is given, so a caller has to check the optional before reading it.
  EXPECT_FALSE(g.windowWidth.has_value());

  in.duplex2 = false;
  in.frontParts = 1;
  in.backParts = 1;
  in.samplesPerPixel = 3;
  in.colourSmoothing100 = true;
  g = ComputeSheetGeometry(in);
  EXPECT_FALSE(g.detectPageSizeRead);  // blank skip reads it
  EXPECT_EQ(g.originalWidthForDetectPageSize, 2433);
  // Three samples per pixel triple the padded line: 2436 x 3 = 7308.
  EXPECT_EQ(g.originalBytesPerTransferWidth, 2436u * 3);
  // The smoothing line is wider: 3 x 2433 = 7299 pixels, padded to 7300, then times three samples
  // makes 21900.
  EXPECT_EQ(g.originalBytesPerTransferWidthSmoothing, 7300u * 3);
}

}  // namespace
}  // namespace vz
