// The remaining controls' checks: which link targets a hot link opens, where
// an animation frame's pixels start and which frames are refused, and the
// drawn certification frames.
#include <gtest/gtest.h>

#include <cstring>

#include "dialogs/dibframe.h"
#include "dialogs/linktarget.h"

namespace vz::dialogs {
namespace {

TEST(LinkTarget, OnlyWebAndMailTargetsOpen) {
  struct Row {
    const char* target;
    bool opens;
  } rows[] = {
      {"http://example.com/", true},
      {"HTTPS://example.com/support", true},
      {"mailto:support@example.com", true},
      {"http://", false},  // nothing after the scheme
      {"", false},
      {"file:///C:/Windows/system32/calc.exe", false},
      {"C:\\Windows\\system32\\cmd.exe", false},
      {"calc", false},
      {"javascript:alert(1)", false},
      {"\\\\server\\share\\run.bat", false},
      {"http://example.com/\r\nC:\\run.bat", false},
      {" http://example.com/", false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsSafeLinkTarget(r.target), r.opens) << r.target;
}

DibHeader Header(int bits, uint32_t used, int width = 130, int height = 79, uint32_t compression = 0) {
  DibHeader h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biCompression = compression;
  h.biClrUsed = used;
  return h;
}

TEST(DibFrame, PixelsStartAfterTheColourTablePresent) {
  struct Row {
    DibHeader h;
    std::optional<size_t> offset;
  } rows[] = {
      {Header(8, 0), 40 + 256 * 4},
      {Header(8, 16), 40 + 16 * 4},  // a short table: the pixels come sooner
      {Header(4, 0), 40 + 16 * 4},
      {Header(1, 2), 40 + 2 * 4},
      {Header(24, 0), 40},
      {Header(32, 0, 130, 79, 3), 40 + 12},  // bit-field masks
      {Header(8, 257), std::nullopt},        // more colours than 8 bits hold
      {Header(4, 17), std::nullopt},
      {Header(24, 300), std::nullopt},
      {Header(7, 0), std::nullopt},
      {Header(8, 0, 130, 79, 1), std::nullopt},  // run-length coded
      {Header(8, 0, 0, 79), std::nullopt},
      {Header(8, 0, 130, 0), std::nullopt},
      {Header(8, 0, 100000, 79), std::nullopt},
      {Header(8, 0, 130, -100000), std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.h.biBitCount << " bits, " << r.h.biClrUsed << " colours, " << r.h.biWidth
                                    << " x " << r.h.biHeight);
    EXPECT_EQ(DibPixelOffset(r.h), r.offset);
  }
  DibHeader bad = Header(8, 0);
  bad.biSize = 12;  // an old core header is not drawn
  EXPECT_EQ(DibPixelOffset(bad), std::nullopt);
  bad.biSize = 0xFFFFFFF0;
  EXPECT_EQ(DibPixelOffset(bad), std::nullopt);
}

TEST(DibFrame, AKnownFrameSizeMustHoldThePixels) {
  const DibHeader h = Header(8, 0);
  const size_t need = 40 + 1024 + DibImageBytes(h);
  EXPECT_EQ(DibImageBytes(h), 132u * 79u);
  EXPECT_EQ(DibPixelOffset(h, need), size_t{1064});
  EXPECT_EQ(DibPixelOffset(h, need - 1), std::nullopt);
}

TEST(CertificationFrames, FourDrawableFramesThatDiffer) {
  const auto frames = DrawCertificationFrames();
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), kCertFrameBytes);
    DibHeader h;
    std::memcpy(&h, f.data(), sizeof h);
    EXPECT_EQ(h.biWidth, kCertFrameWidth);
    EXPECT_EQ(h.biHeight, kCertFrameHeight);
    EXPECT_EQ(h.biXPelsPerMeter, 3780);
    EXPECT_EQ(DibPixelOffset(h, f.size()), size_t{1064});
  }
  // The mark moves: each frame differs from the one before.
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[(i + 1) % frames.size()]);
}

}  // namespace
}  // namespace vz::dialogs
