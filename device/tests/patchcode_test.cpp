#include "device/patchcode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simscanner/image/raster.h"

namespace vzdev {
namespace {

// An 8-bit grey page with its own storage.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  Grey(int w, int h, uint8_t fill = 235) : width(w), height(h), px(size_t(w) * h, fill) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * width + x]; }
  ImageRecord record() { return ImageRecord{px.data(), 0, 0, width, height, width, 8, 1, 1}; }
};

// Bar widths (narrow or wide) of each type, first bar first.
constexpr bool kWideBars[6][4] = {{false, false, true, true}, {true, false, false, true}, {true, false, true, false},
                                  {false, true, true, false}, {false, true, false, true}, {true, true, false, false}};

// A patch in its reading form for orientation 4: vertical bars, the first at
// the left, 0.08 inch narrow and 0.2 inch wide, gaps narrow.
Grey RenderPatch(int type, int dpi) {
  Grey g(dpi * 22 / 10, dpi * 2);
  const int narrow = dpi * 8 / 100, wide = dpi * 20 / 100;
  int x = dpi / 2;
  for (int bar = 0; bar < 4; ++bar) {
    const int w = kWideBars[type - 1][bar] ? wide : narrow;
    for (int y = dpi / 4; y < dpi * 7 / 4; ++y)
      for (int i = 0; i < w; ++i) g.at(x + i, y) = 20;
    x += w + narrow;
  }
  return g;
}

// Turns a page in orientation-4 form into the form read in `orientation`.
Grey Orient(const Grey& s, int orientation) {
  switch (orientation) {
    case 1: {  // bars across, first at the top
      Grey d(s.height, s.width);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.at(x, y) = s.at(y, x);
      return d;
    }
    case 2: {  // upside down: first bar at the right
      Grey d(s.width, s.height);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.at(x, y) = s.at(s.width - 1 - x, s.height - 1 - y);
      return d;
    }
    case 3: {  // bars across, first at the bottom
      Grey d(s.height, s.width);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.at(x, y) = s.at(d.height - 1 - y, x);
      return d;
    }
    default: return s;
  }
}

// The same page as 1-bit data, set bits dark.
struct Mono {
  std::vector<uint8_t> px;
  ImageRecord rec;
  explicit Mono(const Grey& g) {
    const int sync = int(PlaneLineSize(uint32_t(g.width), 1));
    px.assign(size_t(sync) * g.height, 0);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (g.at(x, y) < 128) px[size_t(y) * sync + x / 8] |= uint8_t(0x80 >> (x % 8));
    rec = ImageRecord{px.data(), 0, 0, g.width, g.height, sync, 1, 1, 1};
  }
};

Grey FromRaster(const vzsim::Raster& r, int dpi) {
  Grey g(r.width * dpi / r.dpi, r.height * dpi / r.dpi);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) g.at(x, y) = r.row(y * r.dpi / dpi)[size_t(x * r.dpi / dpi) * r.channels];
  return g;
}

constexpr uint32_t kAllTypes = 0x3F;

TEST(PatchCode, ClassLimitsAtCommonResolutions) {
  struct Case {
    int dpi;
    int lastThin, lastNarrow, lastBetween, lastWide, firstQuiet, spacing, tolerance, sample;
  };
  for (const Case c : {Case{200, 9, 22, 34, 50, 16, 40, 4, 5}, Case{300, 14, 33, 52, 76, 24, 60, 6, 8}}) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(PatchWidthClass(c.lastThin, c.dpi), 1);
    EXPECT_EQ(PatchWidthClass(c.lastThin + 1, c.dpi), 2);
    EXPECT_EQ(PatchWidthClass(c.lastNarrow, c.dpi), 2);
    EXPECT_EQ(PatchWidthClass(c.lastNarrow + 1, c.dpi), 3);
    EXPECT_EQ(PatchWidthClass(c.lastBetween, c.dpi), 3);
    EXPECT_EQ(PatchWidthClass(c.lastBetween + 1, c.dpi), 4);
    EXPECT_EQ(PatchWidthClass(c.lastWide, c.dpi), 4);
    EXPECT_EQ(PatchWidthClass(c.lastWide + 1, c.dpi), 5);
    EXPECT_FALSE(PatchQuietZone(c.firstQuiet - 1, c.dpi));
    EXPECT_TRUE(PatchQuietZone(c.firstQuiet, c.dpi));
    EXPECT_EQ(PatchScaled(c.dpi, 0.2), c.spacing);
    EXPECT_EQ(PatchScaled(c.dpi, 0.02), c.tolerance);
    EXPECT_EQ(PatchScaled(c.dpi, 0.03), c.sample);
  }
  EXPECT_EQ(PatchRegionLength(200), 750);
  EXPECT_EQ(PatchRegionWidth(300), 66);
}

