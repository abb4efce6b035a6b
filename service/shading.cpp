/*
 * Turns white reference lines into one gain per sensor column, and keeps a fixed list of shading
 * types with the layout of their white data. The two halves do not call each other: a type's line
 * length and a pass's plane offset and label fit the parameters of the calculation. The
 * calculation goes from raw samples to a level per column, from levels to coefficients, then
 * compares neighbouring coefficients. The output table is filled only after every check has
 * passed, so a failed run leaves the caller's table as it was.
 */
#include "service/shading.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vz::svc {
namespace {

// Text beyond 511 characters is cut off. Arguments go straight to snprintf, so strings must be
// passed as c_str().
std::string Format(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

ShadingResult CalcShading(std::span<const uint8_t> white, uint32_t lineLength, uint32_t planeOffset, int target,
                          const std::string& label, const ShadingSettings& s, std::span<uint8_t> table) {
  ShadingResult r;
  // One past the last byte read, in 64 bits so that a large line length cannot wrap. With
  // 36288-byte lines and plane offset 24192 it is 83 * 36288 + 24192 + 6048 = 3042144.
  const uint64_t lastByte =
      uint64_t(kFirstWhiteLine + kWhiteLinesUsed - 1) * lineLength + planeOffset + uint64_t(kShadingColumns) * 2;
  if (lastByte > white.size() || table.size() < size_t(kShadingTableBytes) || target < 0 || target > 255) {
    r.text = "shade_calc: white data or table too short";
    return r;
  }
  // Brings the 8-bit target to the 10-bit scale of the samples: 255 gives 1023, 200 gives 802.
  const uint32_t scaled = uint32_t(target) * 1023 / 255;
  r.trace = Format("==>Target:%04X (%04X) ", target, scaled);
  std::vector<uint32_t> coef(kShadingColumns);
  uint32_t levelMin = UINT32_MAX, levelMax = 0, dark = 0;
  uint64_t levelSum = 0;
  for (int c = 0; c < kShadingColumns; ++c) {
    uint32_t samples[kWhiteLinesUsed];
    for (int k = 0; k < kWhiteLinesUsed; ++k) {
      const uint8_t* p = white.data() + uint64_t(kFirstWhiteLine + k) * lineLength + planeOffset + 2 * uint32_t(c);
      // Samples are stored high byte first and the top 10 bits are kept: bytes 80 C0 (hex) give
      // 512 + 3 = 515.
      samples[k] = uint32_t(p[0]) * 4 + p[1] / 64;
    }
    std::sort(samples, samples + kWhiteLinesUsed);
    uint32_t sum = 0;
    // Only the brighter 32 of the 64 sorted samples are averaged, so a speck that darkens a column
    // on up to half of the lines does not lower its level.
    for (int k = kWhiteLinesUsed / 2; k < kWhiteLinesUsed; ++k) sum += samples[k];
    const uint32_t level = sum / (kWhiteLinesUsed / 2);
    levelMin = std::min(levelMin, level);
    levelMax = std::max(levelMax, level);
    levelSum += level;
    // Outside wizard mode the first dark column ends the run. In wizard mode it is counted, still
    // gets a coefficient, and the total is judged after the step check.
    if (level < s.gomiSlice) {
      if (!s.wizard) {
        r.text = Format("%s GOMI_NG Pixel No.%d - %d\nContinue?", label.c_str(), c, int(level));
        return r;
      }
      ++dark;
    }
    // Guards the division below. It is needed in both modes, since a gomiSlice of 0 lets level 0
    // through and wizard mode goes on past dark columns.
    if (level == 0) {
      r.text = "sum was 0, shade_calc was terminated!";
      return r;
    }
    // The gain is in 1/256 units: target 802 and level 401 give 512, a factor of 2. The cap of
    // 1023 holds very dark columns just below a factor of 4.
    coef[c] = std::min<uint32_t>(scaled * 256 / level, 1023);
  }
  r.trace +=
      Format("sum_min:%04X sum_max:%04X sum_ave:%04X\n", levelMin, levelMax, unsigned(levelSum / kShadingColumns));
  // Sums the steps between all neighbours, chip joins included, although the joins are exempt from
  // the check that follows.
  uint64_t steps = 0;
  for (int j = 0; j + 1 < kShadingColumns; ++j) steps += uint32_t(std::abs(int(coef[j]) - int(coef[j + 1])));
  // The limit follows the table's own roughness: an average step of 3 times 8 gives 24, which
  // minDiffSlice then raises if it is larger. With the default of 1024 no step can fail, because
  // coefficients stop at 1023.
  uint32_t limit = uint32_t(steps / (kShadingColumns - 1)) * s.diffTimes;
  limit = std::max(limit, s.minDiffSlice);
  for (int j = 0; j + 1 < kShadingColumns; ++j) {
    // The sensor's chip joins: every 234 columns, from column 226 on.
    if ((j + 8) % 234 == 0 || (j + 8) % 234 == 1) continue;
    const uint32_t step = uint32_t(std::abs(int(coef[j]) - int(coef[j + 1])));
    if (step > limit) {
      r.text = Format("%s DELTA_NG Pixel No.%d - %d\nContinue?", label.c_str(), j, int(step));
      return r;
    }
  }
  // The wizard tolerates up to 302 dark columns (3024 / 10); the 303rd makes the run fail.
  if (s.wizard && dark > kShadingColumns / 10) {
    r.text = Format("%d pixels are less than %d.\n%d pixels are DANSA NG(over %d).\nbye bye!", int(dark),
                    int(s.gomiSlice), 0, int(limit));
    return r;
  }
  for (int c = 0; c < kShadingColumns; ++c) {
    // High byte first: coefficient 512 is stored as 02 00.
    table[2 * c] = uint8_t(coef[c] >> 8);
    table[2 * c + 1] = uint8_t(coef[c]);
  }
  r.ok = true;
  return r;
}

namespace {

constexpr const char* kSetMismatch = "Get Shading table is not equal Set!!";
constexpr const char* kBackMismatch = "Get Shading table is not equal Set(Color Back)!!";
constexpr const char* kRed = "Get Shading table is not equal Set(RED)!!";
constexpr const char* kGreen = "Get Shading table is not equal Set(Green)!!";
constexpr const char* kBlue = "Get Shading table is not equal Set(Blue)!!";
// One plane of a line is 3024 two-byte samples, the same size as a coefficient table. A 12096-byte
// line therefore holds two planes and a 36288-byte line six.
constexpr uint32_t kPlane = kShadingTableBytes;

// Builds a type with one pass, or two when a back label is given. The back pass reads the second
// plane, so such a type needs lines of at least 12096 bytes.
ShadingType Single(int type, uint32_t line, uint32_t offset, const char* dump, const char* error, const char* front,
                   int frontCode, const char* back = nullptr, int backCode = 0) {
  ShadingType t{type, line, offset, false, dump, error, {{front, 0, TargetKind::Gray, frontCode, kSetMismatch}}};
  if (back) t.passes.push_back({back, kPlane, TargetKind::Gray, backCode, kSetMismatch});
  return t;
}

// Built on the first call and kept until the process ends, so pointers into it stay valid. Memory
// offsets must leave room for a type's lines: the 0x180000 bytes between types 2 and 3 hold 260
// lines of 6048 bytes.
const std::vector<ShadingType>& Types() {
  static const std::vector<ShadingType> types = [] {
    const char* gray = "TYPE_GRAY Shading error!";
    const char* color = "TYPE_COLOR Shading error!";
    const char* redDrop = "TYPE_REDDROP Shading error!";
    const char* greenDrop = "TYPE_GREENDROP Shading error!";
    const char* blueDrop = "TYPE_BLUEDROP Shading error!";
    const char* redEmp = "TYPE_REDEMP Shading error!";
    std::vector<ShadingType> v;
    v.push_back(Single(0, 12096, 0x480000, "gray.tif", gray, "Front Gray:\n", 7, "Back Gray:\n", 18));
    // Front colours take the even planes 0, 2 and 4. The back has a single pass on plane 1 with
    // the gray target; planes 3 and 5 are not read.
    v.push_back({1,
                 36288,
                 0x780000,
                 true,
                 "color.tif",
                 color,
                 {{"Color Red:\n", 0, TargetKind::Red, 12, kRed},
                  {"Color Green:\n", 2 * kPlane, TargetKind::Green, 10, kGreen},
                  {"Color Blue:\n", 4 * kPlane, TargetKind::Blue, 9, kBlue},
                  {"Back Color:\n", kPlane, TargetKind::Gray, 26, kBackMismatch}}});
    v.push_back(Single(2, 6048, 0, "dropred.tif", redDrop, "Red Drop:\n", 4));
    v.push_back(Single(3, 6048, 0x180000, "dropgreen.tif", greenDrop, "Green Drop:\n", 2));
    v.push_back(Single(4, 6048, 0x300000, "dropblue.tif", blueDrop, "Blue Drop:\n", 1));
    v.push_back(Single(5, 6048, 0xD80000, "redem.tif", redEmp, "Red Emphasis:\n", 20));
    v.push_back(Single(10, 12096, 0x900000, "gray.tif", gray, "Front Gray:\n", 7, "Back Gray:\n", 18));
    // Here the back has a pass per colour on the odd planes 1, 3 and 5, between the front planes.
    v.push_back({11,
                 36288,
                 0xC00000,
                 true,
                 "color.tif",
                 color,
                 {{"Front Color Red:\n", 0, TargetKind::Red, 12, kRed},
                  {"Front Color Green:\n", 2 * kPlane, TargetKind::Green, 10, kGreen},
                  {"Front Color Blue:\n", 4 * kPlane, TargetKind::Blue, 9, kBlue},
                  {"Back Color Red:\n", kPlane, TargetKind::Red, 28, kBackMismatch},
                  {"Back Color Green:\n", 3 * kPlane, TargetKind::Green, 26, kBackMismatch},
                  {"Back Color Blue:\n", 5 * kPlane, TargetKind::Blue, 25, kBackMismatch}}});
    v.push_back(Single(12, 12096, 0, "dropred.tif", redDrop, "Front Red Drop:\n", 4, "Back Red Drop:\n", 84));
    v.push_back(
        Single(13, 12096, 0x300000, "dropgreen.tif", greenDrop, "Front Green Drop:\n", 2, "Back Green Drop:\n", 82));
    v.push_back(
        Single(14, 12096, 0x600000, "dropblue.tif", blueDrop, "Front Blue Drop:\n", 1, "Back Blue Drop:\n", 81));
    v.push_back(
        Single(15, 12096, 0x1500000, "redem.tif", redEmp, "Front Red Emphasis:\n", 20, "Back Red Emphasis:\n", 51));
    v.push_back(Single(16, 12096, 0x1800000, "greenem.tif", "TYPE_GREENEMP Shading error!", "Front Green Emphasis:\n",
                       34, "Back Green Emphasis:\n", 50));
    v.push_back(Single(17, 12096, 0x1B00000, "blueem.tif", "TYPE_BLUEEMP Shading error!", "Front Blue Emphasis:\n", 33,
                       "Back Blue Emphasis:\n", 49));
    return v;
  }();
  return types;
}

}  // namespace

// Matches on the type number, not the position: the numbers have a gap, so type 10 sits at index
// 6.
const ShadingType* FindShadingType(int type) {
  for (const ShadingType& t : Types())
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace vz::svc
