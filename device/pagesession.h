// One page's session: the settings a page is read with, worked out once by
// the driver as the page starts and then only read, and the page's line.
// The sheet reader keeps it; the page's reading and its tags read it.
//
// While the page start still sets the scan up, each sheet it reads for the
// page (read ahead whole, or its first lines for the width detection) is
// read with a session made at that moment; the end of the page start makes
// the one the page is delivered with.
//
// Portable.
#pragma once

#include <cstdint>

#include "device/geometry.h"
#include "device/pagereader.h"
#include "device/transfersizes.h"
#include "device/wholesheet.h"

namespace vz {

// What a sheet's reading takes from the settings: the tags, the batch's
// transfer sizes and the driver's switches, read once before the sheet (or
// the page) is read and then only looked at.
struct SheetSettings {
  // The page's reading set-up: the batch's sizes, the page's output line, and
  // the samples, fast mode, filter word, model, duplex parts, back-line
  // offset, largest transfer, smoothing and simulation the reader reads too.
  PageReadSetup page;
  TransferSizes sizes;
  // The scan geometry from the area tags as the session was made.
  ScanGeometry geometry;
  int32_t bitsPerSample = 8, scannerBits = 8;
  int32_t xResolution = 200, yResolution = 200;
  bool detectPageSize = false;  // DetectPageSize 1
  bool deskew = false;          // the Deskew tag
  bool sizeByDeskew = false;    // the page size is measured by the deskew
  bool margin = false;          // the Margin tag is 1
  int32_t imageWidth = 0, imageLength = 0, xPosition = 0, yPosition = 0;
  int32_t limitedImageWidth = 0;  // ImageWidth within the model's limits
  int32_t lengthWithMargin = 0;   // ImageLength with the internal margin
  int32_t maximumWidth = 0, minimumWidth = 0;
  int32_t marginPixels = 0;     // the internal width margin, pixels
  int32_t marginYLength = 0;    // the internal length margin, mm
  uint32_t testFilterType = 0;  // the word the blank test runs (a prescan's binarises)
  bool prescan = false;         // the sheet is a prescan
  bool blankSkipSheet = false, spreadSheet = false, skipBlankSkip = false;
  bool readWholeDuplex = false;  // the held sheet carries both sides
  bool duplexAtDefine = false;   // duplex at the last DEFINE SCAN MODE
  bool detectPageSizeRead = false;
  bool patchCodes = false;
  bool imageSizeReply = false;  // the scanner reports each sheet's span
  int32_t brightness = 0, contrast = 0, blankSkipSlice = 0;
  ScanWindowValues window;
  Span detected;           // the span found for the sheet being served
  bool cycleFront = true;  // the side the scan cycle is at
  // The scanner keeps feeding a batch with no page limit: a duplex sheet
  // read whole may have the next one read while its sides are filtered.
  bool feedsAhead = false;

  // One side's line as scanned.
  uint32_t SideLine() const {
    return sizes.originalBytesPerTransferWidth ? sizes.originalBytesPerTransferWidth : sizes.bytesPerTransferWidth;
  }
  uint32_t SideLineSmoothing() const {
    return sizes.originalBytesPerTransferWidthSmoothing ? sizes.originalBytesPerTransferWidthSmoothing : SideLine();
  }
  // The internal length margin in lines at the vertical resolution.
  int32_t MarginLines() const;
};

// The page's session: its settings and the line it is delivered in.
struct PageSession {
  SheetSettings sheet;
  // One delivered line: pixels and bytes (a side served as an image held in
  // memory brings its own, set when its reading starts).
  int32_t lineWidth = 0;
  uint32_t bytesPerLine = 0;
  // The lines the page has (0: as many as the scanner sends).
  int32_t pageLines = 0;
  // The fast mode sends lines in pairs: a page of odd length drops the
  // extra line.
  bool dropLastLine = false;
  // Edge emphasis needs the line after each line: the last line of every
  // piece is held back until the next piece comes.
  bool edgeHoldBack = false;
};

}  // namespace vz
