// The driver's exchange with the panel, through a host that sets the clock
// and records the log and the courier thread's turns, with a courier of the
// test's own.
#include "device/panelexchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/tests/gate.h"

namespace vz {
namespace {

using namespace std::chrono_literals;

struct RecordingPanelHost : PanelExchangeHost {
  uint32_t now = 0;
  uint64_t now64 = 0;
  std::vector<std::string> log;
  std::atomic<int> courierTurns{0};
  uint32_t Now() override { return now; }
  uint64_t Now64() override { return now64; }
  void Log(const char* text) override { log.push_back(text); }
  void OnCourierThread() override { ++courierTurns; }
};

using testing::Gate;

// Outside a batch a call is made at once, but only after what the batch
// posted before it; within a batch it is posted and the caller goes on.
TEST(PanelExchange, ACallWaitsForThePostedOnesOutsideABatchAndIsPostedWithinOne) {
  RecordingPanelHost host;
  PanelCourier courier;
  PanelExchange panel(host, courier);
  std::mutex lock;
  std::vector<std::string> order;
  auto record = [&](const char* what) {
    return [&, what] {
      std::lock_guard g(lock);
      order.push_back(what);
    };
  };
  Gate gate;
  panel.posting = true;
  panel.Deliver([&] { gate.opened.wait_for(5s); });
  panel.Deliver(record("posted status"));
  EXPECT_TRUE(order.empty()) << "a posted call held the caller up";
  panel.posting = false;
  auto direct = std::async(std::launch::async, [&] { panel.Deliver(record("direct settings")); });
  EXPECT_EQ(direct.wait_for(50ms), std::future_status::timeout) << "the direct call overtook the posted ones";
  gate.open.set_value();
  ASSERT_EQ(direct.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{"posted status", "direct settings"}));
  EXPECT_EQ(host.courierTurns, 2);  // only the posted calls took the courier's turn
  courier.Stop();
}

// The button is looked at once per interval, and not while a posted call
// that may rewrite it is on its way (the look is not pushed back for it).
TEST(PanelExchange, TheStopButtonIsLookedAtOncePerIntervalAndNotWhileAStateChangeIsOnItsWay) {
  RecordingPanelHost host;
  PanelCourier courier;
  PanelExchange panel(host, courier);
  host.now64 = 1000;
  EXPECT_TRUE(panel.LookDue());
  host.now64 = 1000 + PanelExchange::kLookIntervalMs - 1;
  EXPECT_FALSE(panel.LookDue());
  host.now64 = 1000 + PanelExchange::kLookIntervalMs;
  Gate gate;
  panel.posting = true;
  panel.Deliver([&] { gate.opened.wait_for(5s); });
  EXPECT_FALSE(panel.LookDue());
  gate.open.set_value();
  panel.Flush();
  EXPECT_TRUE(panel.LookDue());

  host.now = 777;
  panel.SetStop();
  EXPECT_TRUE(panel.Stopped());
  EXPECT_EQ(panel.StopTime(), 777u);
  panel.ClearStop();
  EXPECT_FALSE(panel.Stopped());
  EXPECT_EQ(panel.StopTime(), 0u);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SetPanelStop", "ClearPanelStop"}));
  courier.Stop();
}

}  // namespace
}  // namespace vz
