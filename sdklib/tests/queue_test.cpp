#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tests/tracecapture.h"
#include "sdklib/sdkqueue.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SDKMsgPtr Data(std::uint32_t n) { return SDKMsgPtr(CreateDataMessage(n).release()); }

int TagOf(const SDKMsgPtr& m) { return static_cast<const SDKMsgTagLongC&>(*m).m_wTag; }

TEST(SdkQueue, KeepsOrderAndDeletesLeftoversOnDestruction) {
  auto q = std::make_unique<SDKQueueC>();
  for (std::uint16_t t = 1; t <= 3; ++t) q->PutBuffer(std::make_unique<SDKMsgTagLongC>(t, 0));
  q->PutBuffer(Data(100));  // left in the queue: destruction must free it
  EXPECT_EQ(TagOf(q->GetBuffer(1, {}, 1)), 1);
  EXPECT_EQ(TagOf(q->GetBuffer(1, {}, 1)), 2);
  EXPECT_EQ(TagOf(q->GetBuffer(1, {}, 1)), 3);
  EXPECT_FALSE(q->IsEmpty());
  q.reset();  // the sanitizer's leak check fails the run otherwise
}

// With the trace on, puts, the wait for a message and the taking are told
// in the trace log: the signal only for a put into an empty queue.
TEST(SdkQueue, PutsWaitsAndTakingsAreTraced) {
  TraceCapture::Install(SDK_DEBUG_UNKNOWN | SDK_DEBUG_SCAN_APP);
  SDKQueueC q;
  q.PutBuffer(std::make_unique<SDKMsgScanDoneC>());
  q.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  EXPECT_NE(q.GetBuffer(1, {}, SDK_DEBUG_SCAN_APP), nullptr);
  EXPECT_NE(q.GetBuffer(1, {}, SDK_DEBUG_SCAN_APP), nullptr);
  EXPECT_EQ(q.GetBuffer(
                120, [] { return 0; }, SDK_DEBUG_SCAN_APP),
            nullptr);
  const std::vector<std::string> lines = TraceCapture::Messages();
  TraceCapture::Install(0);
  const auto count = [&](const char* piece) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(piece) != std::string::npos; });
  };
  EXPECT_EQ(count(") called"), 2);
  EXPECT_EQ(count("::PutBuffer about to set m_hEvent"), 1);
  EXPECT_EQ(count("returning w/m_Head = 0x"), 2);
  EXPECT_EQ(count("::GetBuffer returning SCAN_DONE"), 1);
  EXPECT_EQ(count("::GetBuffer returning NEXTPAGE"), 1);
  EXPECT_GE(count("::GetBuffer About to yield"), 1);
  EXPECT_GE(count("::GetBuffer Yield returned 0"), 1);
  EXPECT_GE(count("SDKQueueC::GetBuffer waiting on m_hEvent"), 1);
  EXPECT_GE(count("::GetBuffer wait on m_hEvent failed"), 1);
  EXPECT_EQ(count("::GetBuffer timed out; returning NULL"), 1);
}

TEST(SdkQueue, TimeOutReturnsNullAfterTheTimeOut) {
  SDKQueueC q;
  const auto t0 = Clock::now();
  EXPECT_EQ(q.GetBuffer(250, {}, 1), nullptr);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 1000);
}

TEST(SdkQueue, NegativeYieldIsThrownBeforeLookingAtTheQueue) {
  SDKQueueC q;
  q.PutBuffer(std::make_unique<SDKMsgScanDoneC>());
  try {
    q.GetBuffer(
        0, [] { return PIX_ERR_CANCEL; }, 1);
    FAIL() << "no throw";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_CANCEL);
  }
  EXPECT_FALSE(q.IsEmpty());
}

// A waiting consumer wakes when the message is put, not at the next poll:
// a poll would call the yield procedure once more before it finds the
// message.
TEST(SdkQueue, UnlimitedWaitWakesAtThePutAndKeepsYielding) {
  SDKQueueC q;
  std::atomic<int> yields{0}, yieldsAfterPut{0};
  std::atomic<bool> put{false};
  std::thread producer([&] {
    std::this_thread::sleep_for(250ms);
    q.PutBuffer(std::make_unique<SDKMsgNextPageC>());
    put = true;
  });
  SDKMsgPtr m = q.GetBuffer(
      0,
      [&] {
        ++yields;
        if (put) ++yieldsAfterPut;
        return 0;
      },
      1);
  producer.join();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetType(), SDK_MSG_NEXTPAGE);
  EXPECT_GE(yields.load(), 2);  // called again every slice while waiting
  EXPECT_EQ(yieldsAfterPut.load(), 0);
}

// Three 4096-byte puts against a limit of 8192: the third pauses the producer
// until the consumer takes data.
TEST(SdkQueue, ByteLimitPausesTheProducer) {
  SDKMaxCountQueueC q;
  q.SetMaximum(8192);
  q.PutBuffer(Data(4096));
  q.PutBuffer(Data(4096));
  auto third = std::async(std::launch::async, [&] { return q.PutBuffer(Data(4096)); });
  EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(q.Semaphore().GetCount(), 12288u);
  ASSERT_NE(q.GetBuffer(1, {}, 1), nullptr);
  ASSERT_EQ(third.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(third.get(), 0);
  EXPECT_EQ(q.Semaphore().GetCount(), 8192u);
}

// A consumer that takes each message the moment it is put must still
// release its bytes: every piece is larger than the limit, so a release
// lost to that race would leave the producer paused with nothing queued.
TEST(SdkQueue, ByteLimitSurvivesAConsumerTakingEachPutAtOnce) {
  SDKMaxCountQueueC q;
  q.SetMaximum(1024);
  constexpr int kPieces = 3000;
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kPieces; ++i) q.PutBuffer(Data(4096));
  });
  int taken = 0;
  while (taken < kPieces && q.GetBuffer(5000, {}, 1) != nullptr) ++taken;
  EXPECT_EQ(taken, kPieces);
  if (taken < kPieces) q.Semaphore().Abort();  // let a stuck producer go so the test ends
  EXPECT_EQ(producer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(q.Semaphore().GetCount(), 0u);
}

