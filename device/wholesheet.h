// A whole sheet read into memory before any of it is delivered: the read
// itself (bounded by the buffer), the sides taken out of the held stream
// (split, and cut to a detected window), the regions the blank test looks
// at, and the page width found from the image of both sides.
//
// Portable: the reads go through a PageReader, the filters are the
// caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "device/imagerecord.h"

namespace vz {

class PageReader;

// A sheet held as the scanner sent it.
struct HeldSheet {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;        // valid stream bytes
  uint32_t streamLine = 0;   // one stream line (both sides when interleaved)
  uint32_t sideLine = 0;     // one side's line as split out of a stream line
  bool interleaved = false;  // each stream line carries a front and a back line
  int32_t samplesPerPixel = 1;
  int32_t bitsPerSample = 8;
  bool model150 = false, revisionDE = false;
  int32_t backLineOffset = 0;  // stream lines the back lags the front

  uint32_t StreamLines() const { return streamLine ? bytes / streamLine : 0; }
  // Lines of each side: both sides lose the back's lag when interleaved.
  uint32_t SideLines() const;
  // The stream line where the side's first line lies.
  uint32_t FirstStreamLine(bool front) const;
};

// Copies side lines [first, first + lines) of the held sheet into dst, one
// sideLine a line. Lines beyond the side are not copied; returns the lines
// copied. A layout whose split lines would not fit sideLine throws
// PIX_ERR_SOFTWARE before anything is written.
uint32_t CopyHeldSide(const HeldSheet& sheet, bool front, uint32_t first, uint32_t lines, uint8_t* dst);

// A window of a side line: `width` pixels from pixel `x` of each plane of
// `planeBytes`, written as planes of `outPlaneBytes` (the rest of a plane
// zero). The window never reaches past the source plane.
void CutWindowLine(uint8_t* dst, const uint8_t* src, int32_t samplesPerPixel, int32_t bitsPerSample,
                   uint32_t planeBytes, int32_t x, int32_t width, uint32_t outPlaneBytes);

// Reads the sheet whole into `buffer` in transfers of whole stream line
// pairs until the scanner ends the page. Returns the bytes held (whole
// lines). A sheet longer than the buffer throws PIX_ERR_MEMORY before a byte
// lands past the end.
uint32_t ReadWholeSheet(PageReader& reader, std::span<uint8_t> buffer, uint32_t streamLine, uint32_t maxTransfer);

// The part of a side the blank test looks at, and the page itself.
struct TestRegions {
  vzdev::ImageRecord region;
  vzdev::ImageRecord page;
};

// Without deskew the middle eight tenths of the side; with deskew those of
// the window (`limitedWidth` x the height less the top and bottom margin
// lines) centred on the side. Sizes in pixels and lines.
TestRegions BlankTestRegions(int32_t width, int32_t height, bool deskew, int32_t limitedWidth, int32_t marginLines);

struct Span {
  int32_t x = 0, width = 0;
  bool operator==(const Span&) const = default;
};

// The back's span as the front sees it (the back is scanned mirrored), joined
// with the front's span.
Span JoinMirroredBack(Span front, Span back, int32_t sideWidth);

// The back's window of a span found on the front: the back unit sees the
// sheet from the other side, so the window lies mirrored from the right end
// of the scanned width; it never starts left of 0 nor ends past that width.
Span BackWindow(Span front, int32_t scannedWidth);

// The bounds a detected page span is held to.
struct DetectLimits {
  int32_t wholeWidth = 0;     // the side's width: a span of width 0 becomes this
  int32_t originalWidth = 0;  // the scan's width: a failed detection becomes this
  int32_t maximumWidth = 0;   // left + width never beyond
  int32_t minimumWidth = 0;   // a found width is at least this
  bool margin = false;        // Margin tag 1: the span widens by marginPixels each side
  int32_t marginPixels = 0;
  int32_t pageWidthLimit = 0;  // the widened span ends before this
  bool revisionDE = false;     // without the margin, widths in steps of 32
};

// The span to scan from what the detection found (nothing when it failed).
Span LimitFoundSpan(std::optional<Span> found, const DetectLimits& limits);

// The test region and page record of a side whose page span was detected;
// nothing for a span or height no page record can describe (negative, or
// ending past the largest coordinate).
std::optional<TestRegions> DetectedRegions(Span span, int32_t height, bool deskew, int32_t marginLines);

}  // namespace vz
