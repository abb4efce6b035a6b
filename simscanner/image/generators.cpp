// Document-like page generators: text lines, rules, photographs as ramps,
// blank paper with noise, patch-code and separator sheets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "simscanner/image/raster.h"

namespace vzsim {
namespace {

constexpr uint8_t kPaper = 236;
constexpr uint8_t kInk = 24;

constexpr uint32_t kGrainA = 1664525U, kGrainC = 1013904223U;
constexpr size_t kGrainLanes = 16;

// The step of one lane: kGrainLanes steps of the sequence at once.
constexpr std::pair<uint32_t, uint32_t> grainStride() {
  uint32_t a = 1, c = 0;
  for (size_t j = 0; j < kGrainLanes; ++j) a *= kGrainA, c = c * kGrainA + kGrainC;
  return {a, c};
}

// The grain loop, written so that the compiler turns the lanes into vector
// lanes; compiled once for the baseline instruction set and once with the
// 32-bit vector multiply where the processor has it, since that multiply is
// most of the work and the grain covers every byte of every generated side.
[[gnu::always_inline]] inline void grainLoop(uint8_t* p, size_t n, const uint32_t* start) {
  constexpr uint32_t strideA = grainStride().first, strideC = grainStride().second;
  // A local copy: the byte stores could alias the caller's array.
  uint32_t lane[kGrainLanes];
  for (size_t j = 0; j < kGrainLanes; ++j) lane[j] = start[j];
  size_t i = 0;
  for (; i + kGrainLanes <= n; i += kGrainLanes) {
    for (size_t j = 0; j < kGrainLanes; ++j) {
      p[i + j] = uint8_t(kPaper - 3 + ((lane[j] >> 24) & 7));
      lane[j] = lane[j] * strideA + strideC;
    }
  }
  for (size_t j = 0; i < n; ++i, ++j) p[i] = uint8_t(kPaper - 3 + ((lane[j] >> 24) & 7));
}

#if defined(__GNUC__) && defined(__x86_64__)
[[gnu::target("sse4.1")]] void grainLoopSse41(uint8_t* p, size_t n, const uint32_t* lane) { grainLoop(p, n, lane); }
void grainLoopBaseline(uint8_t* p, size_t n, const uint32_t* lane) { grainLoop(p, n, lane); }

void fillGrain(uint8_t* p, size_t n, const uint32_t* lane) {
  static const bool sse41 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
  }();
  if (sse41)
    grainLoopSse41(p, n, lane);
  else
    grainLoopBaseline(p, n, lane);
}
#else
void fillGrain(uint8_t* p, size_t n, const uint32_t* lane) { grainLoop(p, n, lane); }
#endif

uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

class Painter {
 public:
  Painter(Raster& r, uint32_t seed) : r_(r), seed_(seed) {}

  void paper() {
    // Paper grain: a few grey levels of noise from one linear congruential
    // sequence running through the whole raster. The sequence is split into
    // kGrainLanes interleaved ones (each kGrainLanes steps at a time) so that
    // the steps do not wait on one another; the bytes are the same as
    // stepping once.
    uint32_t lane[kGrainLanes];
    uint32_t state = mix(seed_ ^ 0x9e3779b9U);
    for (size_t j = 0; j < kGrainLanes; ++j) lane[j] = state = state * kGrainA + kGrainC;
    fillGrain(r_.pixels.data(), r_.pixels.size(), lane);
  }

  void rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, r_.width);
    y1 = std::min(y1, r_.height);
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = r_.row(y) + size_t(x0) * r_.channels;
      for (int x = x0; x < x1; ++x) {
        if (r_.channels == 1) {
          *p++ = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
        } else {
          *p++ = r;
          *p++ = g;
          *p++ = b;
        }
      }
    }
  }
  void ink(int x0, int y0, int x1, int y1) { rect(x0, y0, x1, y1, kInk, kInk, kInk); }

  // Lines of "words" made of glyph-sized marks, like a printed page.
  void textBlock(int x0, int y0, int x1, int y1, int lineStep, int glyphHeight) {
    uint32_t s = mix(seed_ * 31 + uint32_t(y0));
    for (int y = y0; y + glyphHeight <= y1; y += lineStep) {
      int x = x0;
      s = mix(s);
      const int lineEnd = x1 - int(s % uint32_t(std::max(1, (x1 - x0) / 5)));
      while (x < lineEnd) {
        s = mix(s);
        const int letters = 2 + int(s % 8);
        for (int l = 0; l < letters && x < lineEnd; ++l) {
          s = mix(s);
          const int w = glyphHeight / 2 + int(s % uint32_t(glyphHeight / 2 + 1));
          const int top = (s & 0x100) ? y - glyphHeight / 3 : y;  // ascenders
          const int stroke = std::max(2, glyphHeight / 7);
          ink(x, top, x + stroke, y + glyphHeight);                  // stem
          ink(x, y + glyphHeight - stroke, x + w, y + glyphHeight);  // foot
          if (s & 0x200) ink(x, y + glyphHeight / 2, x + w, y + glyphHeight / 2 + stroke);
          x += w + glyphHeight / 4;
        }
        x += glyphHeight;  // word gap
      }
    }
  }

  void textPage(int inch) {
    const int margin = inch;
    ink(margin, margin, r_.width - margin, margin + inch / 5);                 // heading bar
    ink(margin, margin + inch / 2, r_.width - margin, margin + inch / 2 + 3);  // rule
    textBlock(margin, margin + inch * 3 / 4, r_.width - margin, r_.height - margin, inch / 5, inch / 12);
    ink(margin, r_.height - margin + inch / 4, r_.width - margin, r_.height - margin + inch / 4 + 3);
  }

  // Patch code: four black bars and three gaps, narrow = 0.08 in, wide = 0.2 in,
  // running along the feed direction in the leading part of the sheet.
  void patch(int type, int inch) {
    static const bool wideBars[6][4] = {{false, false, true, true}, {true, false, false, true},
                                        {true, false, true, false}, {false, true, true, false},
                                        {false, true, false, true}, {true, true, false, false}};
    const int narrow = inch * 8 / 100, wide = inch * 20 / 100;
    int x = inch;
    for (int bar = 0; bar < 4; ++bar) {
      const int w = wideBars[type - 1][bar] ? wide : narrow;
      ink(x, inch / 2, x + w, inch * 3);
      x += w + narrow;
    }
  }

 private:
  Raster& r_;
  uint32_t seed_;
};

