#include "scsi/lookcredit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays waits through the credit: in `pattern` each 'f' is an answer found
// within the look and each 'm' a miss, for the waits that look. Answers the
// waits that looked, 'L' for a look and '.' for a wait that slept at once.
std::string Play(const std::string& pattern, int waits) {
  LookCredit credit;
  std::string looked;
  size_t next = 0;
  for (int i = 0; i < waits; ++i) {
    if (!credit.ShouldLook()) {
      looked += '.';
      continue;
    }
    looked += 'L';
    if (pattern[next++ % pattern.size()] == 'f')
      credit.Found();
    else
      credit.Missed();
  }
  return looked;
}

TEST(LookCredit, KeepsLookingThroughASheetAndBacksOffFromASideThatMisses) {
  // A sheet: one long READ and sixteen short ones, over and over.
  const std::string sheet = "m" + std::string(16, 'f');
  EXPECT_EQ(Play(sheet, 200), std::string(200, 'L'));
  // Two long waits a sheet look too.
  EXPECT_EQ(Play("mm" + std::string(16, 'f'), 200), std::string(200, 'L'));
  // Everything misses: the first credit goes in three looks, then one look
  // in nine waits.
  EXPECT_EQ(Play("m", 30), "LLL........L........L........L");
  // Full credit lasts three misses in a row.
  EXPECT_EQ(Play(std::string(20, 'f') + std::string(10, 'm'), 24).substr(20), "LLL.");
}

}  // namespace
