// The button wait and the prescan poll, counted in sleeps.
#include "panellink/panelwaits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers reads from a script (the last entry repeats) and counts sleeps.
struct Script {
  // Must not be empty: size() - 1 would wrap around and next() would read past the end.
  std::vector<int32_t> values;
  size_t reads = 0;
  int sleeps = 0;
  bool panel = true;
  // -1 keeps the panel for good. With 4, panelExists() holds while 0 to 3 sleeps are counted and
  // fails from the fourth on.
  int panelGoneAfterSleeps = -1;
  int32_t next() {
    const int32_t v = values[std::min(reads, values.size() - 1)];
    ++reads;
    return v;
  }
  bool panelExists() const { return panel && (panelGoneAfterSleeps < 0 || sleeps < panelGoneAfterSleeps); }
};

// Counted sleeps stand in for time, 100 ms each, so no case really waits. A time-out of 250 has
// passed at the third sleep (100, 200, 300), and one of 0 still allows one sleep. A count scan (3)
// is answered after a sleep although the first read already shows it.
TEST(PanelWaitsTest, ButtonWaitOutcomes) {
  const struct {
    const char* what;
    std::vector<int32_t> buttons;
    bool panel;
    int32_t timeout;
    int32_t result;
    int sleeps;
  } cases[] = {
      {"start at once", {1}, true, -1, 1, 0},
      {"stop after two polls", {0, 0, 2}, true, -1, 2, 2},
      {"count scan after one sleep", {3}, true, -1, 3, 1},
      {"time-out of 250 after three sleeps", {0}, true, 250, -2, 3},
      {"time-out of 0 after one sleep", {0}, true, 0, -2, 1},
      {"no panel after one sleep", {0}, false, -1, -1, 1},
      {"no time-out: waits for the button",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       true,
       -1,
       1,
       20},
  };
  for (const auto& c : cases) {
    Script s{c.buttons};
    s.panel = c.panel;
    ButtonWaitProbe probe{[&] { return s.next(); }, [&] { return s.panelExists(); },
                          [&](uint32_t ms) {
                            EXPECT_EQ(ms, 100u);
                            ++s.sleeps;
                          }};
    EXPECT_EQ(WaitForButtonValue(c.timeout, probe), c.result) << c.what;
    EXPECT_EQ(s.sleeps, c.sleeps) << c.what;
  }
}

// 5 stands for a prescan still pending; 1, 2 and -1 end the poll and are returned as read. A
// vanished panel, the driver's cancel and the limit all end in 2, the same as the operator's
// cancel. The limit of 1000 is reached after ten sleeps.
TEST(PanelWaitsTest, PrescanPollOutcomes) {
  const struct {
    const char* what;
    std::vector<int32_t> results;
    int panelGoneAfterSleeps;
    int cancelAfterSleeps;
    uint32_t limit;
    int32_t outcome;
    int sleeps;
  } cases[] = {
      {"ok after three polls", {5, 5, 1}, -1, -1, 100000, 1, 2},
      {"cancel by the operator", {5, 2}, -1, -1, 100000, 2, 1},
      {"dialog ended otherwise", {-1}, -1, -1, 100000, -1, 0},
      {"panel ended while pending", {5}, 4, -1, 100000, 2, 4},
      {"driver cancelled", {5}, -1, 2, 100000, 2, 2},
      {"limit reached", {5}, -1, -1, 1000, 2, 10},
  };
  for (const auto& c : cases) {
    Script s{c.results};
    s.panelGoneAfterSleeps = c.panelGoneAfterSleeps;
    int raiseCalls = 0;
    PrescanPollProbe probe;
    probe.readResult = [&] { return s.next(); };
    probe.panelExists = [&] { return s.panelExists(); };
    // -1 never cancels; 2 reports a cancel once two sleeps are counted.
    probe.cancelled = [&] { return c.cancelAfterSleeps >= 0 && s.sleeps >= c.cancelAfterSleeps; };
    probe.raiseDialog = [&] { return ++raiseCalls == 2; };  // the dialog shows on the second pass
    probe.sleep = [&](uint32_t) { ++s.sleeps; };
    EXPECT_EQ(PollPrescanResult(c.limit, probe), c.outcome) << c.what;
    EXPECT_EQ(s.sleeps, c.sleeps) << c.what;
    EXPECT_LE(raiseCalls, 2) << c.what;  // brought forward once, then left alone
  }
}

}  // namespace