// Window limit m: the scan thread passes m - 1 window ends, then waits for
// the application to finish a window. A limit of 0 acts as 1.
TEST(SdkQueue, WindowLimitBlocksAtTheWindowEnd) {
  for (const int limit : {0, 1, 2}) {
    SCOPED_TRACE(limit);
    SDKScanAheadQueueC q;
    q.SetMaximum(0x7FFFFFFF);
    q.ResetSemaphore(limit);
    const int passes = limit > 1 ? limit - 1 : 0;
    for (int i = 0; i < passes; ++i) {
      auto put = std::async(std::launch::async, [&] { return q.PutBuffer(std::make_unique<SDKMsgWindowDoneC>()); });
      ASSERT_EQ(put.wait_for(2s), std::future_status::ready);
    }
    q.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
    EXPECT_EQ(q.GetPagesScannedAhead(), 1);
    auto blocked = std::async(std::launch::async, [&] { return q.PutBuffer(std::make_unique<SDKMsgWindowDoneC>()); });
    EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
    q.FinishedWindow();
    EXPECT_EQ(blocked.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(q.GetPagesScannedAhead(), 0);
  }
}

TEST(SdkQueue, AbortReleasesAPausedProducerUntilTheNextScan) {
  SDKScanAheadQueueC q;
  q.SetMaximum(100);
  q.ResetSemaphore(1);
  auto bytes = std::async(std::launch::async, [&] { return q.PutBuffer(Data(4096)); });
  auto window = std::async(std::launch::async, [&] { return q.PutBuffer(std::make_unique<SDKMsgWindowDoneC>()); });
  EXPECT_EQ(bytes.wait_for(100ms), std::future_status::timeout);
  q.AbortWaits();
  EXPECT_EQ(bytes.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(window.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(q.ClearAll(), 2u);
  q.ResetSemaphore(1);  // a new scan: flow control applies again
  auto again = std::async(std::launch::async, [&] { return q.PutBuffer(std::make_unique<SDKMsgWindowDoneC>()); });
  EXPECT_EQ(again.wait_for(100ms), std::future_status::timeout);
  q.FinishedWindow();
  EXPECT_EQ(again.wait_for(2s), std::future_status::ready);
}

// The filter stages' output queues are emptied, not reset, before a scan:
// an abort of an earlier scan ends there too.
TEST(SdkQueue, ClearedQueueIsFlowControlledAgainAfterAnAbort) {
  SDKMaxCountQueueC q;
  q.SetMaximum(100);
  q.Semaphore().Abort();
  EXPECT_EQ(q.PutBuffer(Data(4096)), 0);  // aborted: no pause
  EXPECT_EQ(q.ClearAll(), 1u);
  auto paused = std::async(std::launch::async, [&] { return q.PutBuffer(Data(4096)); });
  EXPECT_EQ(paused.wait_for(100ms), std::future_status::timeout);
  EXPECT_NE(q.GetBuffer(1000, {}, 1), nullptr);
  EXPECT_EQ(paused.wait_for(2s), std::future_status::ready);
}

}  // namespace

namespace {

// Only a wait that a put ends is counted; its wake-up time is the time from
// that put to the consumer running again, which cannot exceed the time the
// consumer observed from before the put to after its wake-up.
TEST(SdkQueue, CountsTheWakeUpsOfWaitingConsumers) {
  SDKQueueC q;
  q.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  ASSERT_NE(q.GetBuffer(0, {}, 1), nullptr);  // no wait
  EXPECT_EQ(q.GetWakeStats().waits, 0u);

  Clock::time_point beforePut;
  std::atomic<bool> inside{false};
  std::thread producer([&] {
    for (int i = 0; i < 5000 && !inside; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // the consumer is asleep by now
    beforePut = Clock::now();
    q.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  });
  const SDKMsgPtr m = q.GetBuffer(
      0, [&] { return inside = true, 0; }, 1);
  const auto woke = Clock::now();
  producer.join();
  ASSERT_NE(m, nullptr);
  const SDKWakeStatsC stats = q.GetWakeStats();
  EXPECT_EQ(stats.waits, 1u);
  EXPECT_GE(stats.maxNs, 0);
  EXPECT_LE(stats.maxNs, std::chrono::duration_cast<std::chrono::nanoseconds>(woke - beforePut).count());
  q.ResetWakeStats();
  EXPECT_EQ(q.GetWakeStats().waits, 0u);
}

TEST(SdkQueue, WakeUpQuantilesArePowerOfTwoBounds) {
  SDKWakeStatsC stats;
  EXPECT_EQ(stats.QuantileUs(0.99), 0);
  for (int i = 0; i < 98; ++i) stats.Add(500);  // 0.5 us: below 1 us
  stats.Add(3'000);                             // 3 us: below 4 us
  stats.Add(1'500'000);                         // 1.5 ms: below 2048 us
  EXPECT_EQ(stats.waits, 100u);
  EXPECT_EQ(stats.maxNs, 1'500'000);
  EXPECT_EQ(stats.QuantileUs(0.5), 1);
  EXPECT_EQ(stats.QuantileUs(0.99), 4);
  EXPECT_EQ(stats.QuantileUs(1.0), 2048);
}

}  // namespace
