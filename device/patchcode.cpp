/*
 * Looks for a patch code, a group of four bars of two widths, in a region of a scanned image and
 * returns the matching bar type value. IsPatchCode hands the image to ReadPatch, whose
 * PatchScanner runs parallel lines over the region, cuts each into alternating gaps and bars, and
 * compares their width classes with the pattern table. VotePatch then settles on one type from the
 * matches of all lines. Internally a type is a one-based number, with 0 for none; it becomes a bar
 * type value only at the end.
 */
#include "device/patchcode.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vzdev {
namespace {

// Products with the resolution must not round up across an integer (200 *
// 0.18 is 35.99..., not 36): a 64-bit mantissa holds them exactly.
static_assert(std::numeric_limits<long double>::digits >= 64, "patch limits need an extended-precision product");

constexpr double kThin = 0.05;
constexpr double kNarrow = 0.11547344110854504;  // 0.1 inch / 0.866
constexpr double kBetween = 0.18;
constexpr double kWide = 0.2540415704387991;  // 0.22 inch / 0.866
constexpr double kQuiet = 0.08;
constexpr double kLineSpacing = 0.2;
constexpr double kGapTolerance = 0.02;
constexpr double kSampleLength = 0.03;

constexpr int kBar = 1;
constexpr int kGap = 2;

struct TypeInfo {
  int value;
  const char* text;
};
// The row order must stay that of kPatterns: a match with row t is reported as type t + 1, which
// is looked up here and tested against bit t of the type mask.
constexpr std::array<TypeInfo, kPatchTypeCount> kTypes{{
    {24, "TAG_BAR_TYPE_PATCH_I (PAGE B)"},
    {9, "TAG_BAR_TYPE_PATCH_II (FILE B)"},
    {10, "TAG_BAR_TYPE_PATCH_III (BATCH B)"},
    {25, "TAG_BAR_TYPE_PATCH_IV (PAGE A)"},
    {11, "TAG_BAR_TYPE_PATCH_TRANSFER (FILE A)"},
    {26, "TAG_BAR_TYPE_PATCH_VI (BATCH A)"},
}};

// Classes of the seven inner elements (bar, gap, ..., bar) of each type.
constexpr int kPatterns[kPatchTypeCount][7] = {
    {2, 2, 2, 2, 4, 2, 4}, {4, 2, 2, 2, 2, 2, 4}, {4, 2, 2, 2, 4, 2, 2},
    {2, 2, 4, 2, 4, 2, 2}, {2, 2, 4, 2, 2, 2, 4}, {4, 2, 4, 2, 2, 2, 2},
};

// x and y mark where the run was ended, usually a few pixels past its edge, because ScanLine must
// first see more mismatches than the tolerance.
struct SeqElement {
  int cls, kind, x, y;
};

// Pixel access with the region's bounds checked once up front.
class PatchImage {
 public:
  explicit PatchImage(const ImageRecord& r) : r_(r) {}

  // Only the columns are checked against the row size, so the caller must supply y_pos + height
  // lines of pixels behind the image pointer.
  bool Valid() const {
    if (!r_.image || r_.width <= 0 || r_.height <= 0 || r_.x_pos < 0 || r_.y_pos < 0) return false;
    if (r_.bpp != 1 && r_.bpp != 8) return false;
    if (r_.spp < 1 || r_.sync <= 0) return false;
    const uint64_t right = uint64_t(r_.x_pos) + uint64_t(r_.width);
    const uint64_t pixelsPerRow = Planar() ? right : right * uint64_t(r_.spp);
    return (pixelsPerRow * uint64_t(r_.bpp) + 7) / 8 <= uint64_t(r_.sync);
  }
  bool Dark(int x, int y, int threshold) const {
    const uint8_t* row = r_.image + uint64_t(y) * RowStride();
    // In one-bit images a set bit is dark, the leftmost pixel is the high bit, and the threshold
    // plays no part.
    if (r_.bpp == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    const uint64_t at = Planar() ? uint64_t(x) : uint64_t(x) * uint64_t(r_.spp);
    return row[at] < threshold;
  }

 private:
  // A planar colour line is `spp` rows; its first is read.
  bool Planar() const { return r_.spp == 1 || r_.layout == 1; }
  uint64_t RowStride() const { return Planar() ? r_.GetLineSize() : uint64_t(r_.sync); }
  const ImageRecord& r_;
};

// Holds references to the image record, which must outlive the scanner. Run moves the matches out,
// so a scanner serves for one run.
class PatchScanner {
 public:
  PatchScanner(const ImageRecord& r, int xRes, int yRes, int slice, int o, uint32_t mask)
      : img_(r), r_(r), threshold_(slice), o_(o), mask_(mask) {
    alongY_ = (o == 0 || o == 2);
    lineRes_ = alongY_ ? yRes : xRes;    // runs are measured along the line
    acrossRes_ = alongY_ ? xRes : yRes;  // spacing and samples go across it
    spacing_ = PatchScaled(acrossRes_, kLineSpacing);
    tolerance_ = PatchScaled(lineRes_, kGapTolerance);
    sampleLength_ = PatchScaled(acrossRes_, kSampleLength);
    x0_ = r.x_pos;
    y0_ = r.y_pos;
    x1_ = r.x_pos + r.width - 1;
    y1_ = r.y_pos + r.height - 1;
  }

