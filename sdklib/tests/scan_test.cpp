// The scan path of the driver base driven by a scripted device: the scan
// loop's callback order and message stream, and the application side's
// state machine with the scan thread and flow control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <future>
#include <map>
#include <new>
#include <thread>

#include "drvstart/sdkcataloghostwin.h"
#include "sdklib/filterstage.h"
#include "sdklib/tests/appside.h"
#include "sdklib/tests/scriptdrv.h"

SDKDriverBaseC* CreateDriverObject() { return new ScriptDriver; }

namespace {

namespace tag = sdk::tag;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Outcome {
  bool thrown;
  int32_t code;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.thrown ? "throws " : "returns ") << o.code;
}

ScriptSide Paper(int reads = 2, uint8_t fill = 0x11) {
  ScriptSide s;
  s.reads = reads;
  s.fill = fill;
  return s;
}
ScriptSide Kind(ScriptSide::Kind kind) {
  ScriptSide s;
  s.kind = kind;
  return s;
}

// ---------------------------------------------------------------- scan loop

// The loop run on the test thread; the scan queue is read afterwards.
struct ScanLoop : ::testing::Test {
  ScriptDriver d;
  ScanLoop() {
    d.m_qScan.SetMaximum(0x7FFFFFFF);
    d.m_qScan.ResetSemaphore(1000);
    d.tags[tag::kScanType] = tag::kScanFeeder;
    d.tags[tag::kFeeder] = tag::kFeederPresent;
  }
  Outcome Run(int32_t pages, uint32_t flags = SDK_SCAN_FROM_SPAGE) {
    try {
      return {false, d.ScanPages(pages, flags)};
    } catch (const SDKErrorC& e) {
      return {true, e.code};
    }
  }
  // What reaches the application, tags other than the window and the
  // separation mark left out.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    while (SDKMsgPtr m = d.m_qScan.GetBuffer(1, {}, 1)) {
      switch (m->GetType()) {
        case SDK_MSG_WINDOW_START: out.push_back("start"); break;
        case SDK_MSG_WINDOW_DONE: out.push_back("done"); break;
        case SDK_MSG_NEXTPAGE: out.push_back("next"); break;
        case SDK_MSG_SCAN_DONE: out.push_back("scandone"); break;
        case SDK_MSG_DATA: out.push_back("data " + std::to_string(MsgAs<SDKMsgDataC>(*m).GetLength())); break;
        case SDK_MSG_ERROR: {
          auto& e = MsgAs<SDKMsgErrorC>(*m);
          out.push_back("error " + std::to_string(e.m_lError) + (e.m_bSimulate ? " simulated" : ""));
          break;
        }
        case SDK_MSG_TAG_LONG: {
          auto& t = MsgAs<SDKMsgTagLongC>(*m);
          if (t.m_wTag == tag::kWindow) out.push_back("window " + std::to_string(t.m_lValue));
          if (t.m_wTag == tag::kJobSepDetected) out.push_back("jobsep");
          break;
        }
        default: break;
      }
    }
    return out;
  }
};

TEST_F(ScanLoop, SimplexBatchCallsTheDeviceInOrder) {
  d.sides = {Paper(2), Paper(1)};
  EXPECT_EQ(Run(2), (Outcome{false, 0}));
  EXPECT_THAT(d.Calls(),
              ElementsAre("BatchStart", "PageStart", "ForwardTags", "ReadFirstData", "ReadData", "PageFinish",
                          "PageStart", "ForwardTags", "ReadFirstData", "PageFinish", "BatchFinish"));
  EXPECT_THAT(Messages(), ElementsAre("start", "data 16", "data 16", "done", "window 0", "next",  //
                                      "start", "data 16", "done", "window 0"));
}

// Reads that bring neither data nor an error: the page reads on until the
// data come. Only a driver with a no-page time-out gives the page up after
// it, as a device that never delivers; the page and batch are finished.
TEST_F(ScanLoop, ReadsThatBringNothingReadOnUntilTheNoPageTimeOut) {
  struct Row {
    const char* what;
    int32_t timeoutMs;  // 0: the driver has no no-page time-out tag
    std::chrono::milliseconds silent;
    Outcome outcome;
  };
  const Row rows[] = {
      {"no tag, silent 600 ms", 0, 600ms, {false, 0}},
      {"1000 ms, silent 400 ms", 1000, 400ms, {false, 0}},
      {"300 ms, silent for ever", 300, 3600s, {true, PIX_ERR_TIMEOUT}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptDriver w;
    w.m_qScan.SetMaximum(0x7FFFFFFF);
    w.m_qScan.ResetSemaphore(1000);
    w.tags = d.tags;
    if (row.timeoutMs) w.tags[tag::kNoPageTimeout] = row.timeoutMs;
    ScriptSide side = Paper(3);
    side.silent = row.silent;
    w.sides = {side};
    const auto t0 = std::chrono::steady_clock::now();
    Outcome got;
    try {
      got = {false, w.ScanPages(1, SDK_SCAN_FROM_SPAGE)};
    } catch (const SDKErrorC& e) {
      got = {true, e.code};
    }
    EXPECT_EQ(got, row.outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    const auto calls = w.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PageFinish"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BatchFinish"), 1);
  }
}

