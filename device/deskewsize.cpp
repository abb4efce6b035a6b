/*
 * Works out the size of a straightened page: the library's reported length is used when
 * straightening succeeded, otherwise the read lines less two margins, and either is clamped.
 */
#include "device/deskewsize.h"

#include <algorithm>
#include <cmath>

namespace vz {

int32_t DeskewMarginLines(int32_t marginYLength, int32_t yResolution) {
  if (marginYLength <= 0 || yResolution <= 0) return 0;
  // An inch is 25.4 mm, hence 10 / 254: 3 mm at 300 dots per inch gives 9000 / 254, cut to 35
  // lines.
  return static_cast<int32_t>(int64_t(marginYLength) * yResolution * 10 / 254);
}

DeskewedPageSize PageSizeByDeskew(const DeskewMeasure& m) {
  DeskewedPageSize size;
  size.width = std::max(0, m.filteredWidth);
  const int32_t held = std::max(0, m.filteredLines);
  int64_t length = 0;
  if (m.deskewResult == 0 && m.measuredLength > 0) {
    length = m.measuredLength;
  } else {
    const int64_t lines = int64_t(m.readLines) - 2 * int64_t(DeskewMarginLines(m.marginYLength, m.yResolution));
    const double turned = double(lines) * std::cos(m.angle);
    length = std::isfinite(turned) ? static_cast<int64_t>(turned) : 0;
  }
  size.length = static_cast<int32_t>(std::clamp<int64_t>(length, held > 0 ? 1 : 0, held));
  if (size.width == 0) size.length = 0;
  return size;
}

}  // namespace vz