  std::vector<PatchMatch> Run() {
    // At 4 dpi or less the spacing truncates to 0, and the loop below would never use up the
    // remaining width.
    if (!img_.Valid() || spacing_ <= 0) return {};
    // Indexed by orientation: lines run down, left, up or right. The direction matters because the
    // first pattern read backwards is the sixth, and the third is the fifth. At 200 dpi the lines
    // lie 40 pixels apart, so a region 750 pixels across gets 19 of them.
    const int dirX[4] = {0, -1, 0, 1}, dirY[4] = {1, 0, -1, 0};
    const int nextX[4] = {spacing_, 0, -spacing_, 0}, nextY[4] = {0, spacing_, 0, -spacing_};
    const int startX[4] = {x0_, x1_, x1_, x0_}, startY[4] = {y0_, y0_, y1_, y1_};
    const int lineLength = alongY_ ? r_.height : r_.width;
    int remaining = alongY_ ? r_.width : r_.height;
    int lx = startX[o_], ly = startY[o_];
    while (remaining > 0 && matches_.size() < kPatchMaxMatches) {
      ScanLine(lx, ly, dirX[o_], dirY[o_], lineLength);
      lx += nextX[o_];
      ly += nextY[o_];
      remaining -= spacing_;
    }
    return std::move(matches_);
  }

 private:
  // A bar when at least half of the pixels looked at across the line are dark.
  int Sample(int x, int y) const {
    // The samples extend in the same direction in which the lines advance. At 200 dpi five pixels
    // are looked at, so three dark ones make a bar; at the image region's far edge fewer are
    // counted.
    const int sx[4] = {1, 0, -1, 0}, sy[4] = {0, 1, 0, -1};
    int looked = 0, dark = 0;
    for (int i = 0; i < sampleLength_; ++i) {
      if (x < 0 || y < 0 || x > x1_ || y > y1_) break;
      ++looked;
      dark += img_.Dark(x, y, threshold_);
      x += sx[o_];
      y += sy[o_];
    }
    return (looked > 0 && dark * 2 >= looked) ? kBar : kGap;
  }

  void ScanLine(int x, int y, int dx, int dy, int length) {
    seq_.clear();
    // A line has to open with a gap; bar pixels before the first gap pixel find run at 0 and are
    // passed over.
    expected_ = kGap;
    int run = 0, mismatch = 0;
    for (int i = 0; i < length; ++i, x += dx, y += dy) {
      if (Sample(x, y) == expected_) {
        ++run;
        mismatch = 0;
      } else if (++mismatch > tolerance_ && run > 0) {
        AddElement(run, x, y);
        // The mismatching pixels already belong to the next element, so they start its run.
        // Shorter disturbances are dropped and not added to the run: at 200 dpi, up to 4 pixels.
        run = mismatch;
      }
      if (matches_.size() >= kPatchMaxMatches) return;
    }
    // The closing gap often reaches the end of the line with no bar after it, so it has to be
    // handed over here.
    if (run > 0) AddElement(run, x - dx, y - dy);
  }