TEST_F(ScanLoop, DuplexRoundsOddSideCountUp) {
  d.tags[tag::kScanType] = tag::kScanDuplexFront;
  d.sides = {Paper(1), Paper(1), Paper(1), Paper(1), Paper(1)};
  EXPECT_EQ(Run(3), (Outcome{false, 0}));
  auto messages = Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "start"), 4);
  EXPECT_EQ(d.sides.size(), 1u);
}

TEST_F(ScanLoop, CancelFinishesPageAndBatchThenEndsWithCancel) {
  d.sides = {Paper(3), Paper(3)};
  d.cancelAtRead = "1";
  EXPECT_EQ(Run(-1), (Outcome{true, PIX_ERR_CANCEL}));
  EXPECT_THAT(d.Calls(), ElementsAre("BatchStart", "PageStart", "ForwardTags", "ReadFirstData", "Cancel", "ReadData",
                                     "ReadData", "PageFinish", "BatchFinish"));
}

TEST_F(ScanLoop, StopEndsAfterTheSheet) {
  {
    SCOPED_TRACE("device without ScanStop: the loop leaves after the sheet");
    d.sides = {Paper(2), Paper(2)};
    d.stopAtRead = "1";
    EXPECT_EQ(Run(2), (Outcome{true, PIX_ERR_NOPAGE}));
    auto calls = d.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PageStart"), 1);
  }
  {
    SCOPED_TRACE("device with ScanStop: it is called once");
    ScriptDriver& d2 = d;
    d2.m_bScanStop = false;
    d2.tags[tag::kFeeder] = tag::kFeederPresent | tag::kFeederCanStop;
    d2.sides = {Paper(2)};
    d2.failAt["ReadData"] = 0;
    EXPECT_EQ(Run(1), (Outcome{false, 0}));  // the last side was scanned: nothing left to stop
    auto calls = d2.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 1);
  }
}

// Cancel or stop raised inside each callback of the loop, on the first of
// two sheets: every page started is finished, the batch is finished once,
// the device's cancel or stop is called once at most, and a feeder that
// cannot stop by itself is left after the sheet.
TEST_F(ScanLoop, CancelAndStopInEveryCallback) {
  const char* const kCallbacks[] = {"BatchStart", "PageStart",  "ForwardTags", "ReadFirstData",
                                    "ReadData",   "PageFinish", "BatchFinish"};
  for (bool deviceStops : {false, true}) {
    for (bool cancel : {true, false}) {
      for (const char* at : kCallbacks) {
        SCOPED_TRACE(std::string(cancel ? "cancel in " : "stop in ") + at +
                     (deviceStops ? ", device stops the feeder" : ""));
        ScriptDriver s;
        s.m_qScan.SetMaximum(0x7FFFFFFF);
        s.m_qScan.ResetSemaphore(1000);
        s.tags[tag::kScanType] = tag::kScanFeeder;
        s.tags[tag::kFeeder] = tag::kFeederPresent | (deviceStops ? tag::kFeederCanStop : 0);
        s.sides = {Paper(3), Paper(3)};
        (cancel ? s.cancelAt : s.stopAt) = at;
        auto run = std::async(std::launch::async, [&s]() -> Outcome {
          try {
            return {false, s.ScanPages(2, SDK_SCAN_FROM_SPAGE)};
          } catch (const SDKErrorC& e) {
            return {true, e.code};
          }
        });
        ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
        const Outcome outcome = run.get();
        const auto calls = s.Calls();
        auto count = [&](const char* name) { return std::count(calls.begin(), calls.end(), name); };
        std::string sequence;
        for (const auto& c : calls) sequence += c + " ";
        SCOPED_TRACE(sequence);
        const bool atEnd = std::string(at) == "BatchFinish";
        // The flags are looked at before a page and between reads: raised at
        // a sheet's finish, the next look comes only when the loop goes on.
        const bool looked = !atEnd && (deviceStops || std::string(at) != "PageFinish");
        EXPECT_EQ(count("BatchStart"), 1);
        EXPECT_EQ(count("BatchFinish"), 1);
        EXPECT_EQ(count("PageStart"), count("PageFinish"));
        EXPECT_EQ(count("Cancel"), cancel && looked ? 1 : 0);
        EXPECT_EQ(count("Stop"), !cancel && deviceStops && looked ? 1 : 0);
        if (deviceStops) continue;  // the script's feeder goes on: whether it stops is the device's part
        EXPECT_EQ(count("PageStart"), atEnd ? 2 : 1);
        if (cancel) {
          EXPECT_EQ(outcome, (Outcome{true, PIX_ERR_CANCEL}));
        } else {
          EXPECT_EQ(outcome, atEnd ? (Outcome{false, 0}) : (Outcome{true, PIX_ERR_NOPAGE}));
        }
      }
    }
  }
}

