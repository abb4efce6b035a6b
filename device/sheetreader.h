// What reading a sheet keeps between the scan cycle's calls, in one owner:
// the page areas, the sheet held whole while its sides are tested, the folio
// page and the deskewed side made from it, the page reader of the side being
// read, the read mode and which held side goes out next. The scan cycle asks
// it which side is current and tells it when a side has ended.
//
// Portable; it reads on the scan thread, through SheetReadHost, with the
// page's session the driver made as the page started (PageSession). The
// read mode is also written by the separation rules, under the driver's
// separation lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/deskewsize.h"
#include "device/imagerecord.h"
#include "device/pagebuffers.h"
#include "device/pagereader.h"
#include "device/prefaultworkers.h"
#include "device/readmode.h"
#include "device/sheetreadhost.h"
#include "device/sidestream.h"
#include "device/wholesheet.h"

namespace vz {

class SheetReader {
 public:
  // The threads that bring a fresh page area's memory in: started with the
  // driver's page areas, ended with them.
  PrefaultWorkers prefaultWorkers;
  // The page areas, reserved once so that no page read allocates: the page
  // buffer, the sheet held whole, and the lines read for a width detection.
  CVirtualBuffer page, wholeSheet, detectWidth;
  static constexpr size_t kDetectWidthBytes = 2097152;
  // A second page buffer, taken when a sheet is due while the application
  // still takes the last sheet's sides out of the first: the two take turns.
  CVirtualBuffer pageSpare;
  // The side a held sheet's tests look at, split out of it (and the back the
  // page-span detection looks at): kept from sheet to sheet, grown only.
  CVirtualBuffer testSide, testBack;
  // The streams of page and pageSpare shared with the pieces that split their
  // side as they are taken. Declared after the buffers: they keep what the
  // pieces still need before the buffers go.
  SharedArea pageShare, spareShare;

  // The page's session: set by the driver as the page starts (and for each
  // sheet the page start reads), read by every step below; only the line
  // of an image served as the page is the reader's own (StartPage).
  const PageSession& Session() const { return m_session; }
  void BeginSession(const PageSession& session) { m_session = session; }

  BlankSkipReadMode mode = BlankSkipReadMode::Direct;
  HeldSheet held;
  bool frontExists = false, backExists = false;  // the held sheet's sides that go out
  bool currentFront = false;                     // the held side served next
  // A stop came while a sheet with a side to deliver was read ahead: that
  // sheet is still delivered, and the batch ends before the next is scanned.
  bool stopAfterHeld = false;

  // The spread page composed from both sides of the held sheet.
  vzdev::OwnedImageRecord folio;
  bool folioReady = false;

  // The held side straightened before its tags go out, its size measured.
  struct DeskewedSide {
    std::vector<uint8_t> data;
    int32_t width = 0, length = 0;
    uint32_t line = 0;   // bytes of one filtered line
    bool ready = false;  // measured for the page about to be read
  } deskewed;

  // The page's first lines read for the width detection.
  uint32_t detectWidthBytes = 0;
  bool detectWidthData = false;

  // The next sheet of a duplex batch, fed and read whole while the filter
  // threads work on the last one's sides: the scanner goes on while the
  // filters run. Fed only where the page start would have fed it the same
  // way (scan-ahead on, no cancel, stop or separation pending); the page
  // start takes the feed's outcome instead of feeding again, and the page
  // reader takes the sheet as it was read.
  struct NextSheet {
    bool fed = false;       // the feed was sent (feedError its failure)
    int32_t feedError = 0;  //
    bool taken = false;     // the page start took the feed's outcome
    bool stopped = false;   // a stop went to the scanner: no more feeds ahead in the batch
    std::unique_ptr<PageReader> reader;
  } next;
  // Reads the fed next sheet into the spare page area with the last sheet's
  // read set-up; a read that fails is kept for the sheet's first request.
  // False when no spare area can be had (the sheet is then read as always).
  bool ReadNextSheet(SheetReadHost& host, const PageReadSetup& setup, uint64_t expectedBytes);
  // The page start's feed: true when the next sheet was fed ahead, its
  // failure thrown.
  bool TakeFedSheet();
  // Forgets the sheet fed ahead (batch end, areas going).
  void DropNextSheet();

  // The reader of the side being read, made at the side's first data request.
  std::unique_ptr<PageReader> reader;
  bool sheetRead = false;           // the front of a duplex sheet was read; its back follows from memory
  bool detectedDuplexHeld = false;  // the same, held whole on the older detection path