  // Keeps seq_ alternating, with gaps at even and bars at odd positions. Classes 2 and 4 fit
  // anywhere; another width is accepted only as the first or ninth element, and only if it is long
  // enough for a quiet zone.
  void AddElement(int w, int x, int y) {
    const int cls = PatchWidthClass(w, lineRes_);
    const bool quiet = PatchQuietZone(w, lineRes_);
    const size_t n = seq_.size();
    if (cls == 2 || cls == 4 || (quiet && (n == 0 || n == 8))) {
      if (n == 0 && expected_ != kGap) return;
      seq_.push_back({cls, expected_, x, y});
      expected_ = expected_ == kBar ? kGap : kBar;
      if (seq_.size() == 9) Complete();
      return;
    }
    seq_.clear();
    // An overlong gap breaks the current sequence but can itself be the quiet zone before a new
    // one.
    if (expected_ == kGap && cls == 5) {
      seq_.push_back({cls, kGap, x, y});
      expected_ = kBar;
    } else {
      expected_ = kGap;
    }
  }

  // Compares the seven elements between the two outer gaps. In each pattern the gaps are narrow
  // and two of the four bars are wide.
  void Complete() {
    int type = 0;
    if (seq_[0].cls > 1 && seq_[8].cls > 1) {
      for (int t = 0; t < kPatchTypeCount && type == 0; ++t) {
        bool same = true;
        for (int i = 0; i < 7; ++i) same = same && seq_[i + 1].cls == kPatterns[t][i];
        if (same) type = t + 1;
      }
    }
    if (type != 0 && (mask_ & (1u << (type - 1)))) {
      matches_.push_back({seq_[0].x, seq_[0].y, type});
      const SeqElement last = seq_[8];
      seq_.assign(1, last);  // the closing gap opens the next sequence
    } else {
      // Dropping one gap and one bar leaves seven elements that again begin with a gap, so the
      // search goes on from the next gap. A type excluded by the mask also ends up here.
      seq_.erase(seq_.begin(), seq_.begin() + 2);
    }
  }