TEST_F(ScanLoop, AutomaticSourceFallsBackToTheFlatbed) {
  d.tags[tag::kScanType] = tag::kScanAutomatic;
  d.tags[tag::kFeeder] = tag::kFeederPresent | tag::kFlatbedPresent | tag::kFeederSensesPaper | tag::kFeederPreferred;
  d.batchStartAnswers = {PIX_ERR_NOPAGE};
  d.sides = {Paper(1), Paper(1)};
  EXPECT_EQ(Run(-1), (Outcome{false, 0}));
  EXPECT_EQ(d.tags[tag::kScanType], tag::kScanFlatbed);
  EXPECT_THAT(d.Calls(), ElementsAre("BatchStart", "BatchStart", "PageStart", "ForwardTags", "ReadFirstData",
                                     "PageFinish", "BatchFinish"));
  // A stack message alone does not try the flatbed.
  d.tags[tag::kScanType] = tag::kScanAutomatic;
  d.batchStartAnswers = {PIX_ERR_NOPAGE};
  EXPECT_EQ(Run(-1, SDK_SCAN_FROM_STACK), (Outcome{true, PIX_ERR_NOPAGE}));
}

// A separator sheet at the page start counts as one side, once.
TEST_F(ScanLoop, SeparatorAtPageStartCountsOnce) {
  d.tags[tag::kDetectJobSep] = 2;
  d.sides = {Paper(1), Kind(ScriptSide::Separator), Paper(1), Paper(1)};
  EXPECT_EQ(Run(3), (Outcome{false, 0}));
  EXPECT_THAT(Messages(), ElementsAre("start", "data 16", "done", "window 0", "next",  //
                                      "jobsep", "start", "error -4464", "next",        //
                                      "start", "data 16", "done", "window 0"));
  EXPECT_EQ(d.sides.size(), 1u);
}

TEST_F(ScanLoop, BatchStartBreakingTheContract) {
  {
    SCOPED_TRACE("a batch start that keeps reporting separators ends with -4433");
    d.failAt["BatchStart"] = PIX_ERR_BATCHSEP;
    d.sides = {Paper()};
    EXPECT_EQ(Run(1), (Outcome{true, PIX_ERR_SOFTWARE}));
    auto calls = d.Calls();
    EXPECT_GT(std::count(calls.begin(), calls.end(), "BatchStart"), 1);
    EXPECT_EQ(calls.back(), "BatchFinish");
  }
  {
    SCOPED_TRACE("a page start reporting a separator ends with -4433 after both finishes");
    ScriptDriver d2;
    d2.m_qScan.ResetSemaphore(1000);
    d2.tags[tag::kScanType] = tag::kScanFeeder;
    d2.failAt["PageStart"] = PIX_ERR_BATCHSEP;
    d2.sides = {Paper()};
    int32_t code = CodeOf([&] { d2.ScanPages(1, SDK_SCAN_FROM_SPAGE); });
    EXPECT_EQ(code, PIX_ERR_SOFTWARE);
    EXPECT_THAT(d2.Calls(), ElementsAre("BatchStart", "PageStart", "PageFinish", "BatchFinish"));
  }
}

TEST_F(ScanLoop, ErrorInAReadEndsTheBatchWithIt) {
  d.failAt["ReadData"] = PIX_ERR_SHORTPAGE;
  d.sides = {Paper(3)};
  EXPECT_EQ(Run(1), (Outcome{true, PIX_ERR_SHORTPAGE}));
  EXPECT_THAT(d.Calls(), ElementsAre("BatchStart", "PageStart", "ForwardTags", "ReadFirstData", "ReadData",
                                     "PageFinish", "BatchFinish"));
}

// A callback that runs out of memory ends the batch with -4500, and its
// page and batch are still finished.
TEST_F(ScanLoop, CallbackOutOfMemoryStillFinishesPageAndBatch) {
  class Exhausted : public ScriptDriver {
   public:
    int32_t ScanReadData(uint32_t, SDKMsgC**) override {
      ScriptDriver::ScanReadData(0, nullptr);  // logged; no message made
      throw std::bad_alloc();
    }
  } e;
  e.failAt["ReadData"] = PIX_ERR_SHORTPAGE;  // the scripted read answers without data
  e.m_qScan.SetMaximum(0x7FFFFFFF);
  e.m_qScan.ResetSemaphore(1000);
  e.tags = d.tags;
  e.sides = {Paper(3)};
  EXPECT_EQ(CodeOf([&] { e.ScanPages(1, SDK_SCAN_FROM_SPAGE); }), PIX_ERR_MEMORY);
  EXPECT_THAT(e.Calls(), ElementsAre("BatchStart", "PageStart", "ForwardTags", "ReadFirstData", "ReadData",
                                     "PageFinish", "BatchFinish"));
}

