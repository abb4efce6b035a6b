#include "simscanner/page.h"

#include <algorithm>
#include <cstring>

#include "simscanner/bytes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vzsim {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Ordered-dither matrix for halftone output.
constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Grey values of `n` interleaved RGB pixels, the sensor's weighting.
void weighGreyScalar(const uint8_t* rgb, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    out[i] = uint8_t((rgb[3 * i] * 77 + rgb[3 * i + 1] * 150 + rgb[3 * i + 2] * 29) >> 8);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same sixteen pixels at a time: byte shuffles gather each colour from
// the 48 interleaved bytes, the weighted sum fits 16 bits (at most 255 * 256).
[[gnu::target("ssse3")]] void weighGreySsse3(const uint8_t* rgb, uint8_t* out, uint32_t n) {
  const __m128i rA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m128i rB = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14, -128, -128, -128, -128, -128);
  const __m128i rC = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 1, 4, 7, 10, 13);
  const __m128i gA = _mm_setr_epi8(1, 4, 7, 10, 13, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m128i gB = _mm_setr_epi8(-128, -128, -128, -128, -128, 0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128);
  const __m128i gC = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14);
  const __m128i bA = _mm_setr_epi8(2, 5, 8, 11, 14, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m128i bB = _mm_setr_epi8(-128, -128, -128, -128, -128, 1, 4, 7, 10, 13, -128, -128, -128, -128, -128, -128);
  const __m128i bC = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0, 3, 6, 9, 12, 15);
  const __m128i wr = _mm_set1_epi16(77), wg = _mm_set1_epi16(150), wb = _mm_set1_epi16(29);
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* p = rgb + 3 * size_t(i);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i r =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, rA), _mm_shuffle_epi8(b, rB)), _mm_shuffle_epi8(c, rC));
    const __m128i g =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, gA), _mm_shuffle_epi8(b, gB)), _mm_shuffle_epi8(c, gC));
    const __m128i bl =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, bA), _mm_shuffle_epi8(b, bB)), _mm_shuffle_epi8(c, bC));
    auto weigh = [&](__m128i rr, __m128i gg, __m128i bb) {
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rr, wr), _mm_mullo_epi16(gg, wg)), _mm_mullo_epi16(bb, wb));
      return _mm_srli_epi16(sum, 8);
    };
    const __m128i lo = weigh(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(bl, zero));
    const __m128i hi = weigh(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(bl, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  weighGreyScalar(rgb + 3 * size_t(i), out + i, n - i);
}

void weighGrey(const uint8_t* rgb, uint8_t* out, uint32_t n) {
  static const bool ssse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  if (ssse3)
    weighGreySsse3(rgb, out, n);
  else
    weighGreyScalar(rgb, out, n);
}
#else
void weighGrey(const uint8_t* rgb, uint8_t* out, uint32_t n) { weighGreyScalar(rgb, out, n); }
#endif

// Interleaved RGB into three planes.
void splitPlanes(const uint8_t* rgb, uint8_t* r, uint8_t* g, uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    r[i] = rgb[3 * i];
    g[i] = rgb[3 * i + 1];
    b[i] = rgb[3 * i + 2];
  }
}

}  // namespace

uint32_t lineBytesOf(uint32_t pixels, uint32_t bits, bool padded) {
  const uint32_t bytes = (pixels * bits + 7) / 8;
  return padded ? (bytes + 3) / 4 * 4 : bytes;
}

WindowParams WindowParams::decode(const uint8_t* b, uint16_t divisor) {
  std::span<const uint8_t> s(b, 52);
  WindowParams w;
  const int64_t d = divisor ? divisor : 1200;
  auto units = [&](uint32_t v) { return int64_t(int32_t(v)) * 1200 / d; };
  w.id = s[8];
  w.xres = uint16_t(be16(s, 10));
  w.yres = uint16_t(be16(s, 12));
  w.x0 = int32_t(units(be32(s, 14)));
  w.y0 = int32_t(units(be32(s, 18)));
  w.width = uint32_t(std::max<int64_t>(0, units(be32(s, 22))));
  w.length = uint32_t(std::max<int64_t>(0, units(be32(s, 26))));
  w.brightness = s[30];
  w.threshold = s[31];
  w.contrast = s[32];
  w.composition = s[33];
  w.bits = s[34];
  if (w.composition == 5 && w.bits == 24) w.bits = 8;
  w.grc = (s[50] & 0x08) != 0;
  return w;
}