  PatchImage img_;
  const ImageRecord& r_;
  int threshold_, o_;
  uint32_t mask_;
  bool alongY_;
  int lineRes_, acrossRes_, spacing_, tolerance_, sampleLength_;
  int x0_, y0_, x1_, y1_;
  std::vector<SeqElement> seq_;
  int expected_ = kGap;
  std::vector<PatchMatch> matches_;
};

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int PatchBarTypeValue(int type) { return (type >= 1 && type <= kPatchTypeCount) ? kTypes[type - 1].value : 0; }

const char* PatchTypeText(int type) {
  return (type >= 1 && type <= kPatchTypeCount) ? kTypes[type - 1].text : "not detected";
}

// Truncates, never rounds: 200 * 0.18 gives 35 and 200 * 0.03 gives 5.
int PatchScaled(int resolution, double factor) {
  return int(static_cast<long double>(resolution) * static_cast<long double>(factor));
}

// At 200 dpi runs below 10 pixels are class 1, 10 to 22 class 2, 23 to 34 class 3, 35 to 50 class
// 4, and longer ones class 5.
int PatchWidthClass(int w, int resolution) {
  if (w < PatchScaled(resolution, kThin)) return 1;
  if (w < PatchScaled(resolution, kNarrow)) return 2;
  if (w < PatchScaled(resolution, kBetween)) return 3;
  if (w <= PatchScaled(resolution, kWide)) return 4;
  return 5;
}

bool PatchQuietZone(int w, int resolution) { return w >= PatchScaled(resolution, kQuiet); }

int PatchRegionLength(int resolution) { return PatchScaled(resolution, 3.75); }
int PatchRegionWidth(int resolution) { return PatchScaled(resolution, 0.22); }

// Leaves out the matches lying lowest and highest along the line direction, then counts the rest,
// so four matches give two votes. If all positions are equal, lo and hi are the same match and
// only that one is dropped.
int VotePatch(const std::vector<PatchMatch>& m, bool alongY) {
  if (m.size() < 4) return 0;
  auto pos = [&](size_t i) { return alongY ? m[i].y : m[i].x; };
  size_t lo = 0, hi = 0;
  for (size_t i = 1; i < m.size(); ++i) {
    if (pos(i) < pos(lo)) lo = i;
    if (pos(i) > pos(hi)) hi = i;
  }
  std::array<int, kPatchTypeCount + 1> votes{};
  for (size_t i = 0; i < m.size(); ++i)
    if (i != lo && i != hi && m[i].type >= 1 && m[i].type <= kPatchTypeCount) ++votes[m[i].type];
  // The strict comparison gives a tie to the lower type number: one vote each for 2 and 5 returns
  // 2.
  int best = 0;
  for (int t = 1; t <= kPatchTypeCount; ++t)
    if (votes[t] > votes[best]) best = t;
  return votes[best] > 0 ? best : 0;
}

int ReadPatch(const ImageRecord& image, int xResolution, int yResolution, int slice, int orientation, uint32_t typeMask,
              std::vector<PatchMatch>* matches) {
  const int o = (orientation >= 1 && orientation <= 4) ? orientation - 1 : 0;
  if (xResolution <= 0 || yResolution <= 0) return 0;
  PatchScanner scanner(image, xResolution, yResolution, slice, o, typeMask);
  std::vector<PatchMatch> found = scanner.Run();
  const int type = VotePatch(found, o == 0 || o == 2);
  if (matches) *matches = std::move(found);
  return type;
}

// Writes a 45-byte little-endian header followed by the pixels; without a usable image the header
// stands alone. The slice keeps only its low 8 bits.
std::vector<uint8_t> PatchCandidateBytes(const ImageRecord& r, int resolution, int slice, int orientationIndex) {
  std::vector<uint8_t> out;
  PutLE32(out, 0);
  for (int32_t v : {r.x_pos, r.y_pos, r.width, r.height, r.sync, r.bpp, r.spp, r.layout}) PutLE32(out, uint32_t(v));
  PutLE32(out, uint32_t(resolution));
  out.push_back(uint8_t(slice));
  PutLE32(out, uint32_t(orientationIndex));
  if (r.image && r.y_pos >= 0 && r.height > 0 && r.sync > 0) {
    // The copy starts at the top of the image, not at y_pos, so the stored region coordinates
    // still fit the saved pixels.
    const uint64_t n = uint64_t(r.y_pos + int64_t(r.height)) * r.GetLineSize();
    out.insert(out.end(), r.image, r.image + n);
  }
  return out;
}

std::string PatchCandidateFileName(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d.tmp", year, month, day, hour, minute, second,
                millisecond);
  return name;
}

void PatchCodeReader::Log(const std::string& s) const {
  if (hooks_.log) hooks_.log(s);
}

// Returns 0 both for no patch and for any exception, including one thrown by a hook, since nothing
// may leave a noexcept function.
int PatchCodeReader::IsPatchCode(bool /*front*/, const ImageRecord& image, const ImageRecord* grey, int xResolution,
                                 int yResolution, int slice, int orientation, uint32_t typeMask) noexcept {
  try {
    char line[160];
    std::snprintf(line, sizeof line, "IsPatchCode; resolution = %d, slice = %d, iPatchOrientation = %d", xResolution,
                  slice, orientation);
    Log(line);
    const int o = (orientation >= 1 && orientation <= 4) ? orientation - 1 : 0;
    int type = 0;
    if (settings_.simulatePatch) {
      type = hooks_.askSimulated ? hooks_.askSimulated() : 0;
      if (type < 0 || type > kPatchTypeCount) type = 0;
    } else {
      // The grey image is preferred for reading, while a saved candidate below is always made from
      // image.
      type = ReadPatch(grey ? *grey : image, xResolution, yResolution, slice, orientation, typeMask);
    }
    const int value = PatchBarTypeValue(type);
    Log(std::string("Patchcode: ") + PatchTypeText(type));
    if (settings_.simulatePatch && hooks_.showResult) hooks_.showResult(PatchTypeText(type));
    std::snprintf(line, sizeof line, "IsPatchCode return %d", value);
    Log(line);
    if (type == 0 && settings_.saveImage && hooks_.saveCandidate)
      hooks_.saveCandidate(PatchCandidateBytes(image, xResolution, slice, o));
    return value;
  } catch (...) {
    return 0;
  }
}

}  // namespace vzdev