// A control sheet is consumed without a window; with one sheet asked for,
// the next sheet takes its place in a new batch.
TEST_F(ScanLoop, ControlSheetIsReplacedByTheNextSheet) {
  d.tags[tag::kControlSheet] = 2;
  d.sides = {Kind(ScriptSide::Control), Paper(1, 0x22)};
  EXPECT_EQ(Run(1), (Outcome{false, 0}));
  EXPECT_THAT(Messages(), ElementsAre("start", "data 16", "done", "window 0"));
  auto calls = d.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BatchStart"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BatchFinish"), 2);
}

TEST_F(ScanLoop, SeparatorWithStopDuringPageEndsLikeAnEmptyFeeder) {
  d.tags[tag::kDetectJobSep] = 6;
  ScriptSide s = Paper(2);
  s.separatorInPage = true;
  d.sides = {s, Paper()};
  EXPECT_EQ(Run(-1), (Outcome{true, 0}));  // no scan-done message follows
  EXPECT_THAT(Messages(), ElementsAre("start", "data 16", "jobsep", "data 16", "error -4464", "error -4401 simulated"));
  EXPECT_EQ(d.sides.size(), 1u);
}

// The window description takes its rotation from the scan and data
// orientation tags: sent as TAG_ORIENTATION for software rotation, or as
// swapped axes when the device turns the image itself.
TEST_F(ScanLoop, WindowDescriptionCarriesTheRotation) {
  struct Case {
    const char* what;
    int32_t scanOrientation, dataOrientation;
    std::vector<SDKDefaultRow> keys;
    bool backOfDuplex;
    int32_t orientation;  // 0: no TAG_ORIENTATION message
    bool axesSwapped;
  };
  const std::vector<SDKDefaultRow> software{{13000, 1}, {13001, 1}, {0, 0}};
  const std::vector<SDKDefaultRow> device{{13000, 1}, {13001, 0}, {13002, 0}, {0, 0}};
  const Case cases[] = {
      {"a quarter turn by software", 1, 2, software, false, 2, false},
      {"the back side turns the other way", 1, 2, software, true, 4, false},
      {"a half turn", 2, 4, software, false, 3, false},
      {"keys absent count as software rotation", 3, 2, {{0, 0}}, false, 4, false},
      {"no turn", 3, 3, software, false, 0, false},
      {"the device turns the image", 1, 2, device, false, 0, true},
      {"no rotation capability", 1, 2, {{13000, 0}, {0, 0}}, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptDriver w;
    w.m_qScan.ResetSemaphore(1000);
    w.tags = {{0x113, c.scanOrientation}, {0x114, c.dataOrientation}, {tag::kImageWidth, 100},
              {tag::kImageLength, 200},   {tag::kXResolution, 300},   {tag::kYResolution, 150}};
    w.defaults = c.keys;
    w.m_bDuplex = c.backOfDuplex;
    w.m_bFront = !c.backOfDuplex;
    ASSERT_EQ(w.ScanForwardTags(0), 0);
    int32_t orientation = 0;
    std::map<uint16_t, int32_t> sent;
    while (SDKMsgPtr m = w.m_qScan.GetBuffer(1, {}, 1)) {
      if (m->GetType() == SDK_MSG_TAG_LONG) {
        auto& t = MsgAs<SDKMsgTagLongC>(*m);
        if (t.m_wTag == tag::kOrientation) orientation = static_cast<int32_t>(t.m_lValue);
        sent[t.m_wTag] = static_cast<int32_t>(t.m_lValue);
      } else if (m->GetType() == SDK_MSG_TAG_RAT) {
        auto& t = MsgAs<SDKMsgTagRatC>(*m);
        sent[t.m_wTag] = t.m_lNumerator;
      }
    }
    EXPECT_EQ(orientation, c.orientation);
    EXPECT_EQ(sent[tag::kImageWidth], c.axesSwapped ? 200 : 100);
    EXPECT_EQ(sent[tag::kImageLength], c.axesSwapped ? 100 : 200);
    EXPECT_EQ(sent[tag::kXResolution], c.axesSwapped ? 150 : 300);
    EXPECT_EQ(sent[tag::kYResolution], c.axesSwapped ? 300 : 150);
  }
}

// ---------------------------------------------------------------- application side

struct AppSide : ::testing::Test {
  ScriptDriver d;
  AppSide() {
    d.tags[tag::kScanType] = tag::kScanFeeder;
    d.tags[tag::kFeeder] = tag::kFeederPresent;
    d.tags[tag::kNoPageTimeout] = 250;
  }
  void ScanAhead(int32_t pages) {
    d.tags[tag::kScanAhead] = 1;
    d.tags[tag::kScanAheadMaxPages] = pages;
  }
  int32_t Call(std::function<void()> f) { return AppCall(d, f); }
  std::vector<uint8_t> ReadWindow(uint32_t piece = 64) { return ReadAppWindow(d, piece); }
};

TEST_F(AppSide, PagesWindowByWindowThroughTheStates) {
  ScanAhead(2);
  d.sides = {Paper(2, 0x11), Paper(1, 0x22)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(d.m_ScanState, ScanTags);
  EXPECT_EQ(Call([&] { d.StartPage(true); }), 0);  // in ScanTags: nothing taken
  EXPECT_EQ(Call([&] { d.Forward(0); }), 0);
  EXPECT_EQ(d.m_ScanState, ScanData);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(32, 0x11));
  EXPECT_EQ(d.m_ScanState, ScanStart);
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);  // end of stack meets the next page
  EXPECT_EQ(d.m_ScanState, ScanStart);
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(5), std::vector<uint8_t>(16, 0x22));
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);  // ... and then the end of the scan
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
}

