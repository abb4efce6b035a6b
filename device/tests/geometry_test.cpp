// Scan geometry: limits per resolution and orientation, margins on the
// centred transport, page sizes, and the front/back distance.
#include "device/geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "isis/sdkprompt.h"
#include "scsi/readsend.h"
#include "scsi/scannerops.h"

namespace vz {
namespace {

constexpr InchMeasure kLetterWidth{17, 2}, kLetterLength{11, 1};

GeometryInputs Letter(int32_t resolution) {
  GeometryInputs in;
  in.xResolution = in.yResolution = resolution;
  in.pageWidth = resolution * 17 / 2;
  in.imageWidth = in.pageWidth;
  in.imageLength = resolution * 11;
  in.autoWidth = 12141;   // 257 mm
  in.autoLength = 21449;  // 454 mm
  // As the resolution setter leaves them.
  const ScanGeometry g(in);
  in.limits.minWidth = g.MinimumWidthMeasure();
  in.limits.minLength = g.MinimumLengthMeasure();
  return in;
}

TEST(Geometry, LimitsFollowTheResolution) {
  struct Row {
    int32_t res, maxW, minW, transport, maxL;
  } rows[] = {
      {100, 1008, 64, 1008, 1433},
      {200, 2016, 64, 2016, 2866},
      {300, 3024, 64, 3024, 4299},
      {600, 3024, 64, 6048, 8598},  // the pixel bound caps the width, not the length
  };
  for (const Row& r : rows) {
    ScanGeometry g(Letter(r.res));
    EXPECT_EQ(g.GetMaximumWidth(), r.maxW) << r.res;
    EXPECT_EQ(g.GetMinimumWidth(), r.minW) << r.res;
    EXPECT_EQ(g.TransportWidth(), r.transport) << r.res;
    EXPECT_EQ(g.GetMaximumLength(), r.maxL) << r.res;
    EXPECT_EQ(g.GetMinimumLength(), 128) << r.res;
    EXPECT_EQ(g.LimitImageWidth(10), 64) << r.res;
    EXPECT_EQ(g.LimitImageWidth(100000), r.transport) << r.res;
  }
  // At 600 dpi a width may pass the scannable width but not the transport.
  GeometryInputs in = Letter(600);
  in.imageWidth = 5000;
  ScanGeometry g(in);
  EXPECT_EQ(g.LimitImageWidth(5000), 5000);
  EXPECT_EQ(g.GetImageWidthWithMargin(0), 3024);
  // The minimum measure keeps 64 pixels at any resolution.
  const InchMeasure m = g.MinimumWidthMeasure();
  EXPECT_EQ(m.num * 600 / m.den, 64);
}

TEST(Geometry, OrientationChoosesTheLimits) {
  GeometryInputs in = Letter(200);
  in.dataOrientation = 2;  // quarter-turned: the length runs across
  ScanGeometry turned(in);
  EXPECT_EQ(turned.GetMaximumWidth(), 2866);
  EXPECT_EQ(turned.GetMaximumLength(), 2016);
  EXPECT_EQ(turned.LimitImageWidth(10), 10);
  EXPECT_EQ(turned.LimitImageWidthRotated(10), 64);
  // Centred in its own maximum width: c = (2866 - 1700) / 2 = 583.
  EXPECT_EQ(turned.GetXPositionWithMargin(300), -583);

  for (int32_t odd : {0, 5, -1}) {  // outside 1..4: as upright
    in.dataOrientation = odd;
    ScanGeometry g(in);
    EXPECT_EQ(g.GetMaximumWidth(), 2016) << odd;
    EXPECT_EQ(g.GetMaximumLength(), 2866) << odd;
  }
}

TEST(Geometry, LetterWithMarginOnTheCentredTransport) {
  GeometryInputs in = Letter(200);
  std::vector<std::string> log;
  in.log = [&](const std::string& line) { log.push_back(line); };
  ScanGeometry g(in);
  // c = (2016 - 1700) / 2 = 158; m = 39; left 119, right 1896.
  EXPECT_EQ(g.AddMarginToWidth(0, 1700, 1700, 5), 1778);
  EXPECT_EQ(log.front(), "AddMarginToWidth; nXPosition = 0, nPageWidth = 1700, nImageWidth = 1700, nMarginLength = 5");
  EXPECT_EQ(log.back(), "-->AddMarginToWidth = 1778");
  EXPECT_EQ(g.GetImageWidthWithMargin(5), 1778);
  EXPECT_EQ(g.GetXPositionWithMargin(5), -39);
  EXPECT_EQ(g.GetXPositionWithMargin(0), 0);
  EXPECT_EQ(g.GetYPositionWithMargin(5), -39);
  EXPECT_EQ(g.GetYPositionWithMargin(50), -78);  // never above 10 mm
  EXPECT_EQ(g.GetImageLengthWithMargin(5), 2200 + 78);

  // Right edge cut at the transport's last pixel; tiny widths raised.
  EXPECT_EQ(g.AddMarginToWidth(1600, 1700, 400, 5), 2015 - 1719 + 1);
  EXPECT_EQ(g.AddMarginToWidth(0, 1700, 10, 0), 64);
  // A margin reaching left of the transport starts at its edge.
  EXPECT_EQ(g.GetXPositionWithMargin(300), -158);
}

TEST(Geometry, CentringAboveThreeHundredDpiUsesTheTransport) {
  GeometryInputs in = Letter(600);  // page 5100 pixels, transport 6048
  ScanGeometry g(in);
  EXPECT_EQ(g.GetXPositionWithMargin(5), -118);
  // c = (6048 - 5100) / 2 = 474: left 356, right 2591.
  EXPECT_EQ(g.AddMarginToWidth(0, 5100, 2000, 5), 2236);
  // Wider than may be scanned: capped at the scannable width.
  EXPECT_EQ(g.AddMarginToWidth(0, 5100, 5100, 5), 3024);
}

TEST(Geometry, RevisionDEWidthsAreMultiplesOf32) {
  GeometryInputs in = Letter(200);
  in.revisionDE = true;
  ScanGeometry g(in);
  EXPECT_EQ(g.AddMarginToWidth(0, 1700, 1700, 5), 1760);
  EXPECT_EQ(g.AddMarginToWidth(0, 1700, 40, 0), 64);  // 32, then the minimum
  EXPECT_EQ(GetPageSizeEx(g, {false, false, kLetterWidth, kLetterLength}).width, 1696);
}

TEST(Geometry, PageSizeAndAutomaticSize) {
  GeometryInputs in = Letter(200);
  ScanGeometry g(in);
  const PixelSize letter = GetPageSizeEx(g, {false, false, kLetterWidth, kLetterLength});
  EXPECT_EQ(letter.width, 1700);
  EXPECT_EQ(letter.length, 2200);
  // The auto-only form follows the PageSize text, the other DetectPageSize.
  const PixelSize autoText = GetPageSizeEx(g, {true, true, kLetterWidth, kLetterLength});
  EXPECT_EQ(autoText.width, 2016);  // 2023 limited to the transport
  EXPECT_EQ(autoText.length, 3574);
  EXPECT_EQ(GetPageSizeEx(g, {false, true, kLetterWidth, kLetterLength}).width, 1700);

  in.detectPageSize = true;
  ScanGeometry detect(in);
  EXPECT_EQ(GetPageSizeEx(detect, {false, false, kLetterWidth, kLetterLength}).length, 3574);
  // With detection the length is the automatic one, at most.
  EXPECT_EQ(detect.AddMarginToLength(2200, 5), 3574);
  EXPECT_EQ(detect.AddMarginToLength(2200, 0), 2200);
  EXPECT_EQ(detect.AddMarginToLength(9000, 0), 3574);
  in.getImageSizeSwitch = true;
  EXPECT_EQ(ScanGeometry(in).AddMarginToLength(2200, 5), 2278);
  // A held folio page replaces the computed size.
  in.folioWidth = 3000;
  in.folioLength = 1234;
  EXPECT_EQ(ScanGeometry(in).GetImageWidthWithMargin(5), 3000);
  EXPECT_EQ(ScanGeometry(in).GetImageLengthWithMargin(5), 1234);
}

TEST(Geometry, InternalMarginAndDetectionDecisions) {
  struct Row {
    MarginInputs in;
    InternalMargin want;
  } rows[] = {
      {{.deskew = 1, .marginLength = 5}, {0, 30, 10}},
      {{.scanSide = 3}, {0, 30, 10}},
      {{.deskew = 1, .deskewNoMargin = true, .marginLength = 5}, {0, 0, 0}},
      {{.ignoreMargin = true, .marginLength = 5}, {0, 0, 0}},
      {{.ignoreMargin = true, .extendedDialogOpened = true, .marginLength = 5}, {1, 5, 5}},
      {{.marginLength = 0}, {0, 0, 0}},
      {{.marginLength = 7}, {1, 7, 7}},
  };
  for (const Row& r : rows) {
    const InternalMargin m = ComputeInternalMargin(r.in);
    EXPECT_EQ(m.marginTag, r.want.marginTag);
    EXPECT_EQ(m.xLength, r.want.xLength);
    EXPECT_EQ(m.yLength, r.want.yLength);
  }

  EXPECT_EQ(DecideDetectPageSize(true, true, false, true, true).reason, DetectPageSizeReason::PageSizeAuto);
  EXPECT_EQ(DecideDetectPageSize(false, true, false, false, true).reason, DetectPageSizeReason::DetectEx);
  EXPECT_FALSE(DecideDetectPageSize(false, false, false, true, true).On());
  EXPECT_TRUE(DecideDetectPageSize(true, false, false, true, true).sizeByDeskew);
  EXPECT_FALSE(DecideDetectPageSize(true, false, true, true, true).sizeByDeskew);    // scanner reports the size
  EXPECT_FALSE(DecideDetectPageSize(true, false, false, true, false).sizeByDeskew);  // library missing
  EXPECT_FALSE(DecideDetectPageSize(false, false, false, true, true).sizeByDeskew);
}

// A scanner reached through the command port: an INI value and a service-data
// answer (or a failure).
class OffsetPort : public ScannerCommandPort {
 public:
  std::map<std::string, int32_t> ini;
  int32_t serviceOffset = 6350;
  int32_t readError = 0;
  int reads = 0;
  std::vector<std::string> log;

