// Which sides of a held sheet go out, in which order, and when the next
// sheet is due.
#include "device/sheetreader.h"

#include <gtest/gtest.h>

#include <string>

namespace vz {
namespace {

TEST(SheetReader, ServesTheHeldSidesThatGoOutThenWantsTheNextSheet) {
  struct Row {
    bool front, back;
    const char* served;  // F front, B back, in the order they go out
  } rows[] = {{true, true, "FB"}, {true, false, "F"}, {false, true, "B"}, {false, false, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("front ") + (r.front ? "1" : "0") + ", back " + (r.back ? "1" : "0"));
    SheetReader s;
    s.currentFront = true;
    s.BeginWholeSheet();
    EXPECT_EQ(s.mode, BlankSkipReadMode::ToBuffer);
    s.frontExists = r.front;
    s.backExists = r.back;
    EXPECT_EQ(s.ServeHeldSides(), r.front || r.back);
    std::string served;
    for (int guard = 0; s.ServingHeldSide() && guard < 4; ++guard) {
      // The held side holds whatever side the scan cycle thinks it is at.
      served += s.PageFront(!s.currentFront) ? 'F' : 'B';
      s.SideDelivered();
    }
    EXPECT_EQ(served, r.served);
    EXPECT_EQ(s.mode, BlankSkipReadMode::ToBuffer);
    // A held sheet used up starts the next at its front.
    if (r.back) EXPECT_TRUE(s.currentFront);
  }
}

TEST(SheetReader, ReadingDirectlyLeavesTheSideToTheScanCycle) {
  SheetReader s;
  s.currentFront = true;
  EXPECT_FALSE(s.PageFront(false));
  s.EndHeldSide();
  s.SideDelivered();
  EXPECT_EQ(s.mode, BlankSkipReadMode::Direct);
  EXPECT_TRUE(s.currentFront);
}

}  // namespace
}  // namespace vz
