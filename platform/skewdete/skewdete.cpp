/*
 * Finds the sheet on a 1-bit page, trims its box a little and measures the skew of the text lines
 * inside, with the angle held at 0 until one is found.
 */
#include "platform/skewdete/skewdete.h"

#include <new>

#include "platform/docimage/paperbox.h"
#include "platform/docimage/skew.h"

namespace {
constexpr int kFound = 0, kNoLines = 1, kBadArguments = -1, kNoMemory = -2;
}  // namespace

extern "C" int OCRSkew_Detect(const unsigned char* image, int bytesPerLine, int width, int lines, int resolution,
                              double* angle) {
  if (!angle) return kBadArguments;
  *angle = 0;
  const docimage::BitView view{const_cast<unsigned char*>(image), width, lines, bytesPerLine};
  if (!view.Valid() || resolution <= 0) return kBadArguments;
  try {
    // Measure inside the sheet, clear of its edges and the backing.
    docimage::Rect region = docimage::FindPaperBox(view, false);
    if (region.Empty()) return kNoLines;
    // A fiftieth comes off each side: a sheet 1700 pixels wide loses 34 left and right, one under
    // 50 loses nothing.
    const int insetX = region.Width() / 50, insetY = region.Height() / 50;
    region = {region.left + insetX, region.top + insetY, region.right - insetX, region.bottom - insetY};
    const auto found = docimage::DetectSkew(view, true, region);
    if (!found) return kNoLines;
    *angle = *found;
    return kFound;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}
