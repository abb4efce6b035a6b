// The prescan preview's processing: a skewed sheet on the dark backing comes
// out straightened and cropped; a missing library leaves the image as the
// scanner sent it; a step the library fails is named, not shown as a result.
#include "deskpanel/prescanrender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string>

#include "deskpanel/panelsettings.h"
#include "deskpanel/tests/simrunhost.h"
#include "device/tests/testfilterlibs.h"
#include "platform/docimage/skew.h"

namespace vz::panel {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Sheet {
  std::vector<uint8_t> front;
  DRVSETTING block{};
};

Sheet ScanSheet(const std::string& scenario, const DRVSETTING& block) {
  SimRunHost host(scenario);
  PrescanRun run(host, block, PrescanScanner{}, false);
  Sheet s;
  s.block = block;
  if (DriveRun(run, host).last != PrescanStep::SheetRead) return s;
  s.front = run.Front();
  return s;
}

RenderRequest RequestFor(const Sheet& s, const PrescanTables& tables) {
  RenderRequest r;
  r.settings = &s.block;
  r.front = s.front.data();
  r.sideBytes = int64_t(s.front.size());
  r.tables = &tables;
  return r;
}

PrescanTables IdentityTables() {
  PrescanTables t;
  t.Fetch({});  // nothing can be read: the computed tables
  return t;
}

double SkewDegrees(const PrescanWork& w) {
  docimage::GrayView v{const_cast<uint8_t*>(w.data.data()), w.width, w.lines, std::ptrdiff_t(w.planeLine)};
  const std::optional<double> a = docimage::DetectSkew(v);
  return a ? *a * 180.0 / kPi : 99.0;
}

// Dark pixels (the backing) within `frame` pixels of the image's edges.
int DarkAtEdges(const PrescanWork& w, int frame) {
  int dark = 0;
  for (int y = 0; y < w.lines; ++y)
    for (int x = 0; x < w.width; ++x) {
      const bool edge = x < frame || y < frame || x >= w.width - frame || y >= w.lines - frame;
      if (edge && w.data[size_t(y) * size_t(w.planeLine) + size_t(x)] < 80) ++dark;
    }
  return dark;
}

TEST(PrescanRenderTest, SkewedSheetOnTheBackingComesOutStraightAndCropped) {
  // An A5 sheet turned by 3 degrees in an 8 by 10 inch window at 200 dpi.
  DRVSETTING block = GreyPrescanBlock(1600, 2000, 0);
  const Sheet raw = ScanSheet("sheet front=text size=a5 skew=3 backing=noisy\n", block);
  ASSERT_FALSE(raw.front.empty());
  const PrescanTables tables = IdentityTables();

  // As scanned: the sheet lies askew with the backing round it.
  RenderRequest plain = RequestFor(raw, tables);
  PrescanRenderer asScanned(vzdev::testing::TestFilterLibs());
  ASSERT_TRUE(asScanned.Process(plain, true));
  EXPECT_GT(std::fabs(SkewDegrees(asScanned.Work())), 2.0);
  EXPECT_GT(DarkAtEdges(asScanned.Work(), 3), 1000);

  Sheet straight = raw;
  straight.block.Deskew = 1;
  straight.block.Crop = 1;
  straight.block.OriginalImageWidth = block.ImageWidth;
  straight.block.OriginalImageLength = block.ImageLength;
  PrescanRenderer renderer(vzdev::testing::TestFilterLibs());
  ASSERT_TRUE(renderer.Process(RequestFor(straight, tables), true));
  const PrescanWork& w = renderer.Work();
  EXPECT_TRUE(renderer.Failure().empty()) << renderer.Failure();
  EXPECT_LT(std::fabs(SkewDegrees(w)), 0.2);
  EXPECT_EQ(DarkAtEdges(w, 3), 0);
  // The sheet's own size: 148 by 210 mm within about a millimetre.
  EXPECT_NEAR(w.width, 148.0 * 200 / 25.4, 10);
  EXPECT_NEAR(w.lines, 210.0 * 200 / 25.4, 10);

  // A brighter bar maps the tones again on the same straightened sheet.
  const PrescanWork before = w;
  straight.block.Brightness = 200;
  ASSERT_TRUE(renderer.Process(RequestFor(straight, tables), false));
  EXPECT_EQ(renderer.Work().width, before.width);
  EXPECT_EQ(renderer.Work().lines, before.lines);
  EXPECT_LT(std::fabs(SkewDegrees(renderer.Work())), 0.2);
  long long darker = 0, lighter = 0;
  for (size_t i = 0; i < before.data.size(); ++i) {
    darker += renderer.Work().data[i] < before.data[i];
    lighter += renderer.Work().data[i] > before.data[i];
  }
  EXPECT_EQ(darker, 0);
  EXPECT_GT(lighter, 0);
}

// Fakes of library steps that fail.
int FailGamma(const vzdev::ImageRecord*, vzdev::ImageRecord*, const uint8_t* const*) { return 0; }
int FailBinalize(int, uint8_t* dst, int, int, const uint8_t*, int, int, int*, int) {
  if (dst) dst[0] = 0xAB;  // a half-made result must not be shown
  return 0;
}
int FailTable(vzdev::TableSource, vzdev::TableDestination, int) { return 3; }
void* StartJob() {
  static int job;
  return &job;
}
int SetParameters(void*, const vzdev::EngineParameters*) { return 1; }
int FailEngine(void*, const vzdev::EngineImage*) { return 7; }
int EndJob(void*) { return 1; }

TEST(PrescanRenderTest, SkippedOrFailedStepsLeaveTheScannersImage) {
  // A small grey sheet with text, as a driver's block for each mode.
  const DRVSETTING grey = GreyPrescanBlock(400, 300, 0);
  Sheet sheet;
  sheet.front.resize(400 * 300);
  for (size_t i = 0; i < sheet.front.size(); ++i) sheet.front[i] = uint8_t(100 + i % 97);
  const PrescanTables tables = IdentityTables();

  vzdev::FilterLibs failing;
  failing.GammaFunc = FailGamma;
  failing.OffsetFunc = nullptr;
  failing.BinalizeRect = FailBinalize;
  failing.Table_Bina_Ex = FailTable;
  failing.StartCLVOJOB32 = StartJob;
  failing.SetCLVOParameter32 = SetParameters;
  failing.CLVOBinarize32 = FailEngine;
  failing.EndCLVOJOB32 = EndJob;
  vzdev::FilterLibs tone = failing;
  tone.OffsetFunc = [](const vzdev::ImageRecord*, vzdev::ImageRecord*, const int32_t*) { return 1; };

  vzdev::FilterLibs noJob = failing;
  noJob.StartCLVOJOB32 = [] { return static_cast<void*>(nullptr); };
  vzdev::FilterLibs noParameters = failing;
  noParameters.SetCLVOParameter32 = [](void*, const vzdev::EngineParameters*) { return 0; };

  struct Case {
    const char* name;
    int32_t modeEx, bits, textMode;
    const vzdev::FilterLibs* libs;
    bool failureNamed;
    const char* engineWarning;  // the engine's failure, as the operator is told it
  };
  const vzdev::FilterLibs none;
  const Case cases[] = {
      {"threshold, no library", 0, 1, 0, &none, false, ""},
      {"threshold fails", 0, 1, 0, &failing, true, ""},
      {"error diffusion, no library", 2, 1, 0, &none, false, ""},
      {"error diffusion's tone fails", 2, 1, 0, &failing, true, ""},
      {"text engine, no library", 1, 1, 0, &none, false, ""},
      {"text engine fails", 1, 1, 0, &failing, false, "Failed to CLVOBinarize32\nError 7"},
      {"text engine without a job", 1, 1, 0, &noJob, false, "Failed to StartCLVOJOB32"},
      {"text engine refuses its parameters", 1, 1, 0, &noParameters, false, "Failed to SetCLVOParameter32"},
      {"table binarizer fails", 1, 1, 1, &failing, true, ""},
      {"grey, no library", 3, 8, 0, &none, false, ""},
      {"grey tone fails", 3, 8, 0, &tone, true, ""},
  };
  for (const Case& c : cases) {
    sheet.block = grey;
    sheet.block.ModeEx = c.modeEx;
    sheet.block.BitsPerSample = c.bits;
    sheet.block.TextEnhanceMode = c.textMode;
    PrescanRenderer renderer(*c.libs);
    std::vector<std::string> warnings;
    RenderRequest request = RequestFor(sheet, tables);
    request.engineWarning = [&warnings](const std::string& text) { warnings.push_back(text); };
    ASSERT_TRUE(renderer.Process(request, true)) << c.name;
    EXPECT_EQ(!renderer.Failure().empty(), c.failureNamed) << c.name << ": " << renderer.Failure();
    EXPECT_EQ(warnings, *c.engineWarning ? std::vector<std::string>{c.engineWarning} : std::vector<std::string>{})
        << c.name;
    const PrescanWork& w = renderer.Work();
    EXPECT_EQ(w.bits, 8) << c.name;
    EXPECT_TRUE(w.data == sheet.front) << c.name;  // no read-buffer marks, no half-made result
  }
}

// A small uniform grey sheet rendered with the test libraries.
struct GreyRender {
  Sheet sheet;
  PrescanTables tables = IdentityTables();
  PrescanRenderer renderer{vzdev::testing::TestFilterLibs()};
  RenderRequest r;
  GreyRender() {
    sheet.block = GreyPrescanBlock(64, 64, 0);
    sheet.front.assign(64 * 64, 90);
    r = RequestFor(sheet, tables);
  }
};

// Memory that runs out during a re-render: the last preview stays, and the
// next render processes the sheet again.
TEST(PrescanRenderTest, MemoryRunningOutKeepsTheLastPreview) {
  GreyRender g;
  auto& [sheet, tables, renderer, r] = g;
  ASSERT_TRUE(renderer.Process(r, false));
  const std::vector<uint8_t> shown = renderer.Work().data;
  bool full = true;
  r.reserveWork = [&full](int64_t) {
    if (full) throw std::bad_alloc();
  };
  sheet.block.Brightness = 200;
  EXPECT_THROW(renderer.Process(r, false), std::bad_alloc);
  EXPECT_TRUE(renderer.Work().data == shown);
  EXPECT_EQ(renderer.Work().lines, 64);
  full = false;
  EXPECT_TRUE(renderer.Process(r, false));
  EXPECT_FALSE(renderer.Work().data == shown);  // brighter now
}

TEST(PrescanRenderTest, OnlyChangedBarsProcessTheSheetAgain) {
  GreyRender g;
  auto& [sheet, tables, renderer, r] = g;
  EXPECT_TRUE(renderer.Process(r, false));
  EXPECT_FALSE(renderer.Process(r, false));  // zoom or scroll: drawn again from the work image
  const uint8_t before = renderer.Work().data[0];
  sheet.block.Brightness = 200;
  EXPECT_TRUE(renderer.Process(r, false));
  EXPECT_GT(renderer.Work().data[0], before);  // brighter through the computed offsets
  EXPECT_TRUE(renderer.Process(r, true));
}

// A block read raw from the user's registry value or stored from a driver's
// message may hold any number; loaded, it is fitted to its ranges, and the
// page-width detection, its margins and the deskew's cut compute within them.
TEST(PrescanRenderTest, HostileBlockValuesAreFittedWhenLoaded) {
  struct Case {
    const char* name;
    uint32_t bit;  // the field a driver's message sets
    int32_t value;
  };
  const Case cases[] = {
      {"page width near the lowest number", DRVSET_PAGEWIDTH, INT32_MIN + 5},
      {"resolution near the highest number", DRVSET_RESOLUTION, INT32_MAX - 5},
      {"resolution of a million with wide margins", DRVSET_RESOLUTION, 1000000},
      {"original width near the highest number", DRVSET_ORIGINALIMAGEWIDTH, INT32_MAX},
  };
  // A light page between dark margins, long enough for the detection's bands.
  Sheet sheet;
  sheet.front.resize(400 * 600);
  for (size_t i = 0; i < sheet.front.size(); ++i) sheet.front[i] = (i % 400) > 40 && (i % 400) < 360 ? 220 : 30;
  const std::vector<uint8_t> back = sheet.front;
  const PrescanTables tables = IdentityTables();
  for (const Case& c : cases) {
    for (const bool fromDriver : {false, true}) {
      for (const int32_t deskew : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (fromDriver ? ", from a driver" : ", from the registry") +
                     (deskew ? ", deskewed" : ""));
        DRVSETTING b = GreyPrescanBlock(400, 600, 1);
        b.DetectPageSize = 1;
        b.Deskew = deskew;
        b.MarginLength = 0x7F7F;
        if (fromDriver) {
          ASSERT_TRUE(StoreField(b, FieldGroup::First, c.bit, c.value));
        } else {
          DrvSettingWords words = ToWords(b);
          words[size_t(std::countr_zero(c.bit)) + 1] = c.value;
          b = FromWords(words);
          ApplyLoadFixups(b, {});
        }
        sheet.block = b;
        RenderRequest r = RequestFor(sheet, tables);
        r.back = back.data();
        PrescanRenderer renderer(vzdev::testing::TestFilterLibs());
        ASSERT_TRUE(renderer.Process(r, true));
        EXPECT_GT(renderer.Work().lines, 0);
        EXPECT_LE(renderer.Work().width, 400);
      }
    }
  }
}

TEST(PrescanRenderTest, BackWidthIsMirroredIntoThePageExtent) {
  struct Case {
    bool front;
    int32_t fl, fw;
    bool back;
    int32_t bl, bw;
    int32_t left, width;
  };
  const Case cases[] = {
      {true, 100, 500, false, 0, 0, 100, 500},
      {false, 0, 0, true, 100, 500, 400, 500},     // 1000 - 100 - 500 .. 1000 - 100 - 1
      {true, 100, 500, true, 100, 500, 100, 800},  // the union
      {true, 0, 1000, false, 0, 0, 0, 0},          // the whole width: kept
      {false, 0, 0, false, 0, 0, 0, 0},            // nothing found: kept
  };
  for (const Case& c : cases) {
    const WidthExtent e = MergeWidths(1000, c.front, c.fl, c.fw, c.back, c.bl, c.bw);
    EXPECT_EQ(e.left, c.left);
    EXPECT_EQ(e.width, c.width);
  }
}

}  // namespace
}  // namespace vz::panel