// One side of the page: the source, the window, and what turns one into the other.
struct PageRenderer::Side {
  std::shared_ptr<const Raster> raster;
  WindowParams w;
  uint32_t pixels = 0, lines = 0;
  int channels = 1;                               // of the source
  std::vector<int32_t> xoff;                      // source byte offset in its row per output pixel, -1 beside the sheet
  uint32_t runStart = 0, runEnd = 0;              // output pixels whose columns follow one another
  std::array<std::array<uint8_t, 256>, 4> lut{};  // grey, red, green, blue
  std::array<bool, 4> identity{};                 // a table that changes nothing is skipped on the run
  std::vector<uint8_t> grey;                      // one line of tone-corrected grey values
  bool binary = false;
  // Output pixels on the backing plate; beyond them the transport's frame
  // shows, an even dark grey.
  uint32_t plateFrom = 0, plateTo = UINT32_MAX;

  // One level everywhere: a flat plate across the whole window.
  bool evenBacking() const {
    return raster->backing == SheetSpec::Backing::Flat && plateFrom == 0 && plateTo >= pixels;
  }
  // The backing's level (before the tone curves) at output pixel i of a line.
  uint8_t backingLevelAt(uint32_t i, uint32_t line) const {
    if (i < plateFrom || i >= plateTo) return kBackingLevel;
    return backingAt(raster->backing, raster->backingLevel, i, line);
  }

  const uint8_t* sourceRow(uint32_t line) const {
    const int64_t y1200 = int64_t(w.y0) + int64_t(line) * 1200 / w.yres;
    const int64_t sy = floorDiv(y1200 * raster->dpi, 1200);
    if (line >= lines || sy < 0 || sy >= raster->height) return nullptr;
    return raster->row(int(sy));
  }