  // A sheet is about to be read whole: nothing of the last one is served.
  void BeginWholeSheet();
  // After the blank test has set frontExists and backExists: true, and the
  // first side that goes out made current, when either side goes out; false
  // (the next sheet is due) when both are blank.
  bool ServeHeldSides();
  // The held side went out: the back follows the front when it goes out too,
  // else the held sheet is used up.
  void EndHeldSide();
  // After a side's end: a used-up held sheet makes the next sheet due.
  void SideDelivered();
  bool ServingHeldSide() const { return mode == BlankSkipReadMode::FromBuffer; }
  // The side the page being read is: the held side when one is served, else
  // the side the scan cycle is at.
  bool PageFront(bool cycleFront) const { return ServingHeldSide() ? currentFront : cycleFront; }

  // Gives the areas up: freed, or left to a scan thread that may still write
  // into them.
  void ReleaseAreas(bool abandon);
  // The pieces still out keep their bytes in memory of their own: the page
  // buffers are about to be freed, abandoned or written from the start.
  void ReleaseStreams();
  // Before a new read into the page buffer: the buffer no piece still reads
  // from (turning to the spare buffer, taken on first need, when the pieces
  // of the last sheet are still out), with its stream shared. The host lends
  // a new buffer to the scanner connection.
  void TurnPageArea(SheetReadHost& host);

  // Reads the next sheet whole, tests its sides (blank, patch code, page
  // span) and composes a spread page: true when a side of it goes out, the
  // first one made current; false when both are blank. The span found is
  // `detected` (with automatic size).
  bool ReadAndTestSheet(SheetReadHost& host);
  Span detected;

  // Straightens the current held side before its tags go out: its page size
  // when the deskew measured one (the side is then served as measured).
  std::optional<DeskewedPageSize> MeasureHeldSideByDeskew(SheetReadHost& host);

  // Starts the reading of the page: a held side (or its composed folio page)
  // from memory, a duplex sheet's back from what its front's read left, else
  // a new read of the scanner. Answers the page's line (pixels and bytes)
  // when the page is an image served as it is (the session's line is then
  // set to it).
  struct ServedLine {
    int32_t width = 0;
    uint32_t bytes = 0;
  };
  std::optional<ServedLine> StartPage(SheetReadHost& host);

  // Serves an image held in memory (a composed folio, a measured side, a
  // side the filter threads made) as the page: its own lines, one after the
  // other, filtered already.
  static void ServeImageAsPage(PageReader& reader, PageReadSetup setup, const uint8_t* data, uint32_t bytes,
                               uint32_t line, int32_t samplesPerPixel, int32_t bitsPerSample, bool folio);
  // The same for an image held apart, which its pieces keep alive and make
  // their bytes from as the caller takes them.
  static void ServeImageAsPage(PageReader& reader, PageReadSetup setup,
                               std::shared_ptr<const std::vector<uint8_t>> image, uint32_t bytes, uint32_t line);

  // The page's first `size` bytes read into the width-detection area;
  // PIX_ERR_SHORTPAGE when the page ends within them.
  void ReadDetectionLines(SheetReadHost& host, uint64_t size);
  // The page's span found in lines of the width-detection area.
  std::optional<Span> DetectWidthInHeadLines(SheetReadHost& host, uint32_t firstLine, uint32_t lines);

 private:
  // Turns to the spare page area (taken on first need), its stream shared
  // and lent to the scanner connection; false when no spare can be had.
  bool TurnToSpareArea(SheetReadHost& host);
  // A reader of a sheet into the page area, begun with `setup`.
  std::unique_ptr<PageReader> WholeSheetReader(SheetReadHost& host, const PageReadSetup& setup);
  // `area` holding at least `bytes`, kept from the last sheet where it
  // does; false when the memory cannot be had.
  static bool Reserve(CVirtualBuffer& area, uint64_t bytes);
  TestRegions DetectImageWidth(SheetReadHost& host, const SheetSettings& s, uint8_t* front, int32_t width,
                               int32_t height, uint32_t bytesPerLine, uint32_t filterMask);
  void ComposeFolioPage(SheetReadHost& host, const SheetSettings& s, uint8_t* front, int32_t width, int32_t height,
                        uint32_t bytesPerLine, uint32_t filterLine, uint32_t filterMask,
                        std::optional<uint32_t> unfilteredFrontWord);
  std::optional<ServedLine> StartHeldSide(SheetReadHost& host, const SheetSettings& s);
  bool DetectedDuplexSheet(const SheetSettings& s) const;
  void StartDetectedDuplexSide(SheetReadHost& host, const SheetSettings& s);
  void StartDetectedPageRead(const SheetSettings& s);
  bool DetectionLinesInterleaved(const SheetSettings& s) const;
  HeldSheet DetectedDuplexHeld(const SheetSettings& s, const uint8_t* data, uint32_t bytes) const;

  PageSession m_session;
};

}  // namespace vz
