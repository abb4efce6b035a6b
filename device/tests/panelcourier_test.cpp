#include "device/panelcourier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device/tests/gate.h"

namespace vz {
namespace {

using namespace std::chrono_literals;

using testing::Gate;

TEST(PanelCourier, CallsRunInOrderOffTheCallersThreadAndFlushWaitsForThem) {
  PanelCourier courier;
  Gate gate;
  std::mutex lock;
  std::vector<int> order;
  std::atomic<bool> offThread{true};
  const auto caller = std::this_thread::get_id();
  courier.Post([&] { gate.Wait(); }, false);
  for (int i = 0; i < 5; ++i)
    courier.Post(
        [&, i] {
          std::lock_guard g(lock);
          order.push_back(i);
          if (std::this_thread::get_id() == caller) offThread = false;
        },
        i % 2 == 0);
  // Posting does not wait for the held call; the posted state changes are
  // still to reach the panel.
  EXPECT_TRUE(courier.StatePending());
  auto flushed = std::async(std::launch::async, [&] { courier.Flush(); });
  EXPECT_EQ(flushed.wait_for(50ms), std::future_status::timeout) << "Flush returned before the calls ran";
  gate.open.set_value();
  ASSERT_EQ(flushed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(offThread);
  EXPECT_FALSE(courier.StatePending());
  courier.Stop();
}

TEST(PanelCourier, AFlushInsideACallAndAPostAfterStopDoNotHang) {
  PanelCourier courier;
  std::atomic<int> ran{0};
  // A call that looks up another panel entry flushes on the courier's own
  // thread: that must not wait for itself.
  courier.Post(
      [&] {
        courier.Flush();
        ++ran;
      },
      true);
  courier.Flush();
  EXPECT_EQ(ran, 1);
  courier.Stop();
  courier.Post([&] { ++ran; }, false);
  courier.Flush();
  EXPECT_EQ(ran, 2);
  courier.Stop();
  courier.Flush();  // nothing posted, no thread: returns at once
}

}  // namespace
}  // namespace vz