  // Tone-corrected grey values of one line into `out` (pixels bytes).
  void greyLine(uint32_t line, uint8_t* out) const {
    const uint8_t* row = sourceRow(line);
    const auto& t = lut[0];
    const uint8_t backing = t[raster->backingLevel];
    const bool noisy = !evenBacking();
    auto backingAt = [&](uint32_t i) { return noisy ? t[backingLevelAt(i, line)] : backing; };
    if (row == nullptr) {
      if (!noisy)
        std::memset(out, backing, pixels);
      else
        for (uint32_t i = 0; i < pixels; ++i) out[i] = backingAt(i);
      return;
    }
    const int32_t* off = xoff.data();
    // Pixels outside the run of consecutive columns go through the offset
    // map one by one; the run reads the source row straight.
    auto mapped = [&](uint32_t from, uint32_t to) {
      // Copies held in registers: the byte stores could alias the captured
      // variables and make every pixel reload them.
      const int32_t* const o = off;
      const uint8_t* const src = row;
      uint8_t* const dst = out;
      const uint8_t* const tab = t.data();
      if (channels == 1) {
        for (uint32_t i = from; i < to; ++i) dst[i] = o[i] < 0 ? backingAt(i) : tab[src[o[i]]];
        return;
      }
      for (uint32_t i = from; i < to; ++i) {
        if (o[i] < 0) {
          dst[i] = backingAt(i);
          continue;
        }
        const uint8_t* p = src + o[i];
        dst[i] = tab[(p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8];
      }
    };
    mapped(0, runStart);
    if (runEnd > runStart) {
      const uint8_t* src = row + off[runStart];
      const uint32_t n = runEnd - runStart;
      uint8_t* to = out + runStart;
      if (channels == 1) {
        if (identity[0])
          std::memcpy(to, src, n);
        else
          for (uint32_t i = 0; i < n; ++i) to[i] = t[src[i]];
      } else {
        weighGrey(src, to, n);
        if (!identity[0])
          for (uint32_t i = 0; i < n; ++i) to[i] = t[to[i]];
      }
    }
    mapped(runEnd, pixels);
  }

  // Tone-corrected colour planes of one line.
  void colourLine(uint32_t line, uint8_t* r, uint8_t* g, uint8_t* b) const {
    const uint8_t* row = sourceRow(line);
    const auto &tr = lut[1], &tg = lut[2], &tb = lut[3];
    const uint8_t level = raster->backingLevel;
    const bool noisy = !evenBacking();
    if (row == nullptr) {
      if (!noisy) {
        std::memset(r, tr[level], pixels);
        std::memset(g, tg[level], pixels);
        std::memset(b, tb[level], pixels);
      } else {
        for (uint32_t i = 0; i < pixels; ++i) {
          const uint8_t v = backingLevelAt(i, line);
          r[i] = tr[v], g[i] = tg[v], b[i] = tb[v];
        }
      }
      return;
    }
    const int32_t* off = xoff.data();
    // Offsets of the green and blue samples from the red one.
    const int32_t dg = channels == 3 ? 1 : 0, db = channels == 3 ? 2 : 0;
    const bool plainTone = identity[1] && identity[2] && identity[3];
    auto mapped = [&](uint32_t from, uint32_t to, auto tone) {
      // Copies held in registers: the byte stores could alias the captured
      // variables and make every pixel reload them.
      const int32_t* const o = off;
      const uint8_t* const src = row;
      uint8_t *const rr = r, *const gg = g, *const bb = b;
      const int32_t dgg = dg, dbb = db;
      const uint8_t *const ttr = tr.data(), *const ttg = tg.data(), *const ttb = tb.data();
      const uint8_t backR = ttr[level], backG = ttg[level], backB = ttb[level];
      for (uint32_t i = from; i < to; ++i) {
        if (o[i] < 0) {
          if (noisy) {
            const uint8_t v = backingLevelAt(i, line);
            rr[i] = ttr[v], gg[i] = ttg[v], bb[i] = ttb[v];
            continue;
          }
          rr[i] = backR;
          gg[i] = backG;
          bb[i] = backB;
          continue;
        }
        const uint8_t* p = src + o[i];
        rr[i] = tone(ttr, p[0]);
        gg[i] = tone(ttg, p[dgg]);
        bb[i] = tone(ttb, p[dbb]);
      }
    };
    auto tabled = [](const uint8_t* table, uint8_t v) { return table[v]; };
    auto unchanged = [](const uint8_t*, uint8_t v) { return v; };
    auto mappedRange = [&](uint32_t from, uint32_t to) {
      if (plainTone)
        mapped(from, to, unchanged);
      else
        mapped(from, to, tabled);
    };
    mappedRange(0, runStart);
    if (runEnd > runStart) {
      const uint8_t* src = row + off[runStart];
      const uint32_t n = runEnd - runStart;
      uint8_t *rr = r + runStart, *gg = g + runStart, *bb = b + runStart;
      if (channels == 3 && plainTone) {
        splitPlanes(src, rr, gg, bb, n);
      } else if (channels == 3) {
        for (uint32_t i = 0; i < n; ++i, src += 3) {
          rr[i] = tr[src[0]];
          gg[i] = tg[src[1]];
          bb[i] = tb[src[2]];
        }
      } else if (plainTone) {
        for (uint8_t* plane : {rr, gg, bb}) std::memcpy(plane, src, n);
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          rr[i] = tr[src[i]];
          gg[i] = tg[src[i]];
          bb[i] = tb[src[i]];
        }
      }
    }
    mappedRange(runEnd, pixels);
  }

