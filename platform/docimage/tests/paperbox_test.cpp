/*
 * Checks the paper search on grey and 1-bit images against generated scans whose sheet corners are
 * known, then on uniform and empty images where the box must be empty or the whole image, and
 * checks the border level on a hand-drawn frame.
 */
#include "platform/docimage/paperbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/docimage/tests/pagegen.h"

namespace docimage {
namespace {

// EXPECT rather than ASSERT, so one run reports every side that is off.
void ExpectNear(const Rect& got, const Rect& want, int tolerance, const char* what) {
  EXPECT_LE(std::abs(got.left - want.left), tolerance) << what;
  EXPECT_LE(std::abs(got.top - want.top), tolerance) << what;
  EXPECT_LE(std::abs(got.right - want.right), tolerance) << what;
  EXPECT_LE(std::abs(got.bottom - want.bottom), tolerance) << what;
}

TEST(FindPaperBox, FindsTheSheetOnTheBacking) {
  struct Case {
    double angle;
    int tolerance;
  };
  // A tilted sheet's extremes are thin corners: at 2.5 degrees the sheet is only about 23 pixels
  // wide one row below its top corner (1 / tan 2.5°).
  for (const Case c : {Case{0, 1}, Case{2.5, 1}, Case{-4, 1}}) {
    testing::PageSpec spec;
    spec.dpi = 200;
    spec.widthInches = 4;
    spec.heightInches = 5;
    spec.angleDegrees = c.angle;
    spec.marginX = 40;
    spec.marginY = 30;
    spec.samples = 2;
    testing::Page page = testing::MakePage(spec);
    // Bright specks on the backing are not paper.
    for (int i = 0; i < 3; ++i) page.grey.View().Row(10 + i)[12] = 250;
    page.grey.View().Row(page.grey.height - 5)[page.grey.width - 8] = 250;
    // Binarised after the specks are set, so the 1-bit page carries them too; black is 1 here,
    // hence false below.
    BitImage bits = testing::Binarise(page.grey);
    const Rect want = page.PaperBounds();
    ExpectNear(FindPaperBox(page.grey.View(), 128), want, c.tolerance, "grey");
    ExpectNear(FindPaperBox(bits.View(), false), want, c.tolerance, "1-bit");
  }
}

TEST(FindPaperBox, NoPaperAndAllPaper) {
  GrayImage dark(50, 40, 20);
  EXPECT_TRUE(FindPaperBox(dark.View(), 100).Empty());
  GrayImage white(50, 40, 240);
  EXPECT_EQ(FindPaperBox(white.View(), 100), (Rect{0, 0, 50, 40}));
  BitImage bits(13, 9);  // all 0 bits
  // Thirteen pixels do not fill whole bytes, so the right side must stop at 13, not 16.
  EXPECT_EQ(FindPaperBox(bits.View(), false), (Rect{0, 0, 13, 9}));
  EXPECT_TRUE(FindPaperBox(bits.View(), true).Empty());  // padding bits are not paper
  EXPECT_TRUE(FindPaperBox(GrayView{}, 100).Empty());
}

TEST(BorderLevel, MedianOfTheOutermostPixels) {
  GrayImage image(20, 10, 200);
  const GrayView v = image.View();
  for (int x = 0; x < 20; ++x) v.Row(0)[x] = v.Row(9)[x] = 30;
  for (int y = 0; y < 10; ++y) v.Row(y)[0] = v.Row(y)[19] = 30;
  v.Row(0)[5] = 255;  // one bright speck does not count
  // A mean of the 56 border pixels would give about 34.
  EXPECT_EQ(BorderLevel(v), 30);
}

}  // namespace
}  // namespace docimage
