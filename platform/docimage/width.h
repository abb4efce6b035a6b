// Finds the sheet across the scanned width: the sheet is bright, the
// scanner's backing dark. A column belongs to the sheet when enough of its
// lines are brighter than the threshold; the sheet is the largest group of
// such columns (small gaps bridged), so that a bright streak on the backing
// or a dark rule on the paper does not move the edges. On grey data a
// threshold within the backing's noise gives way to one measured between
// backing and paper.
#pragma once

#include "platform/docimage/imagerecord.h"

namespace docimage {

struct WidthResult {
  bool found = false;
  int left = 0;  // in the record's image coordinates (x_pos included)
  int width = 0;
};

WidthResult FindSheetWidth(const ImageRecord& region, int threshold);

}  // namespace docimage
