#include "platform/docimage/deskew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/docimage/paperbox.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"

namespace docimage {
namespace {

constexpr double kToDegrees = 180 / std::numbers::pi;
constexpr int kThreshold = 100;

testing::Page SkewedSheet(double degrees, int margin, bool text = true) {
    testing::PageSpec spec;
    spec.dpi = 200;
    spec.widthInches = 4;
    spec.heightInches = 5;
    spec.angleDegrees = degrees;
    spec.marginX = spec.marginY = margin;
    spec.text = text;
    spec.samples = 2;
    return testing::MakePage(spec);
}

// The straightened sheet sits at the top left, the size of the sheet, with
// level text lines and white (or the backing) past it.
TEST(StraightenScan, GreySheetOnTheBacking) {
    for (int mode : {kDeskewCutToPaper | kDeskewKeepBacking, kDeskewCutToPaper}) {
        testing::Page page = SkewedSheet(-3.4, 30);
        const GrayView in = page.grey.View();
        std::vector<std::uint8_t> out(page.grey.pixels.size() + 77, 0xAB);
        const DeskewResult r =
            StraightenScan(in.data, out.data(), in.width, in.width, in.height, kPixelGrey8, kThreshold, mode);
        ASSERT_EQ(r.code, 0);
        EXPECT_NEAR(r.angle * kToDegrees, -3.4, 0.05);
        EXPECT_NEAR(r.width, 800, 2);
        EXPECT_NEAR(r.height, 1000, 2);
        const GrayView result{out.data(), in.width, in.height, in.width};
        const auto level = DetectSkew(result, Rect{0, 0, r.width, r.height});
        ASSERT_TRUE(level);
        EXPECT_NEAR(*level * kToDegrees, 0, 0.05);
        const std::uint8_t past = result.Row(r.height + 5)[r.width + 5];
        if (mode & kDeskewKeepBacking) EXPECT_LT(past, 60); else EXPECT_EQ(past, 255);
        EXPECT_EQ(out.back(), 0xAB);  // nothing written past the page
    }
}

TEST(StraightenScan, BilevelAndPlanarColour) {
    testing::Page page = SkewedSheet(2.2, 24);
    const GrayView grey = page.grey.View();
    // 1-bit as the driver hands it over: a 1 bit is paper.
    BitImage bits = testing::Binarise(page.grey);
    for (auto& b : bits.bits) b = std::uint8_t(~b);
    std::vector<std::uint8_t> out(bits.bits.size());
    DeskewResult r = StraightenScan(bits.bits.data(), out.data(), int(bits.stride), bits.width, bits.height,
                                    kPixelBits1, kThreshold, kDeskewCutToPaper);
    ASSERT_EQ(r.code, 0);
    EXPECT_NEAR(r.angle * kToDegrees, 2.2, 0.05);
    EXPECT_NEAR(r.width, 800, 3);
    EXPECT_NEAR(r.height, 1000, 3);
    const BitView straightened{out.data(), bits.width, bits.height, bits.stride};
    EXPECT_EQ(FindPaperBox(straightened, true).left, 0);
    EXPECT_EQ(FindPaperBox(straightened, true).top, 0);

    // Three plane rows per line, the same sheet in each plane.
    const int bpl = grey.width + 3;
    std::vector<std::uint8_t> planar(std::size_t(bpl) * 3 * grey.height, 0);
    for (int y = 0; y < grey.height; ++y)
        for (int p = 0; p < 3; ++p)
            std::memcpy(&planar[(std::size_t(y) * 3 + p) * bpl], grey.Row(y), std::size_t(grey.width));
    std::vector<std::uint8_t> colour(planar.size());
    r = StraightenScan(planar.data(), colour.data(), bpl, grey.width, grey.height, kPixelPlanar24, kThreshold,
                       kDeskewCutToPaper | kDeskewKeepBacking);
    ASSERT_EQ(r.code, 0);
    EXPECT_NEAR(r.angle * kToDegrees, 2.2, 0.05);
    for (int y = 0; y < grey.height; y += 97)
        for (int p = 1; p < 3; ++p)
            EXPECT_EQ(0, std::memcmp(&colour[std::size_t(y) * 3 * bpl], &colour[(std::size_t(y) * 3 + p) * bpl],
                                     std::size_t(grey.width)));
}

// A sheet wider than the scan shows no edge: the text gives the skew, and
// without text there is nothing to go by.
TEST(StraightenScan, WithoutEdgesTheTextDecides) {
    testing::Page page = SkewedSheet(1.6, 0);
    // Cut away the backing corners: only paper remains.
    const GrayView full = page.grey.View();
    const int w = full.width - 160, h = full.height - 160;
    GrayImage inner(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(inner.View().Row(y), full.Row(y + 80) + 80, std::size_t(w));
    std::vector<std::uint8_t> out(inner.pixels.size());
    DeskewResult r = StraightenScan(inner.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
    ASSERT_EQ(r.code, 0);
    EXPECT_NEAR(r.angle * kToDegrees, 1.6, 0.05);

    GrayImage blank(w, h, 230);
    r = StraightenScan(blank.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(out, blank.pixels);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);

    GrayImage backing(w, h, 20);  // no sheet at all
    r = StraightenScan(backing.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(out, backing.pixels);
}

TEST(StraightenScan, RefusesUnusableArguments) {
    std::vector<std::uint8_t> in(64 * 64, 200), out(64 * 64, 0x5A);
    struct Case {
        const char* name;
        const std::uint8_t* src;
        std::uint8_t* dst;
        int bpl, width, lines, code;
    };
    const Case cases[] = {
        {"no source", nullptr, out.data(), 64, 64, 64, 8},
        {"no destination", in.data(), nullptr, 64, 64, 64, 8},
        {"zero width", in.data(), out.data(), 64, 0, 64, 8},
        {"zero lines", in.data(), out.data(), 64, 64, 0, 8},
        {"negative lines", in.data(), out.data(), 64, 64, -3, 8},
        {"line shorter than width", in.data(), out.data(), 63, 64, 64, 8},
        {"1-bit line too short", in.data(), out.data(), 7, 64, 64, 1},
        {"interleaved colour", in.data(), out.data(), 64, 16, 16, 24},
        {"16-bit", in.data(), out.data(), 64, 16, 16, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StraightenScan(c.src, c.dst, c.bpl, c.width, c.lines, c.code, kThreshold, 6).code, -1) << c.name;
        EXPECT_EQ(out, std::vector<std::uint8_t>(64 * 64, 0x5A)) << c.name;
    }
}

}  // namespace
}  // namespace docimage