  int32_t ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    ++reads;
    EXPECT_EQ(cdb.GetBuffer()[2], kReadServiceData);
    if (readError) return readError;
    auto* b = static_cast<uint8_t*>(buffer);
    const uint32_t v = uint32_t(serviceOffset);
    if (length >= 4) b[0] = v >> 24, b[1] = v >> 16, b[2] = v >> 8, b[3] = v;
    return 0;
  }
  int32_t ExecWrite(SDKCmdC&, SDKCmdC&) override { return 0; }
  bool IsSimulated() const override { return false; }
  void LogText(const char* text) override { log.emplace_back(text); }
  int32_t ReadIniInt(const char* key, int32_t fallback) override {
    auto it = ini.find(key);
    return it == ini.end() ? fallback : it->second;
  }
  void ShowErrorBox(int32_t) override {}
};

class FrontBackOffsetTest : public ::testing::Test {
 protected:
  FrontBackOffsetTest() {
    m_previous = SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      prompts.push_back(r);
      return SDK_ANSWER_OK;
    });
  }
  ~FrontBackOffsetTest() override { SDKSetPromptHandler(m_previous); }
  std::vector<SDKPromptRequest> prompts;

 private:
  SDKPromptHandler m_previous;
};

TEST_F(FrontBackOffsetTest, SourcesInOrder) {
  OffsetPort keyed;
  keyed.ini["Offset"] = 6100;
  FrontBackOffset a;
  EXPECT_EQ(a.Get(keyed, false), 6100);
  EXPECT_EQ(keyed.reads, 0);

  OffsetPort scanner;  // no key: the service data
  FrontBackOffset b;
  EXPECT_EQ(b.Get(scanner, false), 6350);
  EXPECT_EQ(scanner.reads, 1);

  OffsetPort failing;
  failing.readError = -4561;
  FrontBackOffset c, d;
  EXPECT_EQ(c.Get(failing, false), 6000);
  EXPECT_EQ(d.Get(failing, true), 6500);
  EXPECT_TRUE(prompts.empty());
}

