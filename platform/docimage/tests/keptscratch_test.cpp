#include "platform/docimage/keptscratch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace docimage {
namespace {

// A buffer comes back to the next caller with the memory it grew (no fresh
// page-sized block per page), and callers at the same time never share one.
TEST(KeptScratch, BuffersComeBackAndAreNeverShared) {
  KeptScratch<std::vector<int>> pool;
  const int* grown = nullptr;
  {
    const auto a = pool.Take();
    a->assign(1000, 7);
    grown = a->data();
    const auto b = pool.Take();  // taken while a is held
    EXPECT_NE(&*a, &*b);
  }
  {
    const auto again = pool.Take();
    const auto other = pool.Take();
    // One of the two given back is the grown one, with its memory intact.
    const bool first = again->data() == grown, second = other->data() == grown;
    EXPECT_TRUE(first != second);
    EXPECT_GE((first ? *again : *other).capacity(), 1000u);
  }

  // Threads taking and giving back at once each own their buffer while
  // they hold it.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pool, t] {
      for (int round = 0; round < 200; ++round) {
        const auto mine = pool.Take();
        mine->assign(64, t);
        std::this_thread::yield();
        for (int v : *mine) ASSERT_EQ(v, t);
      }
    });
  for (std::thread& th : threads) th.join();
}

}  // namespace
}  // namespace docimage