// An application that ends each page with PIX_DRV_EPAGE, or asks for paper
// before each side, goes on to the next window without the end-of-stack
// drain: the end-of-page mark left before it is passed over.
TEST_F(AppSide, TheNextPageStartsWithoutTheEndOfStack) {
  ScanAhead(3);
  d.sides = {Paper(2, 0x11), Paper(1, 0x22), Paper(1, 0x33)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(32, 0x11));
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);  // the page start after the end of a page
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x22));
  int32_t answer = -1;
  ASSERT_EQ(Call([&] { answer = d.PageLoaded(1); }), 0);  // the paper question before the next side
  EXPECT_EQ(answer, PIX_DRV_STACKPAGE);
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x33));
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
}

// The scan thread queues its last message before it lets go of the scan
// side's tag values; an application that gets the end of the scan and at
// once asks about paper must not reach the device while that thread still
// runs (both threads freed and copied the same values).
TEST_F(AppSide, PaperQuestionWaitsForTheScanThreadToEnd) {
  d.threadExitDelay = 300ms;
  d.sides = {Paper(1, 0x11), Paper(1, 0x22)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x11));
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
  ASSERT_EQ(d.m_ScanState, ScanIdle);
  int32_t answer = -1;
  ASSERT_EQ(Call([&] { answer = d.PageLoaded(1); }), 0);
  EXPECT_EQ(answer, PIX_DRV_STACKPAGE);
  EXPECT_TRUE(d.WaitForCall("PageLoaded", 1, 0ms));
  EXPECT_FALSE(d.pageLoadedDuringScanThread);
}

// A scan thread that does not end within the bound: the device is busy.
TEST_F(AppSide, PaperQuestionWhileTheScanThreadHangsIsBusy) {
  d.threadExitDelay = 1500ms;
  d.m_dwScanEndTimeout = 100;
  d.sides = {Paper(1, 0x11), Paper(1, 0x22)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x11));
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
  ASSERT_EQ(d.m_ScanState, ScanIdle);
  EXPECT_EQ(Call([&] { d.PageLoaded(1); }), PIX_ERR_DEVICEBUSY);
  EXPECT_FALSE(d.pageLoadedDuringScanThread);
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
}

// Whatever the device's paper question throws, the application's thread
// stops counting as the scan thread and the scan side's values go.
TEST_F(AppSide, PaperQuestionThatThrowsLeavesNoScanSideBehind) {
  d.sides = {Paper(1)};
  d.onPageLoaded = [] { throw std::bad_alloc(); };
  EXPECT_EQ(Call([&] { d.PageLoaded(1); }), PIX_ERR_MEMORY);
  EXPECT_FALSE(d.IsScanThread());
  EXPECT_EQ(d.m_dwScanThreadId, 0u);
  d.onPageLoaded = nullptr;
  int32_t answer = -1;
  ASSERT_EQ(Call([&] { answer = d.PageLoaded(1); }), 0);
  EXPECT_EQ(answer, PIX_DRV_STACKPAGE);
}

TEST_F(AppSide, WrongStateAnswersSoftwareError) {
  EXPECT_EQ(Call([&] { d.Forward(0); }), PIX_ERR_SOFTWARE);
  uint8_t buffer[8];
  EXPECT_EQ(Call([&] { d.PutData(buffer, sizeof buffer); }), PIX_ERR_SOFTWARE);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
}

TEST_F(AppSide, SmallBufferGetsTheRestThenEndOfWindow) {
  d.sides = {Paper(1)};
  d.sides[0].bytesPerRead = 10;
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  uint8_t buffer[4];
  std::vector<int32_t> answers;
  for (int i = 0; i < 3; ++i) {
    int32_t n = -1;
    ASSERT_EQ(Call([&] { n = d.PutData(buffer, sizeof buffer); }), 0);
    answers.push_back(n);
  }
  EXPECT_THAT(answers, ElementsAre(4, 4, 2));
  EXPECT_EQ(Call([&] { d.PutData(buffer, sizeof buffer); }), PIX_ERR_ENDZONE);
  auto calls = d.Calls();
  EXPECT_EQ(calls.back(), "ToAppFinish -4522");
}

