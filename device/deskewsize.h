// The size of a page measured through the deskew library: a side held whole
// is straightened, and the page takes the straightened sheet's width and a
// length from the lines read. Portable.
#pragma once

#include <cstdint>

namespace vz {

// What the deskew step left of one side.
struct DeskewMeasure {
  int32_t readLines = 0;       // lines of the side as read (doubled in the fast mode)
  int32_t yResolution = 0;     // whole dots per inch
  int32_t marginYLength = 0;   // margin scanned above and below the page, mm
  int32_t filteredWidth = 0;   // width the filters left (the straightened width)
  int32_t filteredLines = 0;   // lines the filtered side holds
  int32_t deskewResult = 0;    // 0: straightened
  int32_t measuredLength = 0;  // length the library reported for the straightened sheet
  double angle = 0;            // skew found, radians
};

struct DeskewedPageSize {
  int32_t width = 0;
  int32_t length = 0;
};

// Lines of the margin scanned at each end of the page.
int32_t DeskewMarginLines(int32_t marginYLength, int32_t yResolution);

// The page's size. The length is the read length less both margins, turned
// by the skew's cosine; when the library straightened the side and reported
// the sheet's own length, that length is kept instead. Never more lines than
// the filtered side holds, never fewer than one while it holds any.
DeskewedPageSize PageSizeByDeskew(const DeskewMeasure& m);

}  // namespace vz
