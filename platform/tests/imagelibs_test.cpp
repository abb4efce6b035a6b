// The outside image libraries as the driver reaches them: loaded by name,
// entry points bound by name, called with its argument forms.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/docimage/tests/pagegen.h"
#include "platform/imgrot/imgrot.h"
#include "platform/tests/library.h"

namespace {

using RmSlant = int (*)(unsigned char*, unsigned char*, int, int, int, int, int);
using RmsModeset = int (*)(int);
using GetSlant = double (*)();
using RmsGetSize = int (*)();
using SkewDetect = int (*)(const unsigned char*, int, int, int, int, double*);
using FreeRotate = int (*)(const RotateImageBlock*, const RotateImageBlock*, RotatePoint, RotatePoint, double);

// The libraries take and return angles in radians, while the page maker takes degrees. Multiply a
// measured angle by this, and divide by it to pass one in: 3.1 degrees goes in as about 0.054.
constexpr double kToDegrees = 180 / std::numbers::pi;

// At 200 dpi the 4 by 5 inch sheet is 800 by 1000 pixels, the figures the width and height checks
// below depend on.
docimage::testing::Page Sheet(double degrees, int margin) {
  docimage::testing::PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = 4;
  spec.heightInches = 5;
  spec.angleDegrees = degrees;
  spec.marginX = spec.marginY = margin;
  spec.samples = 2;
  return docimage::testing::MakePage(spec);
}

TEST(ImageLibraries, RmslantStraightensAndReportsTheSheet) {
  // The function pointers bound below hold only while lib lives, since its destructor gives the
  // module back.
  Library lib("rmslant.dll");
  ASSERT_TRUE(lib.Loaded());
  const auto slant = lib.Bind<RmSlant>("rm_slant");
  const auto modeset = lib.Bind<RmsModeset>("rms_modeset");
  const auto getSlant = lib.Bind<GetSlant>("get_slant");
  const auto width = lib.Bind<RmsGetSize>("rms_getwidth");
  const auto height = lib.Bind<RmsGetSize>("rms_getheight");
  ASSERT_TRUE(slant && modeset && getSlant && width && height);

  auto page = Sheet(-2.6, 30);
  const int w = page.grey.width, h = page.grey.height;
  // The driver's work buffer: the page plus two margins of lines.
  std::vector<unsigned char> work(std::size_t(w) * (h + 20));
  // Setting a mode returns the one it replaces, so this must be the first mode call on this thread
  // for 6 to come back.
  EXPECT_EQ(modeset(4), 6);  // the default mode
  // The result is 0 when a slant was found, 1 for a blank page and -1 when the arguments are
  // refused.
  ASSERT_EQ(slant(page.grey.pixels.data(), work.data(), w, w, h, 8, 50), 0);
  EXPECT_NEAR(getSlant() * kToDegrees, -2.6, 0.05);
  EXPECT_NEAR(width(), 800, 2);
  EXPECT_NEAR(height(), 1000, 2);
  // The offset 3 * w + 3 is row 3, column 3. The output keeps lines of w bytes although the
  // straightened sheet is only about 800 wide, so column 790 is still paper and column 810 lies
  // beyond it.
  EXPECT_GT(work[std::size_t(3 * w + 3)], 200) << "the sheet starts at the top left";
  EXPECT_GT(work[std::size_t(3 * w + 790)], 200);
  EXPECT_EQ(work[std::size_t(3 * w + 810)], 255) << "mode 4 whitens what lies past the sheet";

  // A hostile caller: nothing is written, the size is cleared.
  EXPECT_EQ(slant(nullptr, work.data(), w, w, h, 8, 50), -1);
  // Here the third argument falls one short of the fourth, and in the next call 24 stands where 8
  // is accepted; each is enough to have the call refused.
  EXPECT_EQ(slant(page.grey.pixels.data(), work.data(), w - 1, w, h, 8, 50), -1);
  EXPECT_EQ(slant(page.grey.pixels.data(), work.data(), w, w, h, 24, 50), -1);
  // The good run above left about 800 and -2.6 degrees behind, so zeros here show that a refused
  // call wipes the earlier results.
  EXPECT_EQ(width(), 0);
  EXPECT_EQ(getSlant(), 0.0);

  // Mode and results belong to the calling thread: another driver's scan
  // thread does not change them.
  ASSERT_EQ(slant(page.grey.pixels.data(), work.data(), w, w, h, 8, 50), 0);
  // The other thread sets its own mode and scans an evenly grey page, which has no slant to find
  // and returns 1. With shared state this would overwrite both the mode 4 and the results of the
  // scan just made.
  std::thread other([&] {
    modeset(2);
    std::vector<unsigned char> blank(std::size_t(w) * h, 240), out(blank.size());
    EXPECT_EQ(slant(blank.data(), out.data(), w, w, h, 8, 50), 1);
  });
  // The join makes sure the other thread's calls are over before the checks; without it they could
  // pass simply by running first.
  other.join();
  // Returns this thread's own 4, not the other thread's 2, and puts back the mode 6 the test began
  // with.
  EXPECT_EQ(modeset(6), 4);
  EXPECT_NEAR(getSlant() * kToDegrees, -2.6, 0.05);
  EXPECT_NEAR(width(), 800, 2);
}

TEST(ImageLibraries, SkewdeteMeasuresOneBitPages) {
  Library lib("skewdete.dll");
  ASSERT_TRUE(lib.Loaded());
  const auto detect = lib.Bind<SkewDetect>("OCRSkew_Detect");
  ASSERT_TRUE(detect);

  auto page = Sheet(1.9, 0);
  docimage::BitImage bits = docimage::testing::Binarise(page.grey);
  // No page here is turned by 99, so an output left unwritten fails the next check.
  double angle = 99;
  ASSERT_EQ(detect(bits.bits.data(), int(bits.stride), bits.width, bits.height, 200, &angle), 0);
  EXPECT_NEAR(angle * kToDegrees, 1.9, 0.05);

  // A page of zero bits has no ink to measure. The call returns 1 and must overwrite the angle,
  // which still holds about 0.033 from the page before.
  std::vector<unsigned char> blank(bits.bits.size(), 0);
  EXPECT_EQ(detect(blank.data(), int(bits.stride), bits.width, bits.height, 200, &angle), 1);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(detect(bits.bits.data(), int(bits.stride), bits.width, bits.height, 200, nullptr), -1);
  EXPECT_EQ(detect(nullptr, int(bits.stride), bits.width, bits.height, 200, &angle), -1);
  // Three bytes hold only 24 pixels, far fewer than one line of this page.
  EXPECT_EQ(detect(bits.bits.data(), 3, bits.width, bits.height, 200, &angle), -1);
  EXPECT_EQ(detect(bits.bits.data(), int(bits.stride), bits.width, -5, 200, &angle), -1);
}

// The driver's deskew by rotation: detect, then turn by minus the angle
// about the page centre.
TEST(ImageLibraries, ImgrotTurnsBackWhatSkewdeteFinds) {
  Library rot("imgrot.dll"), skew("skewdete.dll");
  ASSERT_TRUE(rot.Loaded() && skew.Loaded());
  const char* names[] = {"free_rotate1",  "free_rotate1s", "free_rotate8",
                         "free_rotate8s", "free_rotate24", "free_rotate24s"};
  // All six names must be there, though only the three without the s are called below.
  for (const char* name : names) EXPECT_NE(rot.Bind<FreeRotate>(name), nullptr) << name;
  const auto rotate1 = rot.Bind<FreeRotate>("free_rotate1");
  const auto rotate8 = rot.Bind<FreeRotate>("free_rotate8");
  const auto detect = skew.Bind<SkewDetect>("OCRSkew_Detect");

  auto page = Sheet(3.1, 0);
  const int w = page.grey.width, h = page.grey.height;
  // The same point serves as centre in source and target, so the page turns in place without
  // shifting.
  const RotatePoint centre{w / 2, h / 2};
  RotateImageBlock source{page.grey.pixels.data(), w, h, 0, 0, w, h};
  std::vector<unsigned char> straight(std::size_t(w) * h);
  RotateImageBlock target{straight.data(), w, h, 0, 0, w, h};
  // The turn uses the angle the page was made with, not a measured one, so an error in the
  // detector cannot cancel itself out in the check that follows.
  ASSERT_EQ(rotate8(&source, &target, centre, centre, -3.1 / kToDegrees), 0);

  docimage::GrayImage grey(w, h);
  grey.pixels = straight;
  docimage::BitImage bits = docimage::testing::Binarise(grey);
  double angle = 99;
  ASSERT_EQ(detect(bits.bits.data(), int(bits.stride), w, h, 200, &angle), 0);
  EXPECT_NEAR(angle * kToDegrees, 0, 0.05);

  docimage::BitImage skewed = docimage::testing::Binarise(page.grey);
  std::vector<unsigned char> turned(skewed.bits.size());
  // For one-bit pixels the line length is the stride in bytes, while the rectangle stays in
  // pixels.
  RotateImageBlock bitSource{skewed.bits.data(), int(skewed.stride), h, 0, 0, w, h};
  RotateImageBlock bitTarget{turned.data(), int(skewed.stride), h, 0, 0, w, h};
  ASSERT_EQ(rotate1(&bitSource, &bitTarget, centre, centre, -3.1 / kToDegrees), 0);
  ASSERT_EQ(detect(turned.data(), int(skewed.stride), w, h, 200, &angle), 0);
  EXPECT_NEAR(angle * kToDegrees, 0, 0.05);

  // Unusable blocks are refused.
  RotateImageBlock tooShort = target;
  // The rectangle still asks for h lines, one more than the block now claims to hold; the narrow
  // block below is one byte short per line in the same way.
  tooShort.lines = h - 1;
  RotateImageBlock narrow = target;
  narrow.bytesPerLine = w - 1;
  RotateImageBlock noBits = target;
  noBits.bits = nullptr;
  // Each bad block is tried as target and as source, with a good block on the other side, so only
  // the bad one can cause the refusal.
  for (const RotateImageBlock* bad : {&tooShort, &narrow, &noBits}) {
    EXPECT_EQ(rotate8(&source, bad, centre, centre, 0.1), -1);
    EXPECT_EQ(rotate8(bad, &target, centre, centre, 0.1), -1);
  }
  EXPECT_EQ(rotate8(nullptr, &target, centre, centre, 0.1), -1);

  // 24-bit pixels: each sample turns like a grey plane of its own.
  const int sw = 61, sh = 43;
  std::vector<unsigned char> planes[3], rgb(std::size_t(sw) * 3 * sh);
  for (int c = 0; c < 3; ++c) {
    planes[c].resize(std::size_t(sw) * sh);
    for (std::size_t i = 0; i < planes[c].size(); ++i) {
      // The factors 7, 11 and 15 give each plane its own pattern: at i = 40 the samples are 27,
      // 187 and 94. Swapped or mixed samples would therefore show.
      planes[c][i] = (unsigned char)((i * (7 + 4 * c)) % 253);
      rgb[i * 3 + std::size_t(c)] = planes[c][i];
    }
  }
  std::vector<unsigned char> rgbOut(rgb.size());
  RotateImageBlock rgbSource{rgb.data(), sw * 3, sh, 0, 0, sw, sh};
  RotateImageBlock rgbTarget{rgbOut.data(), sw * 3, sh, 0, 0, sw, sh};
  const auto rotate24 = rot.Bind<FreeRotate>("free_rotate24");
  const RotatePoint small{sw / 2, sh / 2};
  ASSERT_EQ(rotate24(&rgbSource, &rgbTarget, small, small, 0.3), 0);
  for (int c = 0; c < 3; ++c) {
    std::vector<unsigned char> out(planes[c].size());
    RotateImageBlock in{planes[c].data(), sw, sh, 0, 0, sw, sh};
    RotateImageBlock to{out.data(), sw, sh, 0, 0, sw, sh};
    ASSERT_EQ(rotate8(&in, &to, small, small, 0.3), 0);
    // The match must be exact, byte for byte. ASSERT stops at the first difference instead of
    // reporting up to 2623 of them for a plane.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(rgbOut[i * 3 + std::size_t(c)], out[i]) << c << " " << i;
  }
  // Both blocks are good here, so the refusal comes from the angle alone.
  EXPECT_EQ(rotate8(&source, &target, centre, centre, std::nan("")), -1);
}

}  // namespace
