// The settings block for the panel made from tag values: which fields a
// change carries, the duplex and dither rules, the automatic-size window,
// the snapshot, and the panel's side choice read back.
#include "device/panelsetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vz {
namespace {

// A page of 2400 x 3300 pixels at 300 dpi, placed at 30, 60.
PanelTagValues Letter300() {
  PanelTagValues v;
  v.xResolution = v.yResolution = 300;
  v.xPosition = 30;
  v.yPosition = 60;
  v.imageWidth = 2400;
  v.imageLength = 3300;
  v.pageWidth = 2550;
  v.pageLength = 3300;
  // The length is in 1/1200 inch: at 300 dpi it becomes 300 x 21448 / 1200 = 5362 lines, the
  // number the automatic-size test expects.
  v.autoLength = 21448;
  v.brightness = 140;
  v.contrast = 90;
  v.scanSide = 2;
  v.dither = 3;
  return v;
}

// Derives the geometry from the same tag values that the block is filled from, so the two
// arguments of a fill agree. The result reflects the values at the moment of the call, so a test
// that sets detectPageSize must do so before calling this.
ScanGeometry GeometryOf(const PanelTagValues& v) {
  GeometryInputs in;
  in.xResolution = v.xResolution;
  in.yResolution = v.yResolution;
  in.xPosition = v.xPosition;
  in.yPosition = v.yPosition;
  in.imageWidth = v.imageWidth;
  in.imageLength = v.imageLength;
  in.detectPageSize = v.AutoSize();
  in.pageWidth = v.pageWidth;
  in.autoWidth = 12141;
  in.autoLength = v.autoLength;
  return ScanGeometry(in);
}

// A block whose every word is a marker, so untouched fields show.
DRVSETTING Marked() {
  DRVSETTING b;
  // Setting each byte to 0x7E makes an untouched 32-bit field read 0x7E7E7E7E, so this byte and
  // kMark must change together.
  std::memset(&b, 0x7E, sizeof b);
  return b;
}
constexpr int32_t kMark = 0x7E7E7E7E;

TEST(PanelSetting, TheDuplexFieldGoesOnlyWithAnOptionBit) {
  struct Case {
    uint32_t options;
    int32_t duplex;
    bool carried;
  };
  PanelTagValues v = Letter300();
  v.duplex2 = true;
  // With duplex2 set, option bit 0 gives 2 and bit 1 alone gives 1; with both bits (options 3) the
  // result is 2, so bit 0 wins. With neither bit the field keeps its marker and its mask bit stays
  // clear.
  for (const Case& c : {Case{0, kMark, false}, Case{1, 2, true}, Case{2, 1, true}, Case{3, 2, true}}) {
    SCOPED_TRACE(c.options);
    DRVSETTING b = Marked();
    std::vector<std::string> log;
    FillSettingToPanel(b, c.options, DRVSET_ALL, DRVSET_ALL2, v, GeometryOf(v),
                       [&log](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(b.Duplex, c.duplex);
    EXPECT_EQ((static_cast<uint32_t>(b.Mask) & DRVSET_DUPLEX) != 0, c.carried);
    // Every other field of the full mask is filled, and the side's initial
    // value goes whatever the options.
    EXPECT_EQ(b.InitialDuplex, 2);
    EXPECT_EQ(b.Brightness, 140);
    const std::string expected = c.carried ? "SendSettingToPanel; nDuplex = " + std::to_string(c.duplex)
                                           : "SendSettingToPanel; nDuplex are skipped";
    // The expected line may stand anywhere in the log, so other lines written by the fill do not
    // matter.
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end());
  }
}

TEST(PanelSetting, DitherGoesOnlyInBlackAndWhite) {
  struct Case {
    int32_t samples, bits;
    bool carried;
  };
  for (const Case& c : {Case{1, 1, true}, Case{1, 8, false}, Case{3, 8, false}}) {
    // Packs both numbers into one trace value: 101, 108 and 308 for the three cases.
    SCOPED_TRACE(c.samples * 100 + c.bits);
    PanelTagValues v = Letter300();
    v.samplesPerPixel = c.samples;
    v.bitsPerSample = c.bits;
    DRVSETTING b = Marked();
    FillSettingToPanel(b, 0, DRVSET_DITHER | DRVSET_BITSPERSAMPLE, 0, v, GeometryOf(v));
    // The whole mask is compared: beyond one sample of one bit the dither bit is taken out of the
    // request, and the field keeps its marker instead of being zeroed.
    EXPECT_EQ(static_cast<uint32_t>(b.Mask), c.carried ? DRVSET_DITHER | DRVSET_BITSPERSAMPLE : DRVSET_BITSPERSAMPLE);
    EXPECT_EQ(b.Dither, c.carried ? 3 : kMark);
    EXPECT_EQ(b.BitsPerSample, c.bits);
  }
}

TEST(PanelSetting, FieldsOfClearBitsKeepWhatEarlierCallsPut) {
  PanelTagValues v = Letter300();
  DRVSETTING b = Marked();
  FillSettingToPanel(b, 0, DRVSET_BRIGHTNESS, 0, v, GeometryOf(v));
  // Both values change between the calls, but the second call asks only for contrast, so a
  // brightness of 10 in the block would mean that it wrote a field whose bit was clear.
  v.brightness = 10;
  v.contrast = 20;
  FillSettingToPanel(b, 0, DRVSET_CONTRAST, DRVSET_TEXTENHANCE_BRIGHTNESS, v, GeometryOf(v));
  // Each call replaces the masks and does not add to them: the first call's brightness bit is
  // gone, though the value it put there remains.
  EXPECT_EQ(b.Mask, static_cast<int32_t>(DRVSET_CONTRAST));
  EXPECT_EQ(b.Mask2, static_cast<int32_t>(DRVSET_TEXTENHANCE_BRIGHTNESS));
  EXPECT_EQ(b.Brightness, 140);
  EXPECT_EQ(b.Contrast, 20);
  EXPECT_EQ(b.Resolution, kMark);
  EXPECT_EQ(b.Crop, kMark);
}

// With detection on, the tags' position (30, 60) and length (3300) give way to the transport's
// window. The top follows from the vertical margin: 5 x 300 / 25.4 is 59.06, cut to 59 and
// negated.
TEST(PanelSetting, AutomaticSizeSendsTheWholeTransportWindow) {
  PanelTagValues v = Letter300();
  v.detectPageSize = 1;
  v.marginY = 5;
  v.marginX = 3;
  DRVSETTING b = Marked();
  FillSettingToPanel(b, 0, DRVSET_ALL, 0, v, GeometryOf(v));
  EXPECT_EQ(b.WindowLeft, 0);
  EXPECT_EQ(b.WindowTop, -59);     // 5 mm at 300 dpi, above the page
  EXPECT_EQ(b.ImageLength, 5362);  // 300 x 21448 / 1200
  EXPECT_EQ(b.PageLength, 5362);
  // The two widths are only compared with each other, so this line does not pin the number derived
  // from autoWidth.
  EXPECT_EQ(b.ImageWidth, b.PageWidth);
  EXPECT_EQ(b.DetectPageSize, 1);
  // The horizontal margin sits in the low byte and the vertical one in the next: 3 + 1280 = 1283.
  EXPECT_EQ(b.MarginLength, 3 + 5 * 256);
  EXPECT_EQ(b.UnitDivisor, 1200);
}

// The margins pack to 255 + 512 = 767. Crop keeps the low 16 bits of cropDetect, 0x2345 or 9029,
// below the method: 9029 + 3 x 65536 = 205637. A gamma of 7 travels only as the flag 1.
TEST(PanelSetting, PackedAndDerivedFields) {
  PanelTagValues v = Letter300();
  v.marginX = 0x1FF;  // only the low byte of each margin travels
  v.marginY = 2;
  v.cropDetect = 0x12345;
  v.cropMethod = 3;
  v.gamma = 7;
  v.autoNewFile = 1;
  v.detectJobSep = 0;
  DRVSETTING b = Marked();
  FillSettingToPanel(b, 0, DRVSET_MARGINLENGTH | DRVSET_USERGAMMA | DRVSET_AUTONEWFILE, DRVSET_CROP, v, GeometryOf(v));
  EXPECT_EQ(b.MarginLength, 0xFF + 2 * 256);
  EXPECT_EQ(b.Crop, 0x2345 + 3 * 65536);
  EXPECT_EQ(b.UserGamma, 1);
  EXPECT_EQ(b.AutoNewFile, 0);  // no job separation: no new file
}

TEST(PanelSetting, TheSnapshotHoldsTheSettingsInForce) {
  PanelTagValues v = Letter300();
  v.samplesPerPixel = 3;
  v.bitsPerSample = 8;
  // Side 0 must leave both duplex fields untouched, while side 1 fills them.
  for (int32_t side : {0, 1}) {
    SCOPED_TRACE(side);
    DRVSETTING b = Marked();
    FillSettingSnapshot(b, side, v, GeometryOf(v));
    EXPECT_EQ(static_cast<uint32_t>(b.Mask), DRVSET_ALL);
    // The tag says 3, yet the snapshot writes 1 for colour, whereas a fill for the panel would
    // leave the field alone.
    EXPECT_EQ(b.Dither, 1);       // not black and white
    EXPECT_EQ(b.WindowLeft, 30);  // the tags' own position
    EXPECT_EQ(b.WindowTop, 60);
    EXPECT_EQ(b.Resolution, 300);
    EXPECT_EQ(b.Duplex, side ? 2 : kMark);
    EXPECT_EQ(b.InitialDuplex, side ? 2 : kMark);
    // Page sizes and the display-only fields stay.
    EXPECT_EQ(b.PageWidth, kMark);
    EXPECT_EQ(b.Deskew, kMark);
    EXPECT_EQ(b.Mask2, kMark);
    EXPECT_EQ(b.TextEnhanceBrightness, kMark);
  }
}

TEST(PanelSetting, ThePanelsSideChoice) {
  struct Case {
    const char* name;
    int32_t kind, duplex, initialDuplex, twainScanModeEx;
    bool apply, leaveSinglePage, duplex2;
  };
  // The same folio choice (3) differs by kind: kind 1 keeps the single page setting and kind 2
  // leaves it. Only a duplex choice of 1 that is applied turns duplex2 on.
  const Case cases[] = {
      {"batch start, duplex", 1, 1, 0, 2, true, true, true},
      {"batch start, blank skip", 1, 2, 0, 2, true, true, false},
      {"batch start, folio keeps single page", 1, 3, 0, 2, true, false, false},
      {"batch start, simplex", 1, 0, 0, 0, true, false, false},
      {"start, folio leaves single page", 2, 3, 0, 2, true, true, false},
      {"start, no side choice", 2, 1, 4, 2, false, false, false},
      {"other kinds", 3, 1, 0, 2, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRVSETTING panel{};
    panel.Duplex = c.duplex;
    panel.InitialDuplex = c.initialDuplex;
    const PanelSideChange change = PanelSideRule(c.kind, panel, c.twainScanModeEx);
    EXPECT_EQ(change.apply, c.apply);
    EXPECT_EQ(change.leaveSinglePage, c.leaveSinglePage);
    EXPECT_EQ(change.duplex2, c.duplex2);
    // The side is compared only when the change applies; for the other rows nothing is promised
    // about scanSide.
    if (c.apply) {
      EXPECT_EQ(change.scanSide, c.duplex);
    }
  }
  // A value without a text yields a null pointer and not an empty string, so a caller has to test
  // it before printing.
  EXPECT_STREQ(PanelDitherText(2), "Error Diffusion");
  EXPECT_EQ(PanelDitherText(4), nullptr);
}

}  // namespace
}  // namespace vz
