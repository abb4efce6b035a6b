// The per-process driver handles.
#include "panellink/handletable.h"

#include <gtest/gtest.h>

namespace {

TEST(HandleTableTest, HundredHandlesThenRefusedAndNeverReused) {
  DriverHandleTable t;
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(t.Add(), 0x10000000u + i);
  EXPECT_TRUE(t.Full());
  EXPECT_EQ(t.Add(), 0u);
  EXPECT_EQ(t.Count(), 100u);

  // Removing one moves the later ones up; its number is not given again.
  EXPECT_EQ(t.Find(0x10000005), 5);
  EXPECT_TRUE(t.Remove(0x10000004));
  EXPECT_EQ(t.Find(0x10000004), -1);
  EXPECT_EQ(t.Find(0x10000005), 4);
  // 0x63 is 99, so the hundredth handle has moved from index 99 to 98.
  EXPECT_EQ(t.Find(0x10000063), 98);
  // The refused Add used up no number: 0x64 is 100, the next after the last one given.
  EXPECT_EQ(t.Add(), 0x10000064u);
  EXPECT_EQ(t.Find(0x10000064), 99);
}

TEST(HandleTableTest, UnknownHandlesAreNotFound) {
  DriverHandleTable t;
  EXPECT_FALSE(t.Contains(0));
  EXPECT_FALSE(t.Contains(0x10000000));
  const uint32_t h = t.Add();
  EXPECT_TRUE(t.Contains(h));
  // Removing a number not yet given out fails and leaves h in place for the next Remove.
  EXPECT_FALSE(t.Remove(h + 1));
  EXPECT_TRUE(t.Remove(h));
  EXPECT_FALSE(t.Remove(h));
  EXPECT_EQ(t.Count(), 0u);
}

}  // namespace
