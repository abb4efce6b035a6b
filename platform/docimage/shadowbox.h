// Finding a sheet on a white backing, where the shadow that the sheet's
// edges cast on the backing is the only cue: paper and backing are about
// equally bright, the shadow is a dark ring around the sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/docimage/image.h"

namespace docimage {

// The paper met on one line or column between the shadow seen from its two
// ends; empty where the line holds no shadow with paper inside it.
struct Span {
  int begin = 0, end = 0;  // end exclusive
  bool Empty() const { return end <= begin; }
};

// What a search works in: the spans it finds and its working space. The
// caller keeps it, so that a page costs no allocation once it has grown.
struct ShadowScratch {
  std::vector<Span> rows, columns;  // the spans found, one per line and per column
  // The paper that the image's first and last line cross, where the scan
  // began or ended inside the sheet (a window shorter than the skewed
  // sheet); empty where the sheet lies inside the scan.
  Span CutAtTop() const { return rows.empty() ? Span{} : rows.front(); }
  Span CutAtBottom() const { return rows.empty() ? Span{} : rows.back(); }
  std::vector<std::uint8_t> columnState;
  std::vector<int> begins, ends;
  std::vector<double> residuals;
};

// For every line (scratch.rows) and column (scratch.columns): from each end,
// past the bright backing and then past the first run of pixels at or below
// shadowBelow, the first pixel above it. A column that begins or ends in the
// paper of a cut sheet (CutAtTop, CutAtBottom) runs to the image's end there.
void FindShadowSpans(const GrayView& image, int shadowBelow, ShadowScratch& scratch);

// The sheet's box from the spans in scratch. Empty unless a shadow surrounds
// the sheet, or the scan's end where it cut the sheet: nearly every line and
// column across the middle of the box must meet it.
Rect ShadowedPaperBox(ShadowScratch& scratch);

// Both in one. When the lines alone rule a box out, the columns are not
// searched and scratch.columns holds empty spans.
Rect FindShadowedPaperBox(const GrayView& image, int shadowBelow, ShadowScratch& scratch);

}  // namespace docimage
