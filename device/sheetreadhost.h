// What the sheet reader needs of the driver: the scanner's reads and the
// page pieces (through PageReadHost), the filter pipeline and its detectors,
// the patch-code check whose result steers the batch separation, and the
// feed's abort after a failed read. And the one value a sheet or page takes
// from the settings, worked out by the driver before the reading starts.
//
// Portable.
#pragma once

#include <cstdint>
#include <optional>

#include "device/imagerecord.h"
#include "device/pagereader.h"
#include "device/transfersizes.h"
#include "device/wholesheet.h"

namespace vz {

class PageReader;

// The width the deskew leaves a side with automatic size: the width
// announced for the page, the width it measures on the sheet (the page's
// size comes from the deskew), or the side's whole width (a spread side,
// cut to the span found when it is composed).
enum class DeskewWidth { Announced, Measured, Whole };

// What a sheet's reading takes from the settings: the tags, the batch's
// transfer sizes and the driver's switches, read once before the sheet (or
// the page) is read and then only looked at.
struct SheetSettings {
  // The page's reading set-up: the batch's sizes, the page's output line, and
  // the samples, fast mode, filter word, model, duplex parts, back-line
  // offset, largest transfer, smoothing and simulation the reader reads too.
  PageReadSetup page;
  TransferSizes sizes;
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

// One call of the filter pipeline on a side held in memory.
struct SideFilter {
  uint32_t word = 0;
  bool front = true;
  uint8_t* data = nullptr;
  int32_t width = 0, lines = 0, samplesPerPixel = 1, bitsPerSample = 8;
  uint32_t bytesPerLine = 0;
  int32_t brightness = 0, contrast = 0;
  int32_t extra = 0;  // the side's scan-window value for the deskew
  DeskewWidth deskewWidth = DeskewWidth::Announced;
};
// What the filters left: lines of bytesPerWidth bytes, width pixels each.
struct SideFiltered {
  int32_t width = 0, length = 0, bytesPerWidth = 0;
};
// What the last deskew measured.
struct DeskewMeasured {
  int32_t widthSide[2] = {}, lengthSide[2] = {};  // front, back
  int32_t length = 0;
  double angle = 0;
};

class SheetReadHost {
 public:
  virtual ~SheetReadHost() = default;
  // The scanner's reads and the page's pieces.
  virtual PageReadHost& Reading() = 0;
  // The filter pipeline in place; answers its code (negative: failed).
  virtual int32_t FilterSide(const SideFilter& f, SideFiltered* out) = 0;
  virtual void ResetBinarisation() = 0;
  virtual bool IsBlank(bool front, const vzdev::ImageRecord& region, int32_t slice, int32_t threshold) = 0;
  virtual std::optional<Span> DetectWidth(bool front, const vzdev::ImageRecord& search, int32_t threshold) = 0;
  virtual DeskewMeasured Deskewed() = 0;
  // The spread page from its two sides; answers the composition's code.
  virtual int ComposeFolio(vzdev::OwnedImageRecord& dest, const vzdev::ImageRecord& left,
                           const vzdev::ImageRecord& right) = 0;
  // A spread page was composed (kept for the log's reader).
  virtual void FolioComposed(const vzdev::ImageRecord&) {}
  // A side's patch type set back before its test; the patch check of a side,
  // which also sets the separation it asks for: answers the patch type.
  virtual void ClearPatch(bool front) = 0;
  virtual int32_t CheckPatch(const vzdev::ImageRecord& page, bool front) = 0;
  // The span the scanner reports for the sheet just read (pixels).
  virtual Span ImageSizeReply() = 0;
  // The page span was found on the held sheet: the filters that follow cut
  // the sides to it.
  virtual void SpanDetected(Span) = 0;
  // A failed sheet read: the panel is told and the sheet is unloaded.
  virtual void FeedFailed() = 0;
  // The held sheet's sides filtered on the filter threads: the current one
  // served from there (false: the reader filters it itself); the sides not
  // yet served dropped before the held sheet changes.
  virtual bool ServeThreadFilteredSide(PageReader&, const PageReadSetup&) { return false; }
  virtual void CancelThreadFilteredSides() {}
  // The sheet is held whole and about to be tested: its sides may go to the
  // filter threads now, to be filtered while the tests run.
  virtual void HeldSheetRead(const SheetSettings&) {}
  // Memory READs fill in place: what a READ the scanner kept took along is
  // replaced before the next read, and new memory is lent to the transport.
  virtual void RenewLostAreas() {}
  virtual void LendAreas() {}
  virtual void Log(const char*) {}
  virtual bool LogOn() { return false; }
};

}  // namespace vz