// Data a message makes as it is taken go straight into the application's
// buffer, whatever the buffer's size; data that can no longer be had end the
// page with the memory error instead of going out as whatever the buffer held.
TEST_F(AppSide, DataMadeAsTheyAreTakenFillTheBufferOrEndThePage) {
  struct Counting : SDKDataSourceC {
    bool gone = false;
    bool CopyOut(uint8_t* dst, uint64_t offset, uint64_t n) const override {
      if (gone) return false;
      for (uint64_t i = 0; i < n; ++i) dst[i] = uint8_t(offset + i + 1);
      return true;
    }
  };
  auto made = std::make_shared<Counting>(), gone = std::make_shared<Counting>();
  gone->gone = true;
  d.sides = {Paper(1), Paper(1)};
  d.sides[0].bytesPerRead = d.sides[1].bytesPerRead = 10;
  d.sides[0].source = made;
  d.sides[1].source = gone;
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  uint8_t buffer[4] = {};
  std::vector<uint8_t> got;
  int32_t n = -1;
  ASSERT_EQ(Call([&] { n = d.PutData(buffer, 0); }), 0);
  EXPECT_EQ(n, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Call([&] { n = d.PutData(buffer, sizeof buffer); }), 0);
    got.insert(got.end(), buffer, buffer + n);
  }
  EXPECT_THAT(got, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(Call([&] { d.PutData(buffer, sizeof buffer); }), PIX_ERR_ENDZONE);

  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(Call([&] { d.PutData(buffer, sizeof buffer); }), PIX_ERR_MEMORY);
  EXPECT_EQ(d.Calls().back(), "ToAppFinish -4500");
}

TEST_F(AppSide, NoPageIsAnsweredAndHeldForTheTimeOut) {
  ASSERT_EQ(Call([&] { d.StartPage(true); }), PIX_ERR_NOPAGE);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  // Within the time-out the stack question is answered without the device.
  d.sides = {Paper()};
  int32_t answer = -1;
  ASSERT_EQ(Call([&] { answer = d.PageLoaded(1); }), 0);
  EXPECT_EQ(answer, PIX_DRV_STACKNOPAGE);
  auto calls = d.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PageLoaded"), 0);
  // After it the device is asked directly.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(Call([&] { answer = d.PageLoaded(1); }), 0);
  EXPECT_EQ(answer, PIX_DRV_STACKPAGE);
  EXPECT_TRUE(d.WaitForCall("PageLoaded", 1, 0ms));
}

// A no-page error that waited in the queue longer than the time-out is
// stale: the page request starts a new scan instead.
TEST_F(AppSide, StaleNoPageStartsANewScan) {
  ScanAhead(0);  // no limit
  d.sides = {Paper(1, 0x11)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow().size(), 16u);
  ASSERT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
  ASSERT_TRUE(d.WaitScanThreadEnd(5000));  // it met the empty feeder and queued -4401
  std::this_thread::sleep_for(300ms);
  d.sides = {Paper(1, 0x33)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x33));
}