  // One line of this side in the window's composition (not colour) into
  // `out` of `bytes` bytes, padding zeroed.
  void monoLine(uint32_t line, uint8_t* out, uint32_t bytes) {
    if (w.bits == 8) {
      greyLine(line, out);
      if (bytes > pixels) std::memset(out + pixels, 0, bytes - pixels);
      return;
    }
    grey.resize(pixels);
    greyLine(line, grey.data());
    std::memset(out, 0, bytes);
    if (w.bits == 4) {
      for (uint32_t i = 0; i < pixels; ++i) out[i / 2] |= uint8_t((grey[i] >> 4) << ((i & 1) ? 0 : 4));
      return;
    }
    // One bit per pixel, most significant first, 1 = black.
    if (w.composition == 1) {
      const int level = std::clamp<int>(w.brightness ? w.brightness : 4, 1, 7);
      const int shift = (level - 4) * 24;
      const uint8_t* m = kBayer[line & 7];
      for (uint32_t i = 0; i < pixels; ++i)
        if (int(grey[i]) < int(m[i & 7]) * 4 + 2 - shift) out[i >> 3] |= uint8_t(0x80 >> (i & 7));
    } else {
      const int level = 256 - (w.threshold ? w.threshold : 128);
      for (uint32_t i = 0; i < pixels; ++i)
        if (grey[i] < level) out[i >> 3] |= uint8_t(0x80 >> (i & 7));
    }
  }
};

namespace {

std::unique_ptr<PageRenderer::Side> makeSide(const Scenario& sc, const ScannerState& st, int sheet, bool front,
                                             const WindowParams& w, bool autoSize, RenderPath path) {
  auto s = std::make_unique<PageRenderer::Side>();
  const SheetSpec& spec = sc.sheets[size_t(sheet)];
  s->raster = sideOf(spec, front);
  s->w = w;
  if (s->w.xres == 0) s->w.xres = 200;
  if (s->w.yres == 0) s->w.yres = 200;
  s->pixels = s->w.pixels();
  s->binary = s->w.bits == 1;

  // The sheet runs centred on the transport; both sides have its footprint.
  const Raster& r = *s->raster;
  const int64_t sheetW = r.width1200();
  const int64_t sheetL = r.length1200();
  const int64_t left = kTransportWidth / 2 - sheetW / 2;
  std::vector<int32_t> column(s->pixels);  // source column per output pixel, -1 beside the sheet
  for (uint32_t i = 0; i < s->pixels; ++i) {
    const int64_t t = int64_t(s->w.x0) + int64_t(i) * 1200 / s->w.xres;
    // The back reading unit looks at the sheet from the other side, so its
    // window runs from the transport's other edge.
    const int64_t c1200 = front ? t - left : left + sheetW - kTransportWidth + t;
    const int64_t sx = floorDiv(c1200 * r.dpi, 1200);
    column[i] = (sx < 0 || sx >= r.width) ? -1 : int32_t(sx);
  }
  // The longest run of consecutive columns takes the fast path.
  uint32_t best = 0, bestStart = 0;
  for (uint32_t i = 0; i < s->pixels;) {
    if (column[i] < 0) {
      ++i;
      continue;
    }
    uint32_t j = i + 1;
    while (j < s->pixels && column[j] == column[j - 1] + 1) ++j;
    if (j - i > best) best = j - i, bestStart = i;
    i = j;
  }
  if (path == RenderPath::Fast) {
    s->runStart = bestStart;
    s->runEnd = bestStart + best;
  }

  // The plate is centred on the transport, so both reading units see it
  // alike: output pixel i lies on it when its transport position does.
  if (spec.plateMicrons > 0) {
    const int64_t plate = int64_t(spec.plateMicrons) * 1200 / 25400;
    const int64_t from = kTransportWidth / 2 - plate / 2, to = from + plate;
    s->plateFrom = s->pixels;
    s->plateTo = 0;
    for (uint32_t i = 0; i < s->pixels; ++i) {
      const int64_t t = int64_t(s->w.x0) + int64_t(i) * 1200 / s->w.xres;
      const int64_t at = front ? t : kTransportWidth - 1 - t;
      if (at >= from && at < to) s->plateFrom = std::min(s->plateFrom, i), s->plateTo = i + 1;
    }
  }

  s->channels = r.channels;
  s->xoff.resize(s->pixels);
  for (uint32_t i = 0; i < s->pixels; ++i) s->xoff[i] = column[i] < 0 ? -1 : column[i] * r.channels;

  // The page ends at the end of the window or of the sheet, whichever comes
  // first; with automatic size the sheet decides alone.
  const int64_t rest = sheetL - s->w.y0;
  const uint32_t sheetLines = rest > 0 ? uint32_t((rest * s->w.yres + 1199) / 1200) : 0;
  const uint32_t windowLines = uint32_t(uint64_t(s->w.length) * s->w.yres / 1200);
  s->lines = autoSize ? sheetLines : std::min(sheetLines, windowLines);

  // Tone curves: brightness and contrast (0 means the scanner's default),
  // then the downloaded gamma table when the window asks for it.
  for (int c = 0; c < 4; ++c) {
    for (int v = 0; v < 256; ++v) {
      int o = v;
      if (!s->binary) {
        // Contrast is a level 1..7 (4 neutral), each step an eighth more
        // or less slope; brightness a byte with 128 neutral.
        const int b = s->w.brightness ? s->w.brightness : 128;
        const int k = std::clamp<int>(s->w.contrast ? s->w.contrast : 4, 1, 7) + 4;
        o = std::clamp((v - 128) * k / 8 + 128 + (b - 128), 0, 255);
      }
      const int table = (front ? 0 : 6) + c;
      if (s->w.grc && st.gammaDefined[table]) o = st.gamma[table][o];
      s->lut[size_t(c)][size_t(v)] = uint8_t(o);
      s->identity[size_t(c)] = path == RenderPath::Fast && (v == 0 || s->identity[size_t(c)]) && o == v;
    }
  }
  return s;
}

}  // namespace

