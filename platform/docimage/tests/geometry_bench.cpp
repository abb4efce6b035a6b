// Skew detection, rotation, deskew and the paper's box on 300 dpi A4 scans,
// against Leptonica's same operations on the same pages, one core. Prints
// milliseconds per page, our time over Leptonica's, and the accuracy.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <leptonica/allheaders.h>
#include <numbers>
#include <vector>

#include "platform/docimage/adaptive.h"
#include "platform/docimage/deskew.h"
#include "platform/docimage/paperbox.h"
#include "platform/docimage/rotate.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"

namespace {

using namespace docimage;

// Generated pages with known skew and paper bounds go through this library and through Leptonica,
// and each operation prints one row of median times and errors. Pages are made and converted to
// PIX before the clock starts, so the times cover the operations alone. The sections run in order:
// skew with grey rotation, the paper box and straightening, the frame left after border removal,
// and a pipeline measured against a plain copy. Each section builds its own pages and destroys its
// own PIX images, while the list of skews and the sheet settings are shared.
struct Sample {
  testing::Page page;
  BitImage bits;
  double angle;
};

// The caller owns the returned PIX and must pass it to pixDestroy. Pixels go in one by one through
// SET_DATA_BYTE because Leptonica packs them into 32-bit words from the high end; copying whole
// rows would swap the pixels within each word on a little-endian machine.
PIX* ToPix(const GrayView& g) {
  PIX* pix = pixCreate(g.width, g.height, 8);
  for (int y = 0; y < g.height; ++y) {
    // pixGetWpl counts 32-bit words, not bytes, which fits the arithmetic on an l_uint32 pointer.
    l_uint32* line = pixGetData(pix) + std::ptrdiff_t(y) * pixGetWpl(pix);
    for (int x = 0; x < g.width; ++x) SET_DATA_BYTE(line, x, g.Row(y)[x]);
  }
  return pix;
}

PIX* ToPix(const BitView& b) {  // a set bit is black in both
  PIX* pix = pixCreate(b.width, b.height, 1);
  for (int y = 0; y < b.height; ++y) {
    l_uint32* line = pixGetData(pix) + std::ptrdiff_t(y) * pixGetWpl(pix);
    // pixCreate returns a cleared image, so the white pixels need no write.
    for (int x = 0; x < b.width; ++x)
      if (b.Get(x, y)) SET_DATA_BIT(line, x);
  }
  return pix;
}

// Median milliseconds of one call over the pages, repeated; ours and
// Leptonica's calls alternate so that a load on the shared machine falls on
// both alike.
struct Times {
  // A side that was not run keeps the time 0, which Row takes as having no peer.
  double ours = 0, theirs = 0;
};
Times Time(int pages, int repeats, const std::function<void(int)>& ours, const std::function<void(int)>& theirs) {
  std::vector<double> ms[2];
  auto once = [&](const std::function<void(int)>& run, int i, std::vector<double>& into) {
    const auto t0 = std::chrono::steady_clock::now();
    run(i);
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (int r = 0; r < repeats; ++r)
    for (int i = 0; i < pages; ++i) {
      once(ours, i, ms[0]);
      // An empty function is allowed for an operation without a counterpart; its list then stays
      // empty and its median becomes 0.
      if (theirs) once(theirs, i, ms[1]);
    }
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    // Only the middle element has to be in place, so a full sort is not needed. With an even count
    // this is the upper of the two middle values: 8 pages and 5 repeats give 40 times, and index
    // 20 is the 21st smallest.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {median(ms[0]), median(ms[1])};
}

// Errors are stored without their sign. Failures are counted apart, so a page without a result
// does not enter the median or maximum and has to be read from the failed count.
struct Errors {
  std::vector<double> e;
  int failed = 0;
  void Add(double v) { e.push_back(std::abs(v)); }
  // Not const, because finding the median reorders the stored errors. With no errors it gives NAN,
  // so that a run in which everything failed does not print as a perfect 0.
  double Median() {
    if (e.empty()) return NAN;
    std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
    return e[e.size() / 2];
  }
  double Max() const { return e.empty() ? NAN : *std::max_element(e.begin(), e.end()); }
};

void Row(const char* what, double ours, double theirs, const char* accuracy) {
  // A ratio below 1 means that our side is faster. Without a peer time the ratio is NAN instead of
  // a division by zero.
  std::printf("%-34s %8.2f ms %8.2f ms %6.2f   %s\n", what, ours, theirs, theirs > 0 ? ours / theirs : NAN, accuracy);
}

}  // namespace

int main() {
  // Skews in degrees, of both signs. The last one is also the page on which Leptonica's sign is
  // settled, so it has to stay clearly away from 0.
  const double angles[] = {-4.73, -3.13, -1.55, -0.23, 0.41, 1.37, 2.91, 4.87};
  const int n = int(std::size(angles));
  // The i-th sheet over the backing: six tenths of the i-th skew, a margin of
  // backing around it.
  auto sheetSpec = [&](int i, unsigned seed, int samples) {
    testing::PageSpec spec;
    // The first skew, -4.73, becomes -2.838 degrees. The straightening check below applies the
    // same factor of 0.6 to get the true angle, so the two must change together.
    spec.angleDegrees = angles[i] * 0.6;
    spec.marginX = 60;
    spec.marginY = 40;
    // Every sheet gets its own seed, and the sections pass bases of 300, 500 and 700, so they
    // don't share seeds.
    spec.seed = seed + unsigned(i);
    spec.samples = samples;
    return spec;
  };
  std::printf("docimage geometry on 300 dpi A4, one core (times: median per page)\n");
  std::printf("%-34s %11s %11s %6s   %s\n", "operation", "ours", "Leptonica", "ratio", "accuracy");

  // Skew detection at both resolutions (accuracy); time at 300 dpi.
  for (int dpi : {200, 300}) {
    std::vector<Sample> samples;
    for (int i = 0; i < n; ++i) {
      testing::PageSpec spec;
      spec.dpi = dpi;
      spec.angleDegrees = angles[i];
      spec.seed = unsigned(100 + i);
      spec.samples = 3;
      Sample s{testing::MakePage(spec), {}, angles[i]};
      // Filled in after the page exists, since the 1-bit image is made from the sample's own grey
      // pixels.
      s.bits = testing::Binarise(s.page.grey);
      samples.push_back(std::move(s));
    }
    std::vector<PIX*> pixBits;
    for (auto& s : samples) pixBits.push_back(ToPix(s.bits.View()));
    // Leptonica's sign: measured once on a clearly skewed page.
    float leptSign = 1, angle = 0, conf = 0;
    pixFindSkew(pixBits[n - 1], &angle, &conf);
    // Opposite signs give a negative product, and Leptonica's angles are then turned round before
    // they are compared. Otherwise a correct answer in the other convention would count as an
    // error of twice the skew.
    if (angle * samples[n - 1].angle < 0) leptSign = -1;

    Errors oursBits, oursGrey, theirs;
    for (auto& s : samples) {
      const auto b = DetectSkew(s.bits.View(), true);
      const auto g = DetectSkew(s.page.grey.View());
      // The test is whether a result exists, not its value, so a measured skew of exactly 0 counts
      // as a success. The cast to void gives both branches the same type, as Add returns nothing.
      b ? oursBits.Add(*b * docimage::testing::kToDegrees - s.angle) : void(++oursBits.failed);
      g ? oursGrey.Add(*g * docimage::testing::kToDegrees - s.angle) : void(++oursGrey.failed);
    }
    for (int i = 0; i < n; ++i) {
      // Leptonica returns 0 on success. The confidence must be above 0 as well, since an angle
      // without confidence is no measurement.
      if (pixFindSkew(pixBits[std::size_t(i)], &angle, &conf) == 0 && conf > 0)
        theirs.Add(leptSign * angle - samples[std::size_t(i)].angle);
      else
        ++theirs.failed;
    }
    // Writes into the shared angle and confidence, whose values no longer matter by the time the
    // calls are timed.
    auto leptSkew = [&](int i) { pixFindSkew(pixBits[std::size_t(i)], &angle, &conf); };
    const Times tBits = Time(
        n, 5, [&](int i) { (void)DetectSkew(samples[std::size_t(i)].bits.View(), true); }, leptSkew);
    // The peer is still the 1-bit search, so this row sets our grey detection against Leptonica's
    // work on pages already reduced to 1 bit.
    const Times tGrey = Time(
        n, 5, [&](int i) { (void)DetectSkew(samples[std::size_t(i)].page.grey.View()); }, leptSkew);
    char text[160];
    std::snprintf(text, sizeof text, "error median %.4f max %.4f deg, failed %d (Leptonica %.4f / %.4f, failed %d)",
                  oursBits.Median(), oursBits.Max(), oursBits.failed, theirs.Median(), theirs.Max(), theirs.failed);
    char what[64];
    std::snprintf(what, sizeof what, "skew 1-bit %d dpi", dpi);
    Row(what, tBits.ours, tBits.theirs, text);
    std::snprintf(text, sizeof text, "error median %.4f max %.4f deg, failed %d", oursGrey.Median(), oursGrey.Max(),
                  oursGrey.failed);
    std::snprintf(what, sizeof what, "skew grey %d dpi (vs 1-bit)", dpi);
    Row(what, tGrey.ours, tGrey.theirs, text);

    if (dpi == 300) {
      // Grey deskew: detection and bilinear rotation, against Leptonica's
      // detection and area-map rotation.
      std::vector<PIX*> pixGrey;
      for (auto& s : samples) pixGrey.push_back(ToPix(s.page.grey.View()));
      // Serves as plain storage for every page: the views below lay their rows at the input's
      // width, not at this image's own. Allocating it here keeps that cost out of our times.
      GrayImage out(samples[0].page.grey.width + 64, samples[0].page.grey.height + 64);
      auto deskew = [&](int i) {
        GrayView in = samples[std::size_t(i)].page.grey.View();
        const GrayView o{out.pixels.data(), in.width, in.height, in.width};
        const auto a = DetectSkew(in);
        // The centre lies between the first and last pixel, not at half the width: 2481 pixels are
        // numbered 0 to 2480 and turn about 1240.
        const double cx = (in.width - 1) * 0.5, cy = (in.height - 1) * 0.5;
        // The measured skew is negated to undo it. If none is found, the page is still rotated by
        // 0, so every timed call includes a rotation.
        RotateGray(in, o, {cx, cy, cx, cy, -a.value_or(0)}, 255);
      };
      const Times tDeskew = Time(n, 3, deskew, [&](int i) {
        PIX* d = pixFindSkewAndDeskew(pixGrey[std::size_t(i)], 2, &angle, &conf);
        // Leptonica returns a new image on each call. It has to be released here, or every repeat
        // would leave a full page behind, and its release is part of the measured time.
        pixDestroy(&d);
      });
      Row("grey deskew (detect + rotate)", tDeskew.ours, tDeskew.theirs, "");
      const Times tRotate = Time(
          n, 3,
          [&](int i) {
            GrayView in = samples[std::size_t(i)].page.grey.View();
            const GrayView o{out.pixels.data(), in.width, in.height, in.width};
            const double cx = (in.width - 1) * 0.5, cy = (in.height - 1) * 0.5;
            // A fixed 0.031 radians, about 1.8 degrees, is used on both sides, so this row
            // compares rotation alone, without any detection. Both bring in white at the corners.
            RotateGray(in, o, {cx, cy, cx, cy, 0.031}, 255);
          },
          [&](int i) {
            PIX* d = pixRotate(pixGrey[std::size_t(i)], 0.031f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
            pixDestroy(&d);
          });
      Row("rotate grey (bilinear / area map)", tRotate.ours, tRotate.theirs, "");
      // Taken by reference, because pixDestroy also clears the pointer it is given.
      for (PIX*& p : pixGrey) pixDestroy(&p);
    }
    for (PIX*& p : pixBits) pixDestroy(&p);
  }

  // The sheet on the dark backing: paper box and the whole straightening.
  {
    std::vector<testing::Page> sheets;
    for (int i = 0; i < n; ++i) {
      testing::PageSpec spec = sheetSpec(i, 300, 3);
      sheets.push_back(testing::MakePage(spec));
    }
    std::vector<PIX*> pix;
    for (auto& s : sheets) pix.push_back(ToPix(s.grey.View()));
    Errors oursBox, theirBox;
    // The worst of the four sides counts: a box off by 1, 0, 3 and 1 pixels has an error of 3.
    auto boxError = [](const Rect& a, const Rect& b) {
      return std::max({std::abs(a.left - b.left), std::abs(a.top - b.top), std::abs(a.right - b.right),
                       std::abs(a.bottom - b.bottom)});
    };
    for (int i = 0; i < n; ++i) {
      const Rect truth = sheets[std::size_t(i)].PaperBounds();
      oursBox.Add(boxError(FindPaperBox(sheets[std::size_t(i)].grey.View(), 128), truth));
      // Leptonica sets a bit where the grey is below the threshold, so 129 marks the levels 0 to
      // 128 as dark. The inversion then makes the paper the foreground, whose bounds the clip step
      // returns.
      PIX* paper = pixThresholdToBinary(pix[std::size_t(i)], 129);
      pixInvert(paper, paper);
      BOX* box = nullptr;
      pixClipBoxToForeground(paper, nullptr, nullptr, &box);
      // The box stays null when the image has no foreground, so its geometry is read only after
      // this check.
      if (box) {
        l_int32 x, y, w, h;
        boxGetGeometry(box, &x, &y, &w, &h);
        // Leptonica gives a corner and a size, while a Rect holds edges with the right and bottom
        // one past the last pixel, hence x + w and y + h.
        theirBox.Add(boxError({x, y, x + w, y + h}, truth));
        boxDestroy(&box);
      }
      pixDestroy(&paper);
    }
    const Times tBox = Time(
        n, 9, [&](int i) { (void)FindPaperBox(sheets[std::size_t(i)].grey.View(), 128); },
        [&](int i) {
          // The threshold and inversion are timed too, since FindPaperBox starts from the same
          // grey page and needs no such preparation.
          PIX* paper = pixThresholdToBinary(pix[std::size_t(i)], 129);
          pixInvert(paper, paper);
          BOX* box = nullptr;
          pixClipBoxToForeground(paper, nullptr, nullptr, &box);
          boxDestroy(&box);
          pixDestroy(&paper);
        });
    char text[160];
    std::snprintf(text, sizeof text, "box error median %.0f max %.0f px (Leptonica %.0f / %.0f px)", oursBox.Median(),
                  oursBox.Max(), theirBox.Median(), theirBox.Max());
    Row("paper box (threshold + clip box)", tBox.ours, tBox.theirs, text);

    Errors angleErr, sizeErr;
    // One buffer takes the result of every sheet, so it has 256 pixels to spare each way over the
    // first. The rows in it are as long as those of the sheet being straightened.
    const int w = sheets[0].grey.width + 256, h = sheets[0].grey.height + 256;
    std::vector<std::uint8_t> work(std::size_t(w) * h);
    for (int i = 0; i < n; ++i) {
      const GrayView in = sheets[std::size_t(i)].grey.View();
      const DeskewResult r = StraightenScan(in.data, work.data(), in.width, in.width, in.height, kPixelGrey8, 128,
                                            kDeskewCutToPaper | kDeskewKeepBacking);
      // A sheet that was not straightened has no angle or size worth comparing, so it only raises
      // the failed count.
      if (r.code != 0) {
        ++angleErr.failed;
        continue;
      }
      angleErr.Add(r.angle * docimage::testing::kToDegrees - angles[i] * 0.6);
      // A4 at 300 dpi is 2481 x 3507 pixels. The larger of the two deviations is kept, so one good
      // dimension cannot hide a bad one.
      sizeErr.Add(std::max(std::abs(r.width - 2481), std::abs(r.height - 3507)));
    }
    const Times tStraighten = Time(
        n, 3,
        [&](int i) {
          const GrayView in = sheets[std::size_t(i)].grey.View();
          (void)StraightenScan(in.data, work.data(), in.width, in.width, in.height, kPixelGrey8, 128,
                               kDeskewCutToPaper | kDeskewKeepBacking);
        },
        nullptr);
    std::snprintf(text, sizeof text, "angle error median %.4f max %.4f deg, size error max %.0f px, failed %d",
                  angleErr.Median(), angleErr.Max(), sizeErr.Max(), angleErr.failed);
    // The peer time of 0 makes the ratio print as NAN, as this operation has no counterpart here.
    Row("sheet straightening (rm_slant)", tStraighten.ours, 0, text);
    for (PIX*& p : pix) pixDestroy(&p);
  }

  // Frame left after border removal on each backing, at the settings
  // file's default threshold (50): ours straightens and cuts the sheet;
  // Leptonica deskews, binarises (Otsu-free fixed 128) and removes the
  // black components joined to the border. Frame: dark pixels joined to
  // the result's edge (ours on the grey result, below the middle of
  // backing and paper; Leptonica's on its 1-bit result).
  {
    struct Backing {
      const char* name;
      std::uint8_t level;
      double noise;
    };
    const Backing backings[] = {{"black", 3, 1.5},
                                {"dark noisy (28, sd 14)", 28, 14},
                                {"dark very noisy (40, sd 20)", 40, 20},
                                {"mid-grey (128, sd 10)", 128, 10}};
    std::printf("\nframe left after border removal, 300 dpi A4 over each backing, %d skews, threshold 50:\n", n);
    for (const Backing& b : backings) {
      int oursFramed = 0, theirsFramed = 0;
      long long oursPixels = 0, theirsPixels = 0;
      Errors size;
      std::vector<double> oursMs, theirsMs;
      for (int i = 0; i < n; ++i) {
        // The seeds depend only on i, so each backing is tried with the same eight sheet settings
        // and the rows differ only in the level and noise set below.
        testing::PageSpec spec = sheetSpec(i, 500, 1);
        spec.backing = b.level;
        spec.backingNoise = b.noise;
        testing::Page sheet = testing::MakePage(spec);
        const GrayView in = sheet.grey.View();
        std::vector<std::uint8_t> out(sheet.grey.pixels.size());
        auto t0 = std::chrono::steady_clock::now();
        const DeskewResult r =
            StraightenScan(in.data, out.data(), in.width, in.width, in.height, kPixelGrey8, 50, kDeskewCutToPaper);
        oursMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The result has the size of the cut sheet but keeps the line length of the scan, so the
        // step between rows is still in.width.
        const GrayView result{out.data(), r.width, r.height, in.width};
        // The limit lies halfway between backing and paper: 119 for the black backing at 3, 181
        // for the mid-grey one at 128. A sheet that could not be straightened is judged on the
        // untouched scan, so its whole backing counts as frame left over.
        const long long left = r.code == 0 ? testing::DarkJoinedToEdge(result, (b.level + 235) / 2)
                                           : testing::DarkJoinedToEdge(in, (b.level + 235) / 2);
        oursPixels += left;
        oursFramed += left > 0;
        // Unlike the straightening section above, this also takes in sheets whose code is not 0.
        size.Add(std::max(std::abs(r.width - 2481), std::abs(r.height - 3507)));
        PIX* grey = ToPix(in);
        // Restarted after the conversion to a PIX, which is therefore not charged to Leptonica.
        t0 = std::chrono::steady_clock::now();
        PIX* straight = pixFindSkewAndDeskew(grey, 2, nullptr, nullptr);
        PIX* bits = pixThresholdToBinary(straight, 128);
        // The 8 means that diagonal neighbours also join a component, so a frame linked only by
        // corners is removed as one piece.
        PIX* clean = pixRemoveBorderConnComps(bits, 8);
        theirsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The 1-bit result is spread out to grey, 0 for black and 255 for white, so that the same
        // edge count measures both libraries. Any limit between the two values would do, and 128
        // is used below.
        GrayImage theirs(pixGetWidth(clean), pixGetHeight(clean));
        for (int y = 0; y < theirs.height; ++y) {
          const l_uint32* line = pixGetData(clean) + std::ptrdiff_t(y) * pixGetWpl(clean);
          for (int x = 0; x < theirs.width; ++x)
            theirs.pixels[std::size_t(y) * theirs.width + x] = GET_DATA_BIT(line, x) ? 0 : 255;
        }
        const long long theirLeft = testing::DarkJoinedToEdge(theirs.View(), 128);
        theirsPixels += theirLeft;
        theirsFramed += theirLeft > 0;
        pixDestroy(&clean);
        pixDestroy(&bits);
        pixDestroy(&straight);
        pixDestroy(&grey);
      }
      // Works on a copy, so the recorded times keep their order. It expects at least one value,
      // which the eight skews guarantee.
      auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
      };
      char text[200];
      std::snprintf(text, sizeof text,
                    "framed sides: ours %d/%d (%lld px, size error max %.0f px), Leptonica %d/%d (%lld px)", oursFramed,
                    n, oursPixels, size.Max(), theirsFramed, n, theirsPixels);
      Row(b.name, median(oursMs), median(theirsMs), text);
    }
    std::printf("  (peer: pixFindSkewAndDeskew + pixThresholdToBinary 128 + pixRemoveBorderConnComps 8)\n");
  }
  // The one-core pipeline of a grey side, against one memcpy of the page in
  // the same run: the sheet straightened and cut out of its backing (deskew
  // and border removal in one call), then binarised adaptively.
  {
    std::vector<testing::Page> sheets;
    for (int i = 0; i < n; ++i) {
      testing::PageSpec spec = sheetSpec(i, 700, 1);
      spec.backing = 28;
      spec.backingNoise = 14;
      sheets.push_back(testing::MakePage(spec));
    }
    // The buffers are sized once for the largest sheet and reused, so no allocation falls inside
    // the timed steps. The 1-bit buffer combines the widest row with the tallest page, which may
    // come from different sheets.
    std::size_t largest = 0;
    int widest = 0, tallest = 0;
    for (auto& s : sheets) {
      largest = std::max(largest, s.grey.pixels.size());
      widest = std::max(widest, s.grey.width);
      tallest = std::max(tallest, s.grey.height);
    }
    std::vector<std::uint8_t> turned(largest), copy(largest);
    const std::ptrdiff_t bitStride = BitStride(widest);
    std::vector<std::uint8_t> bits(std::size_t(bitStride) * std::size_t(tallest));
    std::vector<double> ms[4];
    // Carries the cut size from straightening to binarisation within a round; after the loops it
    // holds the last sheet, whose size is printed.
    DeskewResult last;
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < n; ++i) {
        const GrayView in = sheets[std::size_t(i)].grey.View();
        auto t0 = std::chrono::steady_clock::now();
        // The copy has the same number of bytes as the sheet about to be straightened and is
        // repeated in each round, so the unit of comparison is measured under the same load as the
        // steps themselves.
        std::memcpy(copy.data(), in.data, std::size_t(in.width) * std::size_t(in.height));
        auto t1 = std::chrono::steady_clock::now();
        last =
            StraightenScan(in.data, turned.data(), in.width, in.width, in.height, kPixelGrey8, 50, kDeskewCutToPaper);
        auto t2 = std::chrono::steady_clock::now();
        // Needs the result of the call before it: the pixels are the straightened ones, the size
        // is that of the cut sheet, and the line length is still the scan's.
        AdaptiveBinarize({turned.data(), in.width, last.width, last.height}, {bits.data(), bitStride, true}, {});
        auto t3 = std::chrono::steady_clock::now();
        auto span = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        ms[0].push_back(span(t0, t1));
        ms[1].push_back(span(t1, t2));
        ms[2].push_back(span(t2, t3));
        // Measured from the end of the copy to the end of binarisation. It has its own median,
        // which need not equal the sum of the medians of the two steps.
        ms[3].push_back(span(t1, t3));
      }
    double med[4];
    for (int k = 0; k < 4; ++k) {
      // Eight sheets in three rounds give 24 times per step, and index 12 picks the 13th smallest.
      std::nth_element(ms[k].begin(), ms[k].begin() + std::ptrdiff_t(ms[k].size() / 2), ms[k].end());
      med[k] = ms[k][ms[k].size() / 2];
    }
    std::printf("\none core, 300 dpi A4 grey over the noisy backing, %d skews (median ms, times one memcpy):\n", n);
    std::printf("  memcpy of the page                  %8.2f ms\n", med[0]);
    // The factor divides one median by another: a step of 30 ms against a copy of 2 ms would print
    // as 15.0 x.
    std::printf("  deskew + border removal (cut)       %8.2f ms %6.1f x\n", med[1], med[1] / med[0]);
    std::printf("  adaptive binarisation               %8.2f ms %6.1f x\n", med[2], med[2] / med[0]);
    std::printf("  pipeline                            %8.2f ms %6.1f x  (goal 20 x; last sheet %d x %d)\n", med[3],
                med[3] / med[0], last.width, last.height);
  }
  return 0;
}
