// What the sheet reader needs of the driver: the scanner's reads and the
// page pieces (through PageReadHost), the filter pipeline and its detectors,
// the patch-code check whose result steers the batch separation, and the
// feed's abort after a failed read. The settings it reads with are the
// page's session (pagesession.h).
//
// Portable.
#pragma once

#include <cstdint>
#include <optional>

#include "device/imagerecord.h"
#include "device/pagereader.h"
#include "device/pagesession.h"
#include "device/wholesheet.h"

namespace vz {

class PageReader;

// The width the deskew leaves a side with automatic size: the width
// announced for the page, the width it measures on the sheet (the page's
// size comes from the deskew), or the side's whole width (a spread side,
// cut to the span found when it is composed).
enum class DeskewWidth { Announced, Measured, Whole };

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