// The size of a generated side, without its pixels.
Raster generatedShape(const std::string& kind, uint32_t widthMicrons, uint32_t lengthMicrons) {
  Raster r;
  r.dpi = kSourceDpi;
  r.width = std::max(1, int(int64_t(widthMicrons) * kSourceDpi / 25400));
  r.height = std::max(1, int(int64_t(lengthMicrons) * kSourceDpi / 25400));
  r.channels = (kind == "photo") ? 3 : 1;
  return r;
}

}  // namespace

size_t generatedSideBytes(const std::string& kind, uint32_t widthMicrons, uint32_t lengthMicrons) {
  const Raster r = generatedShape(kind, widthMicrons, lengthMicrons);
  return size_t(r.width) * size_t(r.height) * size_t(r.channels);
}

Raster generateSide(const std::string& kind, uint32_t widthMicrons, uint32_t lengthMicrons, uint32_t seed,
                    std::vector<uint8_t> storage) {
  Raster r = generatedShape(kind, widthMicrons, lengthMicrons);
  // Every kind starts by covering the whole raster (plain white or paper
  // grain), so reused memory needs no clearing first.
  r.pixels = std::move(storage);
  r.pixels.resize(size_t(r.width) * r.height * r.channels);
  Painter p(r, seed);
  const int inch = kSourceDpi;
  if (kind == "white") {
    std::memset(r.pixels.data(), kPaper, r.pixels.size());
    return r;
  }
  p.paper();
  if (kind == "blank") return r;
  if (kind == "specks") {
    // Blank paper with a few dust specks, each a couple of pixels across.
    uint32_t state = mix(seed ^ 0x5eed5eedU);
    for (int i = 0; i < 6; ++i) {
      state = mix(state + uint32_t(i));
      const int x = int(state % uint32_t(std::max(1, r.width - 4)));
      const int y = int((state >> 8) % uint32_t(std::max(1, r.height - 4)));
      p.ink(x, y, x + 2, y + 2);
    }
    return r;
  }
  if (kind == "line") {
    // One short line of text in the middle of an otherwise empty page.
    p.textBlock(r.width / 3, r.height / 2, r.width / 3 + inch * 3 / 2, r.height / 2 + inch / 5, inch / 6, inch / 12);
    return r;
  }
  if (kind == "text") {
    p.textPage(inch);
  } else if (kind == "grid") {
    for (int x = inch / 2; x < r.width; x += inch / 2) p.ink(x, 0, x + 2, r.height);
    for (int y = inch / 2; y < r.height; y += inch / 2) p.ink(0, y, r.width, y + 2);
  } else if (kind == "border") {
    // A photocopy with dark shadows along its edges.
    const int b = inch * 15 / 100;
    p.ink(0, 0, r.width, b);
    p.ink(0, r.height - b, r.width, r.height);
    p.ink(0, 0, b, r.height);
    p.ink(r.width - b, 0, r.width, r.height);
    p.textPage(inch);
  } else if (kind == "photo") {
    // A photograph as colour ramps: red grows to the right, green downwards,
    // blue falls to the right; a grey ramp strip under it.
    const int x0 = inch, y0 = inch, x1 = r.width - inch, y1 = std::min(r.height - inch, y0 + 4 * inch);
    // The ramp across, worked out once for all rows.
    std::vector<uint8_t> across(size_t(std::max(x1, 0)));
    for (int x = std::max(x0, 0); x < x1; ++x) across[size_t(x)] = uint8_t(255 * (x - x0) / std::max(1, x1 - x0));
    for (int y = y0; y < y1; ++y) {
      uint8_t* px = r.row(y);
      const uint8_t down = uint8_t(255 * (y - y0) / std::max(1, y1 - y0));
      for (int x = std::max(x0, 0); x < x1; ++x) {
        px[3 * x] = across[size_t(x)];
        px[3 * x + 1] = down;
        px[3 * x + 2] = uint8_t(255 - across[size_t(x)]);
      }
    }
    for (int y = y1 + inch / 4; y < std::min(r.height, y1 + inch / 2); ++y) {
      uint8_t* px = r.row(y);
      for (int x = std::max(x0, 0); x < x1; ++x) px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = across[size_t(x)];
    }
    p.textBlock(inch, y1 + inch, r.width - inch, r.height - inch, inch / 5, inch / 12);
  } else if (kind.rfind("patch", 0) == 0 && kind.size() == 6) {
    p.patch(kind[5] - '0', inch);
  } else if (kind == "separator") {
    p.patch(5, inch);
    p.ink(inch, inch * 4, r.width - inch, inch * 4 + inch / 2);
  }
  return r;
}