TEST_F(FrontBackOffsetTest, OutOfRangeIsShownOnceAndKeptPerDriver) {
  OffsetPort bad;
  bad.ini["Offset"] = 200000;
  FrontBackOffset first;
  EXPECT_EQ(first.Get(bad, false), 6000);
  EXPECT_EQ(first.Get(bad, false), 6000);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "Offset between front and back is illeagl(200000).");
  EXPECT_EQ(prompts[0].caption, "GetOffsetSize");
  EXPECT_EQ(prompts[0].style & SDK_PROMPT_ICONWARNING, SDK_PROMPT_ICONWARNING);
  EXPECT_EQ(bad.log.back(), "Offset between front and back is illeagl(200000).");

  OffsetPort negative;
  negative.serviceOffset = -100001;
  FrontBackOffset model150;
  EXPECT_EQ(model150.Get(negative, true), 6500);
  EXPECT_EQ(prompts.size(), 2u);

  // A second driver on another scanner keeps its own distance.
  OffsetPort other;
  other.serviceOffset = 7000;
  FrontBackOffset second;
  EXPECT_EQ(second.Get(other, false), 7000);
  EXPECT_EQ(first.Get(bad, false), 6000);
}

TEST(Geometry, BackLineOffsetAndReadAhead) {
  struct Row {
    int32_t xres, yres;
    long speed;
    int32_t offset;
    bool duplex, detect, patch;
    int32_t lines;
    uint32_t lead;
  } rows[] = {
      {300, 300, 1, 6000, true, false, false, 35, 70},  // fast mode halves 70
      {200, 200, 0, 6000, true, false, false, 47, 94},  {300, 300, 0, 6000, true, false, false, 70, 140},
      {200, 200, 0, 6000, false, false, false, 47, 0},  {200, 200, 0, 6000, true, true, false, 47, 0},
      {200, 200, 0, 6000, true, false, true, 47, 0},    {200, 200, 0, 0, true, false, false, 0, 0},
      {200, 200, 0, -6000, true, false, false, -47, 0},  // the back leads: nothing to read ahead
  };
  for (const Row& r : rows) {
    const DuplexScanStart s = InitializeDuplexScan({r.xres, r.yres, r.speed, r.offset, r.duplex, r.detect, r.patch});
    EXPECT_EQ(s.backLineOffset, r.lines) << r.xres << " " << r.offset;
    EXPECT_EQ(s.readAheadLead, r.lead) << r.xres << " " << r.offset;
    EXPECT_EQ(s.readAhead, r.lead != 0);
  }
}

}  // namespace
}  // namespace vz
