// Speed and accuracy of the page-analysis algorithms on 300 dpi A4 pages,
// each beside the same operation of Leptonica and a memcpy of the page,
// measured in the same run on one core; plus the blank-side confusion
// matrix over generated sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <leptonica/allheaders.h>
#include <random>
#include <vector>

#include "platform/docimage/adaptive.h"
#include "platform/docimage/binarize.h"
#include "platform/docimage/blank.h"
#include "platform/docimage/edge.h"
#include "platform/docimage/tests/synthpage.h"
#include "platform/docimage/tonemap.h"
#include "platform/docimage/width.h"

namespace {

using namespace docimage;
constexpr int kW = 2480, kH = 3508;  // A4 at 300 dpi

// Medians of several operations timed in turns, so that a change of the
// machine's load falls on all of them alike.
std::vector<double> MedianMs(const std::vector<std::function<void()>>& ops, int reps = 9) {
  // Samples are kept per operation in the order of `ops`, and so are the returned medians: callers
  // read t[0], t[1] and so on by the position of their lambdas.
  std::vector<std::vector<double>> t(ops.size());
  for (const auto& op : ops) op();  // warm up
  for (int i = 0; i < reps; ++i)
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const auto a = std::chrono::steady_clock::now();
      ops[k]();
      t[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
  std::vector<double> out;
  for (auto& v : t) {
    // Only the middle element has to be in its place, so a full sort is not needed: with 9
    // samples, index 4 has four on either side. An even `reps` gives the upper of the two middle
    // samples, and `reps` must be at least 1.
    std::nth_element(v.begin(), v.begin() + reps / 2, v.end());
    out.push_back(v[std::size_t(reps / 2)]);
  }
  return out;
}

// Copies tightly packed grey lines into a new 8-bit PIX, which the caller must release with
// pixDestroy. Leptonica pads its lines to 32-bit words and stores the bytes of a word in machine
// order, so pixels go through its macro; a plain memcpy of a line would swap them on a
// little-endian machine.
PIX* ToPix(const std::vector<std::uint8_t>& grey, int w, int h) {
  PIX* p = pixCreate(w, h, 8);
  l_uint32* data = pixGetData(p);
  const int wpl = pixGetWpl(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SET_DATA_BYTE(data + y * wpl, x, grey[std::size_t(y) * w + x]);
  return p;
}

// Leptonica's 1-bit result as MSB-first lines of (w + 7) / 8 bytes.
std::vector<std::uint8_t> FromPix1(PIX* p, int w, int h) {
  const long long stride = (w + 7) / 8;
  // Starting from zero means only ink has to be written, and the padding bits of a line stay
  // clear.
  std::vector<std::uint8_t> out(std::size_t(stride) * h, 0);
  l_uint32* data = pixGetData(p);
  const int wpl = pixGetWpl(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (GET_DATA_BIT(data + y * wpl, x)) out[std::size_t(y * stride + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
  return out;
}

// Whole bytes are counted, so padding bits that were set would count as ink. The A4 width used
// here, 2480, fills exactly 310 bytes and has none.
double BlackShare(const std::vector<std::uint8_t>& bits, int w, int h) {
  long long n = 0;
  for (auto b : bits) n += __builtin_popcount(b);
  return double(n) / (double(w) * h);
}

// One line of the results table, with times in milliseconds. A `peer` of 0 stands for no
// counterpart and prints a ratio of 0, while `copy` is a divisor and must not be 0. The strings
// are only pointed to, so a row has to be printed before its accuracy buffer is written again.
struct Row {
  const char* what;
  double ours, peer, copy;
  const char* accuracy;
};

void Print(const Row& r) {
  std::printf("%-34s %8.2f ms  %8.2f ms  %6.2f x lept  %6.2f x memcpy  %s\n", r.what, r.ours, r.peer,
              r.peer > 0 ? r.ours / r.peer : 0.0, r.ours / r.copy, r.accuracy);
}

// `contrast` goes to the glyph drawing, the other numbers to the rendering. The seeds are the same
// for all rows, so the pages differ only by these values.
struct TextPage {
  const char* name;
  int paper, gradient, contrast;
  double noise;
};

}  // namespace

// Runs the sections in turn and prints as it goes. The generators created here have fixed seeds,
// so the figures for accuracy can be compared between runs of one build while the times vary. The
// exit code is 0 whatever the figures are.
int main() {
  setLeptDebugOK(0);
  std::printf("page: %d x %d grey (A4, 300 dpi), one core; times are medians\n\n", kW, kH);
  std::printf("%-34s %11s  %11s  %13s  %15s  %s\n", "operation", "ours", "leptonica", "ratio", "vs memcpy", "accuracy");

  synth::Canvas textCanvas(kW, kH);
  std::mt19937 rng(1);
  synth::DrawGlyphText(textCanvas, rng, 150, 150, 70, 62, 35, 200);
  std::vector<std::uint8_t> page = textCanvas.Render(238, 20, 4, 1);
  // `copy` is the working buffer of the operations that run in place, so `page` stays intact as
  // the source for later sections; `spare` only receives the timed memcpy.
  std::vector<std::uint8_t> copy(page.size()), spare(page.size());
  // One memcpy of the page, timed in turn with each operation.
  const auto memcpyOp = [&] { std::memcpy(spare.data(), page.data(), page.size()); };
  // This figure is for information only. The ratios in the table use the memcpy timed alongside
  // each operation.
  std::printf("%-34s %8.2f ms\n", "memcpy of the page", MedianMs({memcpyOp}, 21)[0]);

  char acc[200];
  // Tone mapping.
  {
    std::uint8_t table[256];
    // Adding 0.5 rounds to the nearest level. The ends 0 and 255 stay put and the levels between
    // get lighter: 64 becomes 118.
    for (int i = 0; i < 256; ++i) table[i] = std::uint8_t(255.0 * std::pow(i / 255.0, 1 / 1.8) + 0.5);
    const std::uint8_t* tables[3] = {table, table, table};
    ImageRecord r{copy.data(), 0, 0, kW, kH, kW, 8, 1, 0};
    PIX* p = ToPix(page, kW, kH);
    NUMA* na = numaGammaTRC(1.8f, 0, 255);
    // Both sides work in place, so each repetition maps the result of the one before. The same
    // holds for the offsets below.
    auto t = MedianMs({[&] { MapRecord(r, r, tables); }, [&] { pixTRCMap(p, nullptr, na); }, memcpyOp});
    Print({"gamma (256-entry table)", t[0], t[1], t[2], ""});
    const std::int32_t off[3] = {12, 12, 12};
    t = MedianMs({[&] { OffsetRecord(r, r, off); }, [&] { pixAddConstantGray(p, 12); }, memcpyOp});
    Print({"brightness offset", t[0], t[1], t[2], ""});
    numaDestroy(&na);
    pixDestroy(&p);
  }
  // Edge emphasis.
  {
    // The tone passes have overwritten `copy`, so the page is restored before edges are emphasised
    // in it.
    std::memcpy(copy.data(), page.data(), page.size());
    ImageRecord r{copy.data(), 0, 0, kW, kH, kW, 8, 1, 0};
    PIX* p = ToPix(page, kW, kH);
    const auto t = MedianMs({[&] { EmphasiseEdges(r, r, 3); },
                             [&] {
                               // This call returns a new image each time, so its allocation and
                               // release are part of the peer's time.
                               PIX* d = pixUnsharpMaskingGray(p, 1, 0.5f);
                               pixDestroy(&d);
                             },
                             memcpyOp},
                            5);
    Print({"edge emphasis (unsharp mask)", t[0], t[1], t[2], ""});
    pixDestroy(&p);
  }
  // Fixed threshold.
  {
    // Result lines are rounded up to a multiple of 32 pixels: 2480 becomes 2496, or 312 bytes. The
    // source is still 2480 wide, and ThresholdRect leaves the 16 extra pixels white.
    const int w32 = (kW + 31) / 32 * 32;
    std::vector<std::uint8_t> bits(std::size_t(w32 / 8) * kH);
    DiffusionArgs a{page.data(), kW, kW, bits.data(), w32 / 8, w32, kH, 128, 0};
    PIX* p = ToPix(page, kW, kH);
    const auto t = MedianMs({[&] { ThresholdRect(a); },
                             [&] {
                               // Leptonica also sets a bit for values below the threshold, so both
                               // sides do the same comparison with 128.
                               PIX* d = pixThresholdToBinary(p, 128);
                               pixDestroy(&d);
                             },
                             memcpyOp});
    Print({"fixed threshold", t[0], t[1], t[2], ""});
    pixDestroy(&p);
  }

  // Adaptive binarisation against the glyph mask.
  std::printf("\nadaptive binarisation, pixel errors against the glyph mask (%% of ink pixels):\n");
  const TextPage pages[] = {{"black text, white paper", 240, 10, 210, 4},
                            {"faint text, uneven tinted paper", 215, 70, 45, 4},
                            {"coloured text (mid grey)", 235, 30, 100, 5},
                            {"low contrast on dark tint", 150, 40, 40, 3}};
  const long long stride = (kW + 7) / 8;
  double oursTotal = 0, sauvolaTotal = 0, otsuTotal = 0;
  for (const TextPage& tp : pages) {
    synth::Canvas c(kW, kH);
    std::mt19937 r(7);
    synth::DrawGlyphText(c, r, 150, 150, 70, 62, 35, tp.contrast);
    const auto grey = c.Render(tp.paper, tp.gradient, tp.noise, 3);
    const auto truth = c.Truth();
    long long ink = 0;
    // The error shares are divided by this sum and not by the page's pixels, so enough false ink
    // can take a share above 100 %.
    for (auto t : truth) ink += t;
    std::vector<std::uint8_t> bits(std::size_t(stride) * kH);
    PIX* p = ToPix(grey, kW, kH);
    PIX* sv = nullptr;
    PIX* ot = nullptr;
    const auto t = MedianMs({[&] {
                               // Ink as a set bit matches Leptonica's black, which lets one error
                               // count serve all methods.
                               AdaptiveBinarize({grey.data(), kW, kW, kH}, {bits.data(), stride, true}, {});
                             },
                             [&] {
                               // The previous round's image is released first, and pixDestroy
                               // accepts the null of the first round. The image of the last round
                               // survives the timing and is the one compared with the mask.
                               pixDestroy(&ot);
                               pixOtsuAdaptiveThreshold(p, kW / 16 + 1, kH / 16 + 1, 0, 0, 0.1f, nullptr, &ot);
                             },
                             [&] {
                               pixDestroy(&sv);
                               pixSauvolaBinarizeTiled(p, 15, 0.34f, 4, 4, nullptr, &sv);
                             },
                             memcpyOp},
                            5);
    // The medians follow the order of the lambdas, with Otsu before Sauvola; reordering those
    // means changing these indexes too. Sauvola's time has no column of its own and goes into the
    // accuracy text.
    const double ours = t[0], otsu = t[1], sauvola = t[2];
    const long long ourErr = synth::CountErrors(bits, stride, truth, kW, kH);
    const long long svErr = synth::CountErrors(FromPix1(sv, kW, kH), stride, truth, kW, kH);
    const long long otErr = synth::CountErrors(FromPix1(ot, kW, kH), stride, truth, kW, kH);
    // A global Otsu threshold: one tile over the whole page, no score fraction.
    PIX* global = nullptr;
    pixOtsuAdaptiveThreshold(p, kW, kH, 0, 0, 0.0f, nullptr, &global);
    const long long glErr = synth::CountErrors(FromPix1(global, kW, kH), stride, truth, kW, kH);
    pixDestroy(&global);
    std::snprintf(acc, sizeof acc,
                  "errors: ours %.2f %%, Sauvola %.2f %% (%.0f ms), Otsu-adaptive %.2f %%, global Otsu %.2f %%",
                  100.0 * ourErr / ink, 100.0 * svErr / ink, sauvola, 100.0 * otErr / ink, 100.0 * glErr / ink);
    Row row{tp.name, ours, otsu, t[3], acc};
    Print(row);
    oursTotal += ours;
    sauvolaTotal += sauvola;
    otsuTotal += otsu;
    pixDestroy(&sv);
    pixDestroy(&ot);
    pixDestroy(&p);
  }
  std::printf("  (peer column: pixOtsuAdaptiveThreshold, 256 tiles; Sauvola: pixSauvolaBinarizeTiled 4x4)\n");

  std::printf("\nblank and bleed-through pages, share of black pixels after binarisation:\n");
  // These sides carry no text that should be kept, so all black counts against a method and a
  // lower share is better.
  struct BlankPage {
    const char* name;
    int paper, gradient, bleed;
    double noise;
  };
  // A bleed of 0 draws nothing. The bleed of 16 lies under the default minContrast of 25, so the
  // second page shows how well that floor holds once noise is added.
  const BlankPage blanks[] = {{"blank, noisy, uneven", 232, 50, 0, 6}, {"bleed-through", 238, 20, 16, 4}};
  for (const BlankPage& bp : blanks) {
    synth::Canvas c(kW, kH);
    std::mt19937 r(9);
    if (bp.bleed) synth::DrawGlyphText(c, r, 150, 150, 60, 62, 35, bp.bleed, false);
    const auto grey = c.Render(bp.paper, bp.gradient, bp.noise, 5);
    std::vector<std::uint8_t> bits(std::size_t(stride) * kH);
    AdaptiveBinarize({grey.data(), kW, kW, kH}, {bits.data(), stride, true}, {});
    PIX* p = ToPix(grey, kW, kH);
    PIX* ot = nullptr;
    pixOtsuAdaptiveThreshold(p, kW / 16 + 1, kH / 16 + 1, 0, 0, 0.1f, nullptr, &ot);
    PIX* sv = nullptr;
    pixSauvolaBinarizeTiled(p, 15, 0.34f, 4, 4, nullptr, &sv);
    std::printf("  %-22s ours %.4f %%   Sauvola %.4f %%   Otsu-adaptive %.2f %%\n", bp.name,
                100 * BlackShare(bits, kW, kH), 100 * BlackShare(FromPix1(sv, kW, kH), kW, kH),
                100 * BlackShare(FromPix1(ot, kW, kH), kW, kH));
    pixDestroy(&ot);
    pixDestroy(&sv);
    pixDestroy(&p);
  }

  // Blank test and width detection speed.
  std::printf("\ndetectors:\n");
  {
    synth::Canvas c(kW, kH);
    std::mt19937 r(2);
    synth::DrawSpecks(c, r, 30, 2.5, 150);
    const auto blank = c.Render(236, 10, 5, 8);
    // JudgeBlank only reads the pixels; the cast is needed because the record holds a pointer to
    // writable data. The region starts at (248, 350) and measures 1984 x 2800, both rounded down
    // to multiples of 8 so that it divides into whole cells of the blank test.
    ImageRecord reg{const_cast<std::uint8_t*>(blank.data()),
                    kW / 10,
                    kH / 10,
                    8 * kW / 10 / 8 * 8,
                    8 * kH / 10 / 8 * 8,
                    kW,
                    8,
                    1,
                    0};
    bool verdict = false;
    // 20 of 1000 allows 2 % dark pixels, here 111104 of 5555200. The memcpy still covers the whole
    // page, not just the region.
    const auto t = MedianMs({[&] { verdict = JudgeBlank(reg, 20, 128, 1000).blank; }, memcpyOp});
    std::snprintf(acc, sizeof acc, "blank side judged %s", verdict ? "blank" : "NOT blank");
    Print({"blank test (middle 80 %)", t[0], 0, t[1], acc});
  }
  {
    const int scanW = 3024;  // the transport's width at 300 dpi
    const auto scan = synth::MakeSheetScan(scanW, kH, 272.4, 2480.0, 4);
    // The scan is larger than the A4 page, so its baseline needs a copy of its own size.
    std::vector<std::uint8_t> scanCopy(scan.pixels.size());
    ImageRecord reg{const_cast<std::uint8_t*>(scan.pixels.data()), 0, 0, scanW, kH, scanW, 8, 1, 0};
    WidthResult res;
    PIX* p = ToPix(scan.pixels, scanW, kH);
    BOX* box = nullptr;
    const auto t = MedianMs({[&] { res = FindSheetWidth(reg, 32); },
                             [&] {
                               // Values below 33 are set and then inverted, so the foreground is
                               // everything above 32, the level given to FindSheetWidth. The box
                               // encloses all of it, so a single bright pixel off the sheet would
                               // widen it.
                               PIX* b = pixThresholdToBinary(p, 33);
                               pixInvert(b, b);
                               boxDestroy(&box);
                               pixClipBoxToForeground(b, nullptr, nullptr, &box);
                               pixDestroy(&b);
                             },
                             [&] { std::memcpy(scanCopy.data(), scan.pixels.data(), scan.pixels.size()); }});
    l_int32 bx = 0, by = 0, bw = 0, bh = 0;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    std::snprintf(acc, sizeof acc, "truth 272.4..2752.4: ours %d..%d, Leptonica box %d..%d", res.left,
                  res.left + res.width, bx, bx + bw);
    Print({"sheet width (3024 px scan)", t[0], t[1], t[2], acc});
    boxDestroy(&box);
    pixDestroy(&p);
  }

  // Confusion matrix over generated sides (200 dpi A4).
  std::printf("\nblank-side confusion matrix, 200 dpi A4 sides, slice 2.0 %%, threshold 128:\n");
  const int w2 = 1654, h2 = 2339;
  using Draw = std::function<void(synth::Canvas&, std::mt19937&)>;
  struct Kind {
    const char* name;
    bool blank;
    Draw draw;
  };
  const Kind kinds[] = {
      {"paper noise", true, [](synth::Canvas&, std::mt19937&) {}},
      {"dust specks", true, [](synth::Canvas& c, std::mt19937& r) { synth::DrawSpecks(c, r, 60, 2.5, 170); }},
      {"faint bleed-through", true,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 120, 120, 40, 50, 23, 16, false); }},
      {"full text page", false,
       [](synth::Canvas& c, std::mt19937& r) { synth::DrawGlyphText(c, r, 120, 120, 45, 55, 23, 200); }},
      {"single short line", false,
       [](synth::Canvas& c, std::mt19937& r) {
         std::uniform_real_distribution<double> px(200, 1200), py(200, 2000);
         synth::DrawGlyphText(c, r, px(r), py(r), 1, 5, 23, 170);
       }},
      {"signature stroke", false,
       [](synth::Canvas& c, std::mt19937& r) {
         // A stroke of about 250 by 2.5 pixels covers some 625, far below the 2 % limit of roughly
         // 49200 for the region. Only the search for connected marks can keep such a side from
         // being judged blank.
         std::uniform_real_distribution<double> px(200, 1100), py(300, 2000);
         synth::DrawSignature(c, px(r), py(r), 250, 2.5, 140);
       }},
      {"photo", false, [](synth::Canvas& c, std::mt19937& r) { synth::DrawPhoto(c, r, 300, 500, 900, 700); }},
  };
  // The two kinds of error are counted apart: `blankKept` is blank sides judged printed,
  // `printedDropped` is printed sides judged blank, which would lose content.
  long long blankKept = 0, blankTotal = 0, printedDropped = 0, printedTotal = 0;
  double blankMs = 0, copyMs = 0;
  std::vector<std::uint8_t> sideCopy(std::size_t(w2) * h2);
  const int perKind = 36;  // 7 kinds x 36 = 252 sides
  for (const Kind& k : kinds) {
    int wrong = 0;
    for (int i = 0; i < perKind; ++i) {
      synth::Canvas c(w2, h2);
      // The seed depends on `i` alone, so a side can be generated again without the ones before
      // it. The drawing uses this generator first, and the paper values are taken from what
      // follows.
      std::mt19937 r(1000u + unsigned(i) * 31u);
      k.draw(c, r);
      std::uniform_int_distribution<int> paper(200, 245), grad(0, 40);
      std::uniform_real_distribution<double> noise(2, 8);
      const auto grey = c.Render(paper(r), grad(r), noise(r), 77u + unsigned(i));
      ImageRecord reg{const_cast<std::uint8_t*>(grey.data()),
                      w2 / 10,
                      h2 / 10,
                      8 * w2 / 10 / 8 * 8,
                      8 * h2 / 10 / 8 * 8,
                      w2,
                      8,
                      1,
                      0};
      const auto a = std::chrono::steady_clock::now();
      const bool blank = JudgeBlank(reg, 20, 128, 1000).blank;
      const auto b = std::chrono::steady_clock::now();
      // The copy is timed right after the check so that both see a similar load. It covers the
      // whole side, while the check looks at 1320 x 1864 pixels, about 64 % of it.
      std::memcpy(sideCopy.data(), grey.data(), grey.size());
      const auto d = std::chrono::steady_clock::now();
      blankMs += std::chrono::duration<double, std::milli>(b - a).count();
      copyMs += std::chrono::duration<double, std::milli>(d - b).count();
      if (k.blank) {
        ++blankTotal;
        blankKept += !blank;
        wrong += !blank;
      } else {
        ++printedTotal;
        printedDropped += blank;
        wrong += blank;
      }
    }
    std::printf("  %-22s %3d sides, %3d judged wrong\n", k.name, perKind, wrong);
  }
  std::printf("                         judged blank   judged printed\n");
  // Correct verdicts are on the diagonal. With 108 blank sides and 3 of them kept, this row would
  // read 108, 105, 3.
  std::printf("  blank sides    %5lld   %12lld   %14lld\n", blankTotal, blankTotal - blankKept, blankKept);
  std::printf("  printed sides  %5lld   %12lld   %14lld\n", printedTotal, printedDropped,
              printedTotal - printedDropped);
  // These are means over all sides, not medians as in the sections above, so one slow side shifts
  // them.
  std::printf("  blank check per side %.3f ms = %.2f x one memcpy of the side\n",
              blankMs / double(blankTotal + printedTotal), blankMs / copyMs);
  return 0;
}