TEST_F(AppSide, WindowLimitOneHoldsTheScanThreadAtTheFirstWindowEnd) {
  ScanAhead(2);
  d.defaults = {{11000, 1}, {11001, 0}, {0, 0}};
  d.sides = {Paper(1), Paper(1)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  ASSERT_TRUE(d.WaitForCall("PageFinish", 1, 5s));
  EXPECT_FALSE(d.WaitForCall("PageStart", 2, 300ms));  // blocked at the window end
  EXPECT_EQ(ReadWindow().size(), 16u);                 // the application finishes the window
  EXPECT_TRUE(d.WaitForCall("PageStart", 2, 5s));
}

TEST_F(AppSide, ByteLimitPausesTheScanThread) {
  ScanAhead(1);
  d.defaults = {{11000, 100}, {11001, 1}, {0, 0}};  // 1 KB
  d.sides = {Paper(3)};
  d.sides[0].bytesPerRead = 4096;
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  // The first piece moved on with the window start; the scan thread pauses
  // after putting the second and does not read the third.
  EXPECT_FALSE(d.WaitForCall("ReadData", 2, 300ms));
  EXPECT_EQ(ReadWindow(1024).size(), 3u * 4096);
  EXPECT_TRUE(d.WaitForCall("PageFinish", 1, 5s));
}

TEST_F(AppSide, ErrorDuringTheWindowReachesTheApplication) {
  d.sides = {Paper(3)};
  d.failAt["ReadData"] = PIX_ERR_SHORTPAGE;
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(Call([&] { d.PutData(buffer.data(), 64); }), PIX_ERR_SHORTPAGE);
  EXPECT_EQ(d.Calls().back(), "ToAppFinish -4700");
  // The scan is over: later requests answer at once instead of waiting.
  EXPECT_EQ(Call([&] { d.PutData(buffer.data(), 64); }), PIX_ERR_SOFTWARE);
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
}

// A window that ends without any data (the device had nothing to deliver)
// reaches the application as a window whose data ends at once; the scan
// goes on normally.
TEST_F(AppSide, WindowWithoutDataEndsAtOnce) {
  class Empty : public ScriptDriver {
   public:
    int32_t ScanReadFirstData(uint32_t flags, SDKMsgC** msg) override {
      ScriptDriver::ScanReadFirstData(flags, msg);
      delete *msg;  // the read delivers nothing
      *msg = nullptr;
      return PIX_ERR_ENDZONE;
    }
  } e;
  e.tags = d.tags;
  e.sides = {Paper(1)};
  ASSERT_EQ(AppCall(e, [&] { e.StartPage(true); }), 0);
  EXPECT_EQ(AppCall(e, [&] { e.Forward(0); }), 0);
  EXPECT_EQ(e.m_ScanState, ScanStart);
  uint8_t buffer[16];
  EXPECT_EQ(AppCall(e, [&] { e.PutData(buffer, sizeof buffer); }), PIX_ERR_ENDZONE);
  EXPECT_EQ(AppCall(e, [&] { e.DrainUntilScanEnds(); }), 0);
  EXPECT_EQ(e.m_ScanState, ScanIdle);
  EXPECT_TRUE(e.WaitScanThreadEnd(5000));
  EXPECT_EQ(e.m_qScan.GetPagesScannedAhead(), 0);
}

// A batch that ends as if the feeder were empty right after its last window
// (a control sheet asking to stop): the end of the stack reports the no-page
// error and leaves the scan idle, so that the next page request starts a new
// scan instead of waiting for a scan thread that has already ended.
TEST_F(AppSide, EndOfStackErrorEndsTheScan) {
  d.tags[tag::kControlSheet] = 3;
  d.sides = {Kind(ScriptSide::Control)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow().size(), 32u);
  EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), PIX_ERR_NOPAGE);
  ASSERT_TRUE(d.WaitScanThreadEnd(5000));
  ASSERT_EQ(d.m_ScanState, ScanIdle);
  d.tags[tag::kControlSheet] = 0;
  d.sides = {Paper(1, 0x44)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(ReadWindow(), std::vector<uint8_t>(16, 0x44));
}

// A filter thread that gives up on its input (a chain that could not be
// built) stops the scan, also when it does so before the application side
// has marked the scan started; the scan thread is not left feeding pages.
TEST_F(AppSide, FilterThreadGivingUpCancelsTheScan) {
  ScanAhead(0);
  d.defaults = {{11000, 100}, {11001, 1}, {0, 0}};  // 1 KB: the scan thread waits for each piece
  for (int i = 0; i < 5; ++i) d.sides.push_back(Paper(3));
  for (auto& s : d.sides) s.bytesPerRead = 4096;
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  d.m_ScanState = ScanIdle;  // as the filter thread may see it right after the start
  d.ScanAheadClearInternal(d.m_qScan);
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
  auto calls = d.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cancel"), 1);
  EXPECT_LT(std::count(calls.begin(), calls.end(), "PageStart"), 5);
}