TEST(PatchCode, ReadsEveryTypeInEveryOrientationAndResolution) {
  for (int dpi : {200, 240, 300})
    for (int type = 1; type <= 6; ++type) {
      const Grey base = RenderPatch(type, dpi);
      for (int orientation = 1; orientation <= 4; ++orientation) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi, type " << type << ", orientation " << orientation);
        Grey g = Orient(base, orientation);
        EXPECT_EQ(ReadPatch(g.record(), dpi, dpi, 128, orientation, kAllTypes), type);
        Mono m(g);
        EXPECT_EQ(ReadPatch(m.rec, dpi, dpi, 128, orientation, kAllTypes), type);
      }
    }
}

TEST(PatchCode, WrongOrientationReadsNoneOrTheMirroredType) {
  // Read backwards, type 1 (narrow narrow wide wide) is type 6's pattern.
  Grey g = RenderPatch(1, 300);
  EXPECT_EQ(ReadPatch(g.record(), 300, 300, 128, 2, kAllTypes), 6);
  EXPECT_EQ(ReadPatch(g.record(), 300, 300, 128, 1, kAllTypes), 0);
  // Out-of-range orientations read as orientation 1.
  Grey across = Orient(RenderPatch(3, 200), 1);
  for (int orientation : {0, 5, -1}) EXPECT_EQ(ReadPatch(across.record(), 200, 200, 128, orientation, kAllTypes), 3);
}

TEST(PatchCode, MaskedOutTypeIsNotReported) {
  Grey g = RenderPatch(2, 200);
  EXPECT_EQ(ReadPatch(g.record(), 200, 200, 128, 4, kAllTypes & ~0x02u), 0);
  EXPECT_EQ(ReadPatch(g.record(), 200, 200, 128, 4, 0x02), 2);
  EXPECT_EQ(ReadPatch(g.record(), 200, 200, 128, 4, 0x02 | 0xC0), 2);
}

TEST(PatchCode, UnequalResolutionsClassifyRunsAlongTheirOwnAxis) {
  // 200 dpi across the bars, 100 dpi along them: the bars (x) measure as at
  // 200 dpi, the spacing of the scan lines (y) at 100 dpi.
  Grey full = RenderPatch(4, 200);
  Grey half(full.width, full.height / 2);
  for (int y = 0; y < half.height; ++y)
    for (int x = 0; x < half.width; ++x) half.at(x, y) = full.at(x, y * 2);
  EXPECT_EQ(ReadPatch(half.record(), 200, 100, 128, 4, kAllTypes), 4);
}

TEST(PatchCode, VoteNeedsFourMatchesAndDropsTheOutermost) {
  auto at = [](std::vector<std::pair<int, int>> posType) {
    std::vector<PatchMatch> m;
    for (auto [pos, type] : posType) m.push_back({0, pos, type});
    return m;
  };
  EXPECT_EQ(VotePatch(at({{10, 2}, {20, 2}, {30, 2}}), true), 0);
  EXPECT_EQ(VotePatch(at({{10, 2}, {20, 2}, {30, 2}, {40, 2}}), true), 2);
  // The outermost matches (positions 5 and 90) are left out.
  EXPECT_EQ(VotePatch(at({{5, 6}, {20, 3}, {90, 6}, {30, 3}, {40, 1}}), true), 3);
  // Two votes each: the lower type wins, whatever the list order.
  EXPECT_EQ(VotePatch(at({{0, 1}, {20, 5}, {30, 4}, {40, 5}, {50, 4}, {99, 1}}), true), 4);
  // Along x the x position counts, not y.
  std::vector<PatchMatch> m = {{50, 0, 6}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {60, 0, 6}};
  EXPECT_EQ(VotePatch(m, false), 2);
  EXPECT_EQ(VotePatch(m, true), 2);  // all at y 0: the first entry is both outliers
}

TEST(PatchCode, FewerThanFourScanLinesAcrossThePatchReadNothing) {
  // Bars only 0.55 inch long: three 0.2-inch scan lines cross them.
  Grey g = RenderPatch(2, 200);
  for (int y = 0; y < g.height; ++y)
    if (y < 60 || y >= 170)
      for (int x = 0; x < g.width; ++x) g.at(x, y) = 235;
  std::vector<PatchMatch> found;
  EXPECT_EQ(ReadPatch(g.record(), 200, 200, 128, 4, kAllTypes, &found), 0);
  EXPECT_EQ(found.size(), 3u);
}