PageRenderer::PageRenderer(const Scenario& sc, const ScannerState& st, int sheet, RenderPath path) {
  const WindowParams wf = WindowParams::decode(st.windows[0], st.unitDivisor);
  bool wantBack = false;
  for (int i = 0; i < st.scanWindowCount; ++i) wantBack |= st.scanWindows[i] == 1;
  const bool bothSides = st.scanPage32[6] == 2;
  const bool autoSize = (st.scanPage32[10] & 0x20) != 0;
  layout_.duplex = wantBack && bothSides;
  layout_.colour = wf.colour();
  const bool padded = !sc.revisionDE();

  front_ = makeSide(sc, st, sheet, true, wf, autoSize, path);
  layout_.frontLines = front_->lines;
  const uint32_t bits = layout_.colour ? 8 : wf.bits;
  layout_.planeBytes = lineBytesOf(front_->pixels, bits, padded);
  layout_.sideBytes = layout_.planeBytes * (layout_.colour ? 3 : 1);

  if (!layout_.duplex) {
    layout_.lineBytes = layout_.sideBytes;
    layout_.streamLines = layout_.frontLines;
    return;
  }
  // The back window has the front's geometry and image settings (the
  // scanner reads both sides with one set-up); only its tables differ.
  WindowParams wb = WindowParams::decode(st.windows[1], st.unitDivisor);
  WindowParams same = wf;
  same.id = 1;
  same.grc = wb.grc;
  back_ = makeSide(sc, st, sheet, false, same, autoSize, path);
  layout_.backLines = back_->lines;
  layout_.backOffset = sc.offsetMicrons > 0 ? uint32_t(int64_t(wf.yres) * sc.offsetMicrons / 25400) : 0;
  layout_.streamLines = std::max(layout_.frontLines, layout_.backLines + layout_.backOffset);
  if (!layout_.colour) {
    layout_.lineBytes = 2 * layout_.sideBytes;
  } else if (sc.isModelCII()) {
    layout_.colourLayout = sc.revisionDE() ? ColourLayout::RevisionDE : ColourLayout::Interleaved;
    layout_.lineBytes = 6 * layout_.planeBytes;
  } else {
    layout_.colourLayout = ColourLayout::ThreeOne;
    layout_.lineBytes = 4 * layout_.planeBytes;
  }
}