// Clearing a scan whose device hangs comes back within its bound instead of
// hanging the application; the thread ends once the device lets go.
TEST_F(AppSide, ClearingAStuckScanIsBounded) {
  ScanAhead(0);
  d.m_dwScanEndTimeout = 300;
  d.sides = {Paper(1), Paper(1), Paper(1)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  ASSERT_TRUE(d.WaitForCall("ReadFirstData", 1, 5s));
  d.hangInRead = true;
  ReadWindow();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.WaitForCall("ReadFirstData", 2, 5s));
  int32_t dropped = -1;
  EXPECT_EQ(Call([&] { dropped = d.ScanAheadClear(); }), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  d.Release();
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
  auto calls = d.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BatchFinish"), 1);
}

TEST_F(AppSide, ScanAheadClearDropsWindowsAndEndsTheScan) {
  ScanAhead(3);
  d.sides = {Paper(1), Paper(1), Paper(1)};
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  ASSERT_TRUE(d.WaitForCall("PageFinish", 3, 5s));
  // The catalog's ScanAheadPages reads the scan queue's counter.
  SDKDriverCatalogHostC host(d);
  EXPECT_EQ(host.PagesScannedAhead(), 3);
  EXPECT_EQ(Call([&] { d.ScanAheadClear(); }), 0);
  EXPECT_EQ(host.PagesScannedAhead(), 0);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  EXPECT_EQ(d.m_nDroppedWindows, 3);
  EXPECT_EQ(d.m_qScan.GetPagesScannedAhead(), 0);
  EXPECT_TRUE(d.WaitScanThreadEnd(5000));
}

// Closing an instance whose scan thread hangs in the device: the close is
// bounded, and the object stays while the thread may still use it.
TEST_F(AppSide, ClosingWithAHungScanThreadNeitherHangsNorFreesTheObject) {
  SDKDriverLink link{};
  ASSERT_EQ(PixMain(0, PIX_DRV_NDRIVER, 0, &link), 0);
  auto* driver = static_cast<ScriptDriver*>(reinterpret_cast<SDKDriverBlock*>(link.hDriver)->pDriver);
  driver->tags = d.tags;
  driver->tags[tag::kScanAhead] = 1;
  driver->tags[tag::kScanAheadMaxPages] = 0;
  driver->m_dwScanEndTimeout = 300;
  driver->releaseOnDestroy = false;
  driver->sides = {Paper(1), Paper(1)};
  driver->hangInRead = true;
  ASSERT_EQ(AppCall(*driver, [&] { driver->StartPage(true); }), 0);
  ASSERT_TRUE(driver->WaitForCall("ReadFirstData", 1, 5s));
  ScriptDriver::destroyed = 0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(ScriptDriver::destroyed, 0);
  // The device lets go: the thread ends on a live object, which can then go.
  driver->Release();
  EXPECT_TRUE(driver->WaitScanThreadEnd(5000));
  delete driver;
  EXPECT_EQ(ScriptDriver::destroyed, 1);
}

// Cancels from several threads of the application and the end of the
// driver, all at once while the page request waits in a hung read: each
// answers its code (the dropped windows, or that the instance is gone when
// the end came first), the page request the cancel, and nothing throws or
// touches the object after it went.
TEST_F(AppSide, CancelsAndTheEndFromSeveralThreadsAtOnce) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    SDKDriverLink link{};
    ASSERT_EQ(PixMain(0, PIX_DRV_NDRIVER, 0, &link), 0);
    const uintptr_t h = link.hDriver;
    auto* driver = static_cast<ScriptDriver*>(reinterpret_cast<SDKDriverBlock*>(h)->pDriver);
    driver->tags = d.tags;
    driver->sides = {Paper(2), Paper(2)};
    driver->hangInRead = true;
    driver->cancelReleases = true;
    ScriptDriver::destroyed = 0;
    std::atomic<int32_t> page{1};
    std::thread pageRequest([&] {
      std::vector<uint8_t> buffer(64);
      int32_t n = PixMain(h, PIX_DRV_SPAGE, 0, nullptr);
      if (n == 0)
        while ((n = PixMain(h, PIX_DRV_DATA, buffer.size(), buffer.data())) > 0) {
        }
      page = AnswerCode(n);
    });
    ASSERT_TRUE(driver->WaitForCall("ReadFirstData", 1, 5s));
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::array<std::atomic<int32_t>, 4> answers{1, 1, 1, 1};
    std::vector<std::thread> senders;
    for (size_t i = 0; i < answers.size(); ++i)
      senders.emplace_back([&, i] {
        start.wait();
        answers[i] = PixMain(h, i < 3 ? PIX_DRV_SCANAHEADCLEAR : PIX_DRV_EDRIVER, 0, nullptr);
      });
    go.set_value();
    for (std::thread& t : senders) t.join();
    pageRequest.join();
    for (size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(answers[i] >= 0 || answers[i] == PIX_ERR_PARAM) << "cancel " << i << ": " << answers[i];
    EXPECT_EQ(answers[3], 0);
    EXPECT_EQ(page, PIX_ERR_CANCEL);
    EXPECT_EQ(ScriptDriver::destroyed, 1);
    if (HasFailure()) break;
  }
}

// A filter thread that ends after the scan thread: its end wakes the wait
// for the end of the scan at once, not when the wait's bound runs out.
TEST_F(AppSide, TheEndOfAFilterThreadWakesTheWaitForTheScanEnd) {
  class LateFilterDriver : public ScriptDriver {
   public:
    const char* GetFilterList() override { return "late"; }
    void FilterPages() override {
      m_bFilterThreadRunning = true;
      SDKRunPassThrough(*m_pFilterInput, m_qDriver, "late filter", [] {});
      SetEvent(static_cast<HANDLE>(m_hIPDoneEvent));  // lets the scan thread end first
      while (m_bScanRunning) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(200ms);
      m_bFilterThreadRunning = false;
    }
  } late;
  late.tags = d.tags;
  late.tags[tag::kScanAhead] = 1;
  late.tags[tag::kScanAheadMaxPages] = 1;
  late.sides = {Paper(1)};
  late.m_dwScanEndTimeout = 10000;
  ASSERT_EQ(AppCall(late, [&] { late.StartPage(true); }), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadAppWindow(late, 64).size(), 16u);
  for (int i = 0; i < 3 && late.m_ScanState != ScanIdle; ++i)
    EXPECT_EQ(AppCall(late, [&] { late.DrainUntilScanEnds(); }), 0);
  EXPECT_TRUE(late.WaitScanThreadEnd(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
