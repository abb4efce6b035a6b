// The scan cycle's own state, through a host whose clock the test sets and
// which records the log.
#include "device/scancyclestate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

struct RecordingCycleHost : ScanCycleHost {
  uint32_t now = 0;
  std::vector<std::string> log;
  uint32_t Now() override { return now; }
  void Log(const char* text) override { log.push_back(text); }
};

// Errors kept by several steps come back one per page-loaded check, in the
// cycle's order, each once; only the starts' errors take a page's tags away.
TEST(ScanCycleTest, KeptErrorsComeBackOnceEachInTheCyclesOrder) {
  struct Row {
    const char* name;
    int32_t batch, page, read;
    bool startFailed;
    std::vector<int32_t> thrown;
  } rows[] = {
      {"none", 0, 0, 0, false, {}},
      {"read only", 0, 0, -4401, false, {-4401}},
      {"all three", -4526, -4401, -4405, true, {-4526, -4401, -4405}},
      {"page and read", 0, -4401, -4405, true, {-4401, -4405}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingCycleHost host;
    ScanCycle cycle(host);
    cycle.KeepError(CycleStep::ReadData, r.read);
    cycle.KeepError(CycleStep::PageStart, r.page);
    cycle.KeepError(CycleStep::BatchStart, r.batch);
    EXPECT_EQ(cycle.StartFailed(), r.startFailed);
    EXPECT_EQ(cycle.AnyErrorKept(), !r.thrown.empty());
    std::vector<int32_t> thrown;
    for (int guard = 0; guard < 5; ++guard)
      if (const int32_t code = cycle.TakeKeptError()) thrown.push_back(code);
    EXPECT_EQ(thrown, r.thrown);
    EXPECT_FALSE(cycle.AnyErrorKept());
    EXPECT_EQ(host.log.size(), r.thrown.size());
  }
  RecordingCycleHost host;
  ScanCycle cycle(host);
  cycle.KeepError(CycleStep::PageStart, -4401);
  cycle.TakeKeptError();
  EXPECT_EQ(host.log, (std::vector<std::string>{"ScanPageLoaded throw -4401 (by last ScanPageStart)"}));
}

// The no-page decision holds for the timer's length, its last millisecond
// included, also across the tick count's wrap; the panel's Stop counts only
// while younger than the timer.
TEST(ScanCycleTest, NoPageTimerHoldsForItsLengthAcrossTheTickWrap) {
  RecordingCycleHost host;
  ScanCycle cycle(host);
  cycle.noPageTimer = 3000;
  host.now = 1000;
  EXPECT_FALSE(cycle.NoPageTimerRunning());  // no decision yet
  for (const uint32_t start : {1000u, 0xFFFFFF00u}) {
    SCOPED_TRACE(start);
    host.now = start;
    cycle.NoPageNow();
    host.now = start + 3000;
    EXPECT_TRUE(cycle.NoPageTimerRunning());
    EXPECT_FALSE(cycle.WithinNoPageTimer(start));
    host.now = start + 2999;
    EXPECT_TRUE(cycle.WithinNoPageTimer(start));
    host.now = start + 3001;
    EXPECT_FALSE(cycle.NoPageTimerRunning());
  }
  cycle.Reset();
  EXPECT_FALSE(cycle.NoPageTimerRunning());
  EXPECT_EQ(cycle.noPageTimer, 3000u);
}

}  // namespace
}  // namespace vz