// A backing's sensor noise: a fixed pattern around a level, the same in
// every run, that repeats only every 65536 pixels of a line.
class BackingNoise {
 public:
  BackingNoise(double level, double deviation, unsigned seed) : pattern_(size_t(1) << 16) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(level, deviation);
    for (uint8_t& v : pattern_) v = uint8_t(std::clamp(std::lround(noise(rng)), 0L, 255L));
  }
  uint8_t At(uint32_t x, uint32_t y) const { return pattern_[(x + y * 40503u) & 0xFFFFu]; }

 private:
  std::vector<uint8_t> pattern_;
};

uint8_t noisyBackingAt(uint32_t x, uint32_t y) {
  static const BackingNoise noise(kNoisyBackingLevel, kNoisyBackingDeviation, 28);
  return noise.At(x, y);
}

uint8_t whiteBackingAt(uint32_t x, uint32_t y) {
  static const BackingNoise noise(kWhiteBackingLevel, kWhiteBackingDeviation, 244);
  return noise.At(x, y);
}

uint8_t backingLevelOf(const SheetSpec& sheet) {
  if (sheet.backingLevel >= 0) return uint8_t(std::min(sheet.backingLevel, 255));
  switch (sheet.backingShown()) {
    case SheetSpec::Backing::Noisy: return kNoisyBackingLevel;
    case SheetSpec::Backing::White: return kWhiteBackingLevel;
    default: return kBackingLevel;
  }
}

Raster skewSide(Raster in, double degrees, SheetSpec::Backing backing, uint8_t level, int margin) {
  in.backing = backing;
  in.backingLevel = level;
  margin = std::max(margin, 0);
  // The shadow ring's width, at least a pixel.
  const int ring = backing == SheetSpec::Backing::White
                       ? std::max(1, int(std::lround(double(kEdgeShadowMicrons) * in.dpi / 25400.0)))
                       : 0;
  if (std::fabs(degrees) < 0.01 && ring == 0 && margin == 0) return in;
  const double a = std::fabs(degrees) < 0.01 ? 0.0 : degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const int w = in.width + 2 * ring, h = in.height + 2 * ring;  // the sheet with its shadow
  Raster out;
  out.dpi = in.dpi;
  out.channels = in.channels;
  out.width = (a == 0.0 ? w : int(std::ceil(std::fabs(w * c) + std::fabs(h * s)))) + 2 * margin;
  out.height = (a == 0.0 ? h : int(std::ceil(std::fabs(w * s) + std::fabs(h * c)))) + 2 * margin;
  out.backing = backing;
  out.backingLevel = level;
  out.margin = margin;
  out.pixels.assign(size_t(out.width) * out.height * out.channels, level);
  if (backing != SheetSpec::Backing::Flat)
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        std::memset(out.row(y) + size_t(x) * out.channels, backingAt(backing, level, uint32_t(x), uint32_t(y)),
                    size_t(out.channels));
  const double cx = in.width / 2.0, cy = in.height / 2.0;
  const double ox = out.width / 2.0, oy = out.height / 2.0;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* dst = out.row(y);
    const double dy = y - oy;
    for (int x = 0; x < out.width; ++x) {
      const double dx = x - ox;
      const int sx = int(std::floor(c * dx + s * dy + cx));
      const int sy = int(std::floor(-s * dx + c * dy + cy));
      if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) {
        if (sx >= -ring && sy >= -ring && sx < in.width + ring && sy < in.height + ring)
          std::memset(dst + size_t(x) * out.channels, kEdgeShadowLevel, size_t(out.channels));
        continue;
      }
      std::memcpy(dst + size_t(x) * out.channels, in.row(sy) + size_t(sx) * in.channels, size_t(in.channels));
    }
  }
  return out;
}

}  // namespace vzsim
