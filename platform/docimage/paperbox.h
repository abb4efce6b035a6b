// Finding the sheet on a scan made over the scanner's dark backing.
#pragma once

#include <cstdint>

#include "platform/docimage/image.h"

namespace docimage {

// Bounding box of the paper: the pixels brighter than threshold. A column or
// line counts when it holds a few paper pixels, so single bright specks on the
// backing do not move the box. Empty when no paper is found.
Rect FindPaperBox(const GrayView& image, int threshold);

// The same on a 1-bit page; paperIsSet tells whether paper pixels are 1 bits.
Rect FindPaperBox(const BitView& image, bool paperIsSet);

// The level of what lies around the page: the median of the outermost
// lines and columns. Used to fill what a rotation uncovers.
std::uint8_t BorderLevel(const GrayView& image);
bool BorderLevel(const BitView& image);

}  // namespace docimage