PageRenderer::~PageRenderer() = default;

// The image-size reply gives the sheet's outline: the margin of backing
// read around it is no part of the sheet.
int32_t PageRenderer::sheetLeftInWindow() const {
  const Raster& r = *front_->raster;
  const int64_t left = kTransportWidth / 2 - int64_t(r.width1200()) / 2 + r.margin1200();
  return int32_t(std::max<int64_t>(0, left - front_->w.x0));
}
uint32_t PageRenderer::sheetWidth() const {
  const Raster& r = *front_->raster;
  const int64_t left = kTransportWidth / 2 - int64_t(r.width1200()) / 2 + r.margin1200();
  const int64_t right = left + r.outlineWidth1200();
  const int64_t x0 = std::max<int64_t>(left, front_->w.x0);
  const int64_t x1 = std::min<int64_t>(right, int64_t(front_->w.x0) + front_->w.width);
  return uint32_t(std::max<int64_t>(0, x1 - x0));
}
uint32_t PageRenderer::sheetLength() const { return front_->raster->outlineLength1200(); }

void PageRenderer::renderLine(uint32_t line, uint8_t* out) {
  const PageLayout& L = layout_;
  const uint32_t p = L.planeBytes;
  if (!L.colour) {
    front_->monoLine(line, out, p);
    if (L.duplex) {
      const bool backHere = line >= L.backOffset;
      back_->monoLine(backHere ? line - L.backOffset : UINT32_MAX, out + p, p);
    }
    return;
  }
  const uint32_t n = front_->pixels;
  auto pad = [&](uint8_t* plane) {
    if (p > n) std::memset(plane + n, 0, p - n);
  };
  if (!L.duplex) {
    front_->colourLine(line, out, out + p, out + 2 * p);
    pad(out), pad(out + p), pad(out + 2 * p);
    return;
  }
  const uint32_t backLine = line >= L.backOffset ? line - L.backOffset : UINT32_MAX;
  switch (L.colourLayout) {
    case ColourLayout::Interleaved:
      front_->colourLine(line, out, out + 2 * p, out + 4 * p);
      back_->colourLine(backLine, out + p, out + 3 * p, out + 5 * p);
      for (int i = 0; i < 6; ++i) pad(out + i * p);
      break;
    case ColourLayout::RevisionDE:
      front_->colourLine(line, out, out + 2 * p, out + 4 * p);
      back_->greyLine(backLine, out + 3 * p);
      std::memcpy(out + p, out + 3 * p, n);
      std::memcpy(out + 5 * p, out + 3 * p, n);
      for (int i = 0; i < 6; ++i) pad(out + i * p);
      break;
    default:  // three front planes, one back plane
      front_->colourLine(line, out, out + p, out + 2 * p);
      back_->greyLine(backLine, out + 3 * p);
      for (int i = 0; i < 4; ++i) pad(out + i * p);
      break;
  }
}

void PageRenderer::read(uint64_t offset, std::span<uint8_t> out) {
  const uint32_t lb = layout_.lineBytes;
  if (lb == 0) return;
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    const uint32_t line = uint32_t(at / lb);
    const uint32_t within = uint32_t(at % lb);
    const size_t n = std::min<size_t>(lb - within, out.size() - done);
    if (within == 0 && n == lb) {
      renderLine(line, out.data() + done);
    } else {
      scratch_.resize(lb);
      renderLine(line, scratch_.data());
      std::memcpy(out.data() + done, scratch_.data() + within, n);
    }
    done += n;
  }
}

}  // namespace vzsim