TEST(PatchCode, GeneratedSheetsAreReadAndOtherPagesAreNot) {
  for (int dpi : {200, 300}) {
    for (int type = 1; type <= 6; ++type) {
      const vzsim::Raster r = vzsim::generateSide("patch" + std::to_string(type), 110000, 110000, 7u + type);
      const Grey base = FromRaster(r, dpi);
      for (int orientation = 1; orientation <= 4; ++orientation) {
        SCOPED_TRACE(testing::Message() << "patch" << type << " " << dpi << " dpi, o " << orientation);
        Grey g = Orient(base, orientation);
        EXPECT_EQ(ReadPatch(g.record(), dpi, dpi, 128, orientation, kAllTypes), type);
      }
    }
    for (const char* kind : {"text", "photo", "blank", "grid"}) {
      const Grey base = FromRaster(vzsim::generateSide(kind, 148000, 210000, 3), dpi);
      for (int orientation = 1; orientation <= 4; ++orientation) {
        SCOPED_TRACE(testing::Message() << kind << " " << dpi << " dpi, o " << orientation);
        Grey g = Orient(base, orientation);
        EXPECT_EQ(ReadPatch(g.record(), dpi, dpi, 128, orientation, kAllTypes), 0);
      }
    }
  }
}

TEST(PatchCode, RecordsThatDoNotFitTheirRowsReadNothing) {
  Grey g = RenderPatch(2, 200);
  const ImageRecord good = g.record();
  ASSERT_EQ(ReadPatch(good, 200, 200, 128, 4, kAllTypes), 2);
  auto with = [&](auto change) {
    ImageRecord r = good;
    change(r);
    return ReadPatch(r, 200, 200, 128, 4, kAllTypes);
  };
  EXPECT_EQ(with([](ImageRecord& r) { r.image = nullptr; }), 0);
  EXPECT_EQ(with([](ImageRecord& r) { r.x_pos = 1; }), 0);  // one pixel past the row
  EXPECT_EQ(with([](ImageRecord& r) { r.x_pos = -1; }), 0);
  EXPECT_EQ(with([](ImageRecord& r) { r.width = 0; }), 0);
  EXPECT_EQ(with([](ImageRecord& r) { r.height = -5; }), 0);
  EXPECT_EQ(with([](ImageRecord& r) { r.bpp = 4; }), 0);
  EXPECT_EQ(with([](ImageRecord& r) { r.sync = r.width - 1; }), 0);
  EXPECT_EQ(ReadPatch(good, 0, 200, 128, 4, kAllTypes), 0);
}

TEST(PatchCode, ReaderReturnsTheBarTypeAndPromptsOnlyWhenSimulating) {
  Grey patch = RenderPatch(5, 200);
  Grey blank(400, 400);
  std::vector<std::string> log, shown;
  int asked = 0;
  std::vector<std::vector<uint8_t>> saved;
  PatchCodeReader::Hooks hooks{[&](const std::string& s) { log.push_back(s); },
                               [&] {
                                 ++asked;
                                 return 0;
                               },
                               [&](const std::string& s) { shown.push_back(s); },
                               [&](const std::vector<uint8_t>& b) { saved.push_back(b); }};

  PatchCodeReader reader({false, true}, hooks);
  EXPECT_EQ(reader.IsPatchCode(true, patch.record(), nullptr, 200, 200, 128, 4, kAllTypes), 11);
  EXPECT_TRUE(saved.empty());
  // The grey copy is read in place of the record.
  ImageRecord greyCopy = patch.record();
  EXPECT_EQ(reader.IsPatchCode(true, blank.record(), &greyCopy, 200, 200, 128, 4, kAllTypes), 11);
  EXPECT_EQ(reader.IsPatchCode(false, blank.record(), nullptr, 200, 200, 77, 3, kAllTypes), 0);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_THAT(log, testing::Contains(std::string("Patchcode: TAG_BAR_TYPE_PATCH_TRANSFER (FILE A)")));
  EXPECT_THAT(log, testing::Contains(std::string("IsPatchCode return 0")));
  // The saved candidate: record (36 bytes), resolution, slice, orientation index, pixels.
  ASSERT_EQ(saved.size(), 1u);
  const std::vector<uint8_t>& b = saved[0];
  ASSERT_EQ(b.size(), kImageRecordFileSize + 9 + blank.px.size());
  auto le32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  EXPECT_EQ(le32(12), 400u);  // width
  EXPECT_EQ(le32(20), 400u);  // sync
  EXPECT_EQ(le32(36), 200u);  // resolution
  EXPECT_EQ(b[40], 77);       // slice
  EXPECT_EQ(le32(41), 2u);    // orientation index
  EXPECT_EQ(b.back(), 235);

  // Simulated: the operator's answer stands, even against a printed patch;
  // Cancel gives none, and the page is kept as a candidate.
  PatchCodeReader simulated({true, true}, hooks);
  EXPECT_EQ(simulated.IsPatchCode(true, patch.record(), nullptr, 200, 200, 128, 4, kAllTypes), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_THAT(shown, testing::ElementsAre("not detected"));
  EXPECT_EQ(saved.size(), 2u);
}

TEST(PatchCode, CandidateFileName) {
  EXPECT_EQ(PatchCandidateFileName(2026, 3, 4, 5, 6, 7, 8), "20260304050607008.tmp");
}

}  // namespace
}  // namespace vzdev
