/*
 * Builds small default-value tables in memory and checks what is derived from them: scan types,
 * compressions, image types, dither names, resolutions, page sizes and pixel grids. Table collects
 * rows in call order, and Build turns them into the capabilities of one model group. Row order
 * matters, because a row belongs to the last group row written before it. The checks of limited
 * image types and image kinds need no table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sdklib/sdkcaps.h"
#include "sdklib/sdkmeasure.h"

namespace {

// A default-value table under construction: numeric and text rows.
struct Table {
  std::vector<SDKDefaultRow> rows;
  // Key -1 marks a group row, so an ordinary row must not use it.
  Table& Group(long g) { return Row(-1, g); }
  Table& Row(long key, long value) {
    rows.push_back({static_cast<int32_t>(key), static_cast<intptr_t>(value)});
    return *this;
  }
  // Only the pointer is stored, so the text must outlive the table; the tests pass literals.
  // TextKey keeps the row apart from a numeric row with the same key.
  Table& Text(long key, const char* text) {
    rows.push_back({sdkdefv::TextKey(static_cast<int32_t>(key)), reinterpret_cast<intptr_t>(text)});
    return *this;
  }
  // Adds the closing zero row once, so repeated calls without new rows return the same pointer.
  // Adding a row later may move the vector's storage and leave that pointer dangling.
  SDKDefaultRow* Get() {
    if (rows.empty() || rows.back().lKey != 0) rows.push_back({0, 0});
    return rows.data();
  }
};

// The callback gives the same answer whatever value it is asked about. The table is not const
// because Get may append its closing row.
SDKCapabilitiesC Build(Table& t, long group = 150, bool allow = true) {
  SDKCapabilitiesC caps;
  caps.Build(SDKDefaultValuesC(t.Get(), group), [allow](long) { return allow; });
  return caps;
}

TEST(DefaultValues, LookupStaysInsideTheModelGroup) {
  Table t;
  // Key 7 stands before any group, key 1 appears twice in group 150, and text key 3 exists only in
  // group 151.
  t.Row(7, 70).Group(150).Row(1, 10).Row(1, 11).Row(5, 50).Group(151).Row(2, 20).Text(3, "text");
  SDKDefaultValuesC g150(t.Get(), 150), g151(t.Get(), 151), ahead(t.Get(), -1);
  EXPECT_EQ(g150.GetLong(1, -5), 10);  // first row counts
  EXPECT_EQ(g150.GetLong(2, -5), -5);  // only in another group
  EXPECT_EQ(g150.GetLong(7, -5), -5);  // ahead of the first group row
  EXPECT_EQ(ahead.GetLong(7, -5), 70);
  EXPECT_STREQ(g151.GetAscii(3, "fb"), "text");
  EXPECT_EQ(g151.GetLong(3, -9), -9);  // the numeric key misses the text row
  EXPECT_STREQ(g150.GetAscii(3, "fb"), "fb");
  g150.SetValue(5, 55);
  EXPECT_EQ(g150.GetLong(5, 0), 55);
  g150.Remove(5);
  EXPECT_EQ(g150.GetLong(5, -1), -1);
}

TEST(Capabilities, FeatureWordGivesScanTypesAndFeederValue) {
  struct Case {
    long word;
    bool allow;
    std::vector<long> scanTypes;
    long feeder;
  };
  // The first two cases share the word 37 (bits 0, 2 and 5) and differ only in the callback's
  // answer: true drops scan type 2 and changes the feeder value.
  const Case cases[] = {
      {37, true, {0}, 0x210003},
      {37, false, {0, 2}, 0x2},
      {0x1FCB4, true, {0, 3, 4}, 0x8290005},
  };
  for (const auto& c : cases) {
    Table t;
    t.Group(150).Row(11100, c.word);
    SDKCapabilitiesC caps = Build(t, 150, c.allow);
    EXPECT_EQ(caps.scanTypes, c.scanTypes) << c.word;
    EXPECT_EQ(caps.feederCapability, c.feeder) << c.word;
  }
}

TEST(Capabilities, ListsFromImageTypeAndCompressionKeys) {
  Table t;
  t.Group(150)
      .Row(1000, 1)
      .Row(1004, 0x2D)
      .Row(1100, 1)
      .Row(1105, 0x80)
      .Row(1200, 1)
      .Row(1205, 0x80 | 0x10000 | 0x40000000)  // 8, 17 and 31 bits per sample
      .Row(11001, 0);
  SDKCapabilitiesC caps = Build(t);
  EXPECT_EQ(caps.compressions[0], (std::vector<long>{1, 3, 4, 34661}));
  EXPECT_TRUE(caps.group3TwoD);
  EXPECT_TRUE(caps.group4);
  EXPECT_TRUE(caps.jbigBitonal);
  EXPECT_FALSE(caps.group3OneD);
  // The low byte holds bits per sample, the next byte samples per pixel. Bit n of a depth row
  // means n + 1 bits, so bit 16 of row 1205 gives 0x311: 3 samples of 17 bits.
  EXPECT_EQ(caps.imageTypes, (std::vector<long>{0x101, 0x108, 0x308, 0x311, 0x31F}));
  // Deep colour has no bit in the 32-bit mask: only 1-bit, 8-bit gray, 8-bit colour.
  EXPECT_EQ(caps.imageTypeMask, 0x1ul | 0x80ul | (0x80ul << 16));
  EXPECT_EQ(caps.limitedImageTypes, (std::vector<long>{0x101, 0x108, 0x308}));
  EXPECT_EQ(caps.byteLimit, 0x7FFFFFFF);
  EXPECT_EQ(caps.samplesPerPixel, (std::vector<long>{1, 3}));

  // A group with no rows at all gets the built-in byte limit of 2 MiB.
  Table fallback;
  fallback.Group(150);
  EXPECT_EQ(Build(fallback).byteLimit, 2097152);
}

TEST(Capabilities, DitherNamesAndResolutionRecords) {
  Table none;
  none.Group(150);
  SDKCapabilitiesC c0 = Build(none);
  ASSERT_EQ(c0.ditherNames.size(), 1u);
  EXPECT_EQ(c0.ditherNames[0].text, "None");
  EXPECT_EQ(c0.ditherNames[0].value, 1);
  EXPECT_EQ(c0.resolutions[0].kind, 0);
  EXPECT_EQ(c0.resolutions[0].values[0], SDKRationalC(200));  // default, min, max, step
  EXPECT_EQ(c0.resolutions[0].values[3], SDKRationalC(100));

  Table t;
  t.Group(150).Text(1050, "A").Text(1051, "B").Text(1052, "C");
  t.Row(5000, 1).Row(5004, 200).Row(5010, 200).Row(5011, 240).Row(5012, 300);
  t.Row(8000, 2);
  SDKCapabilitiesC c = Build(t);
  ASSERT_EQ(c.ditherNames.size(), 3u);
  EXPECT_EQ(c.ditherNames[2].value, 3);
  // The count covers the three listed resolutions only; values holds four entries because the
  // default from row 5004 comes first.
  EXPECT_EQ(c.resolutions[0].count, 3);
  EXPECT_EQ(c.resolutions[0].values,
            (std::vector<SDKRationalC>{SDKRationalC(200), SDKRationalC(200), SDKRationalC(240), SDKRationalC(300)}));
  EXPECT_TRUE(c.resolutions[3].values.empty());
}

TEST(Capabilities, PageSizeListFallsBackToLetter) {
  Table none;
  none.Group(150).Text(3102, "10.08").Text(3106, "36.4cm");
  SDKCapabilitiesC c = Build(none);
  ASSERT_EQ(c.pageSizes.size(), 2u);
  EXPECT_EQ(c.pageSizes[0].text, "Letter - 8.5 x 11 in");
  // The low word is the numerator and the high word the denominator: 0x20011 is 17/2, or 8.5
  // inches, and 0x1000B below is 11/1.
  EXPECT_EQ(c.pageSizes[0].value, 0x20011);
  EXPECT_EQ(c.pageSizes[0].extra, 0x1000B);
  EXPECT_EQ(c.pageSizes[1].text, "Scanner's Maximum");
  EXPECT_EQ(UnpackRational(c.pageSizes[1].value), SDKRationalC(252, 25));
  EXPECT_EQ(c.defaultPageSize.text, "Letter - 8.5 x 11 in");

  Table t;
  t.Group(150).Text(3000, "Legal,8.5in, 14in").Text(3001, "A4 - 210 x 297 mm,21.0cm,29.7cm").Text(3002, "Short");
  SDKCapabilitiesC c2 = Build(t);
  ASSERT_EQ(c2.pageSizes.size(), 3u);
  // Centimetres become inches: 21.0 / 2.54 is 2100/254. The list begins with row 3001, while row
  // 3000 supplies the default size checked last.
  EXPECT_EQ(UnpackRational(c2.pageSizes[0].value), SDKRationalC(2100, 254));
  EXPECT_EQ(c2.pageSizes[1].text, "Short");  // no measures: read as 0
  EXPECT_EQ(c2.pageSizes[1].value, PackRational(SDKRationalC(0L)));
  EXPECT_EQ(UnpackRational(c2.defaultPageSize.extra), SDKRationalC(14));
}

TEST(Capabilities, LimitedImageTypes) {
  for (long v : {0x101L, 0x104L, 0x108L, 0x308L, 0x10108L, 0x20108L, 0x3030104L})
    EXPECT_TRUE(IsLimitedImageType(v)) << v;
  // Four bits pass with one sample (0x104) but not with three (0x304).
  for (long v : {0x102L, 0x304L, 0x30CL}) EXPECT_FALSE(IsLimitedImageType(v)) << v;
}

TEST(Capabilities, ImageKindFromPixelFormat) {
  SDKCapabilitiesC plain, palette;
  palette.palette8 = true;
  palette.colourReduction = 1;
  // Photometric 3 counts as colour only when the palette flag and colour reduction are both set;
  // this object has just the flag.
  SDKCapabilitiesC paletteWithoutReduction;
  paletteWithoutReduction.palette4 = true;
  struct Case {
    const SDKCapabilitiesC* caps;
    long samples, bits, photometric, kind;
  } cases[] = {
      {&plain, 1, 1, 0, SDKCapabilitiesC::kBitonal},
      {&plain, 1, 0, 0, SDKCapabilitiesC::kBitonal},
      {&plain, 1, 8, 1, SDKCapabilitiesC::kGray},
      {&plain, 1, 4, 3, SDKCapabilitiesC::kGray},  // no palette without the capability
      {&plain, 3, 8, 2, SDKCapabilitiesC::kColour},
      {&palette, 1, 8, 3, SDKCapabilitiesC::kColour},
      {&palette, 1, 8, 1, SDKCapabilitiesC::kGray},
      {&palette, 1, 1, 3, SDKCapabilitiesC::kBitonal},
      {&paletteWithoutReduction, 1, 4, 3, SDKCapabilitiesC::kGray},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.caps->ImageKind(c.samples, c.bits, c.photometric), c.kind)
        << c.samples << " samples, " << c.bits << " bits, photometric " << c.photometric;
}

TEST(Capabilities, StepsCountBytesAndNeverZero) {
  Table t;
  t.Group(150).Row(3200, -1).Row(3201, 0);
  SDKCapabilitiesC c = Build(t);
  // A table step of -1 means one byte: 8 pixels at 1 bit, 8 / 3 rounded down to 2, and at 12 bits
  // 8 / 12 would be 0, so it is raised to 1.
  EXPECT_EQ(c.GetPositionStep(0, 1), 8);
  EXPECT_EQ(c.GetPositionStep(0, 3), 2);
  EXPECT_EQ(c.GetPositionStep(0, 8), 1);
  EXPECT_EQ(c.GetPositionStep(0, 12), 1);
  EXPECT_EQ(c.GetExtentStep(0, 8), 1);  // a table step of 0 counts as 1
}

TEST(Capabilities, PixelGridAndGeometry) {
  auto table = [](long step) {
    Table t;
    t.Group(150).Row(3101, 64).Row(3103, 3024).Text(3100, "0").Text(3102, "10.08").Row(3200, step).Row(3201, step);
    return t;
  };
  SDKGeometryInputs in;
  in.xResolution = SDKRationalC(200);
  in.pageWidthPacked = PackRational(SDKRationalC(17, 2));
  in.pageLengthPacked = PackRational(SDKRationalC(11));
  long mn, mx, es, ps;

  Table t1 = table(1);
  SDKCapabilitiesC c1 = Build(t1);
  c1.GetPixelGrid(1, in, &mn, &mx, &es, &ps);
  EXPECT_EQ((std::vector<long>{mn, mx, es, ps}), (std::vector<long>{64, 1700, 1, 1}));

  Table t8 = table(8);
  SDKCapabilitiesC c8 = Build(t8);
  c8.GetPixelGrid(1, in, &mn, &mx, &es, &ps);
  // 8.5 inches at 200 dpi are 1700 pixels, cut down to a multiple of 8: 212 * 8 = 1696.
  EXPECT_EQ((std::vector<long>{mn, mx, es, ps}), (std::vector<long>{64, 1696, 8, 8}));
  in.xPosition = SDKRationalC(1, 2);
  in.imageWidth = SDKRationalC(1);
  // The position of 100 pixels rounds down to 96. The width of 200 then becomes 208, so that 96 +
  // 208 = 304 still covers the requested right edge at 300.
  EXPECT_EQ(c8.GetPixelGeometry(1, false, in), 96);
  EXPECT_EQ(c8.GetPixelGeometry(1, true, in), 208);

  EXPECT_TRUE(c8.IsPageRotatable(true, PackRational(SDKRationalC(21, 2))));
  EXPECT_FALSE(c8.IsPageRotatable(true, PackRational(SDKRationalC(11))));
  EXPECT_FALSE(c8.IsPageRotatable(false, PackRational(SDKRationalC(1))));
}

}  // namespace
