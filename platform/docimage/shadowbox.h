// Finding a sheet on a white backing, where the shadow that the sheet's
// edges cast on the backing is the only cue: paper and backing are about
// equally bright, the shadow is a dark ring around the sheet.
#pragma once

#include <vector>

#include "platform/docimage/image.h"

namespace docimage {

// The paper met on one line or column between the shadow seen from its two
// ends; empty where the line holds no shadow with paper inside it.
struct Span {
  int begin = 0, end = 0;  // end exclusive
  bool Empty() const { return end <= begin; }
};

// For every line (rows) and column (columns): from each end, past the bright
// backing and then past the first run of pixels at or below shadowBelow, the
// first pixel above it. The vectors are the caller's, so that a page costs
// no allocation once they have grown.
void FindShadowSpans(const GrayView& image, int shadowBelow, std::vector<Span>& rows, std::vector<Span>& columns);

// The sheet's box from the spans. Empty unless a shadow surrounds the sheet:
// nearly every line and column across the middle of the box must meet it.
Rect ShadowedPaperBox(const std::vector<Span>& rows, const std::vector<Span>& columns);

// Both in one, with scratch kept per thread.
Rect FindShadowedPaperBox(const GrayView& image, int shadowBelow);

}  // namespace docimage
