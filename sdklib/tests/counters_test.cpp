/*
 * Checks the text form of four counters: building it, applying it and copying it into a fixed
 * buffer. FakeCounters supplies the tags, the mode and a scan side that stays busy for a set
 * number of polls. Both directions wait for that side to become idle, and the fake adds up the
 * sleep time instead of sleeping.
 */
#include "sdklib/counters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "isis/sdktype.h"

namespace vz::sdk {
namespace {

struct FakeCounters : CounterTags {
  bool modeTag = true, endorser = true, ia1 = true;
  std::int32_t mode = 0;
  // The Counter value is the index here, so the order must match the enumeration and the order in
  // the text.
  std::array<std::int32_t, 4> current{100, 5, 7, 9};
  std::array<std::int32_t, 4> delivered{0, 0, 0, 0};
  int busyPolls = 0;  // polls for which the scan side stays busy; -1 forever
  unsigned slept = 0;

  bool HasModeTag() const override { return modeTag; }
  std::int32_t Mode() const override { return mode; }
  bool HasEndorser() const override { return endorser; }
  bool HasIa1() const override { return ia1; }
  std::int32_t Current(Counter c) const override { return current[std::size_t(c)]; }
  void Set(Counter c, std::int32_t v) override { current[std::size_t(c)] = v; }
  std::int32_t LastDelivered(Counter c) const override { return delivered[std::size_t(c)]; }
  bool ScanSideBusy() const override { return busyPolls < 0 || busyPolls > 0; }
  // Only a sleep counts busyPolls down, so a loop that polls without sleeping would never see the
  // scan side become idle.
  void SleepMs(unsigned ms) override {
    slept += ms;
    if (busyPolls > 0) --busyPolls;
  }
};

TEST(CounterText, BuildsTheTextInBothModes) {
  struct Case {
    const char* name;
    std::int32_t mode;
    bool endorser, ia1;
    const char* want;
  };
  const Case cases[] = {
      {"mode 1: last delivered, id and IA1 plus 1", 1, true, true, "101,6,7,9"},
      {"mode 0: current values", 0, true, true, "100,5,7,9"},
      {"endorser only", 0, true, false, "100"},
      {"page counters only", 1, false, true, "6,7,9"},
      {"no counter tags", 0, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCounters t;
    t.mode = c.mode;
    t.endorser = c.endorser;
    t.ia1 = c.ia1;
    // In mode 1 the first two counters are reported one higher, 100 and 5 as 101 and 6, and the
    // last two unchanged.
    t.delivered = {100, 5, 7, 9};
    if (c.mode == 1) t.current = {1, 1, 1, 1};  // mode 1 must not report these
    EXPECT_EQ(BuildCounterText(t), c.want);
  }
}

TEST(CounterText, WithoutTheModeTagBothMessagesFail) {
  FakeCounters t;
  t.modeTag = false;
  EXPECT_THROW(BuildCounterText(t), SDKErrorC);
  EXPECT_THROW(ApplyCounterText(t, "1"), SDKErrorC);
}

TEST(CounterText, SetsTheCountersThatTheTextNames) {
  FakeCounters t;
  t.mode = 1;
  // Counters beyond the end of the text keep their values; in the next text the unreadable "x"
  // sets its counter to 0.
  ApplyCounterText(t, "200,1");
  EXPECT_EQ(t.current, (std::array<std::int32_t, 4>{200, 1, 7, 9}));
  ApplyCounterText(t, " -3,+4,x,12");
  EXPECT_EQ(t.current, (std::array<std::int32_t, 4>{-3, 4, 0, 12}));
  // Mode 0 changes nothing.
  t.mode = 0;
  ApplyCounterText(t, "1,1,1,1");
  EXPECT_EQ(t.current, (std::array<std::int32_t, 4>{-3, 4, 0, 12}));
}

TEST(CounterText, BusyScanSideBoundsTheWait) {
  FakeCounters t;
  t.mode = 1;
  t.busyPolls = -1;
  try {
    ApplyCounterText(t, "5");
    FAIL() << "no error";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, -4501);
  }
  // The set gives up after 5000 ms and leaves the counter alone.
  EXPECT_EQ(t.slept, 5000u);
  EXPECT_EQ(t.current[0], 100);

  // The get reports the current values after the same wait.
  t.mode = 0;
  t.slept = 0;
  EXPECT_EQ(BuildCounterText(t), "100,5,7,9");
  EXPECT_EQ(t.slept, 5000u);

  // A scan side that becomes idle in time lets the set through.
  t.mode = 1;
  t.busyPolls = 3;
  t.slept = 0;
  ApplyCounterText(t, "6");
  EXPECT_EQ(t.current[0], 6);
  // Three busy polls cost 500 ms each.
  EXPECT_EQ(t.slept, 1500u);
}

TEST(CounterText, CopyAlwaysEndsTheTextInsideTheBuffer) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  // Of the 9 bytes, 8 take characters and the last the null. The 'Z' filling shows any write
  // beyond them.
  CopyCounterText("101,6,7,9", buf, 9);  // exactly the text length: cut by one
  EXPECT_STREQ(buf, "101,6,7,");
  EXPECT_EQ(buf[9], 'Z');
  CopyCounterText("101,6,7,9", buf, 16);
  EXPECT_STREQ(buf, "101,6,7,9");
  CopyCounterText("101", buf, 1);
  EXPECT_STREQ(buf, "");
  // The copy of size 1 left a null here; a fresh 'Z' proves that size 0 writes nothing.
  buf[0] = 'Z';
  CopyCounterText("101", buf, 0);
  EXPECT_EQ(buf[0], 'Z');
}

}  // namespace
}  // namespace vz::sdk
