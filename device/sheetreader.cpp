#include "device/sheetreader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "device/duplexsplit.h"
#include "device/formattext.h"
#include "isis/sdktype.h"
#include "platform/readprofile.h"

namespace vz {

void SheetReader::BeginWholeSheet() {
  mode = BlankSkipReadMode::ToBuffer;
  held = {};
  deskewed.ready = false;
}

bool SheetReader::ServeHeldSides() {
  if (!frontExists && !backExists) {
    mode = BlankSkipReadMode::ToBuffer;
    return false;
  }
  mode = BlankSkipReadMode::FromBuffer;
  currentFront = frontExists;
  return true;
}

void SheetReader::EndHeldSide() {
  if (mode != BlankSkipReadMode::FromBuffer) return;
  if (currentFront) {
    currentFront = false;
    if (!backExists) mode = BlankSkipReadMode::UsedUp;
  } else {
    currentFront = true;
    mode = BlankSkipReadMode::UsedUp;
  }
}

void SheetReader::SideDelivered() {
  if (mode == BlankSkipReadMode::FromBuffer) EndHeldSide();
  if (mode == BlankSkipReadMode::UsedUp) mode = BlankSkipReadMode::ToBuffer;
}

void SheetReader::ReleaseStreams() {
  pageShare.Release();
  spareShare.Release();
}

bool SheetReader::TurnToSpareArea(SheetReadHost& host) {
  if (pageSpare.IsEmpty() && !pageSpare.Allocate(page.GetLength())) return false;
  // The area left behind keeps its pieces' bytes apart.
  spareShare.Release();
  page.Swap(pageSpare);
  swap(pageShare, spareShare);
  host.LendAreas();
  // Still in use (the application is two sheets behind): its pieces keep
  // their bytes apart.
  if (pageShare.InUse() || !pageShare.Over(page.Span())) pageShare.Renew(page.Span());
  return true;
}

void SheetReader::TurnPageArea(SheetReadHost& host) {
  // The pieces of the last sheet are still out: the other area, where one
  // can be had; else the same area, its pieces' bytes kept apart.
  if (pageShare.InUse() && TurnToSpareArea(host)) return;
  if (pageShare.InUse() || !pageShare.Over(page.Span())) pageShare.Renew(page.Span());
}

std::unique_ptr<PageReader> SheetReader::WholeSheetReader(SheetReadHost& host, const PageReadSetup& setup) {
  auto r = std::make_unique<PageReader>(host.Reading(), page.Span(), wholeSheet.Span());
  r->ShareStream(pageShare.share);
  r->BeginSheet(setup);
  return r;
}

bool SheetReader::ReadNextSheet(SheetReadHost& host, const PageReadSetup& setup, uint64_t expectedBytes) {
  // The last sheet's reader still serves its back from its own area: the
  // next sheet goes to the other one.
  if (!TurnToSpareArea(host)) return false;
  page.Prefault(size_t(expectedBytes), prefaultWorkers);
  next.reader = WholeSheetReader(host, setup);
  try {
    readprofile::Timer timer(&readprofile::Counters::sheetReadNs);
    next.reader->ReadSheetAhead();
  } catch (const SDKErrorC& e) {
    next.reader->FailAtNext(e.code);
  }
  return true;
}

bool SheetReader::TakeFedSheet() {
  if (!next.fed || next.taken) return false;
  next.taken = true;
  if (next.feedError != 0) SDKThrow(next.feedError);
  return true;
}

void SheetReader::DropNextSheet() {
  const bool stopped = next.stopped;
  next = {};
  next.stopped = stopped;
}

void SheetReader::ReleaseAreas(bool abandon) {
  DropNextSheet();
  ReleaseStreams();
  for (CVirtualBuffer* b : {&page, &detectWidth, &wholeSheet, &pageSpare, &testSide, &testBack}) {
    if (abandon)
      b->Abandon();
    else
      b->Free();
  }
  folioReady = false;
  prefaultWorkers.Stop();
}

bool SheetReader::Reserve(CVirtualBuffer& area, uint64_t bytes) {
  if (bytes > UINT32_MAX) return false;
  if (!area.IsEmpty() && area.GetLength() >= bytes) return true;
  return area.Allocate(size_t(bytes));
}

// ---- a sheet read whole and its sides tested --------------------------

namespace {

// Filter masks of the blank test: the binarisations (and, for a prescan,
// everything but the piece filters); a spread page also removes its
// borders and deskews.
constexpr uint32_t kTestMask = 0x33;
constexpr uint32_t kPrescanTestMask = 0xDF3;
constexpr uint32_t kSpreadMask = 0x804;
constexpr uint32_t kBorderPaperBox = 0x800;
constexpr uint32_t kFrontSideOnly = 0x1000;

void LogThrow(SheetReadHost& host, const char* where, int32_t code) {
  host.Log(Format("%s; throw %d", where, code).c_str());
}

[[noreturn]] void Fail(SheetReadHost& host, const char* where, int32_t code) {
  LogThrow(host, where, code);
  SDKThrow(code);
}

// A side of the held sheet at the page's line count: in the fast mode the
// scanner sent every second line, and each is written twice. `dst` holds
// the side's lines (twice as many in the fast mode).
void CopySideAtPageLines(const HeldSheet& held, bool front, bool fast, uint8_t* dst) {
  const uint32_t lines = CopyHeldSide(held, front, 0, held.SideLines(), dst);
  if (fast) vzdev::DoubleLinesInPlace(dst, held.sideLine, lines);
}

// The set-up of a raw read of stream lines of `line` bytes (the scanner's
// smoothing lines `smoothingLine`), whole transfers into an area.
PageReadSetup RawReadSetup(const SheetSettings& s, uint32_t line, uint32_t smoothingLine, int32_t smoothingSamples) {
  PageReadSetup setup;
  setup.bytesPerTransferWidth = line;
  setup.bytesPerTransfer = line;
  setup.maxTransferLength = s.page.maxTransferLength;
  setup.samplesPerPixel = s.page.samplesPerPixel;
  setup.smoothing = s.page.smoothing;
  setup.smoothingWidth = smoothingLine;
  setup.smoothingSamples = smoothingSamples;
  return setup;
}

// A filter call on a side of `width` x `lines`, with the sheet's samples,
// tone and the side's deskew threshold.
SideFilter SideFilterOf(const SheetSettings& s, uint32_t word, bool front, uint8_t* data, int32_t width, int32_t lines,
                        int32_t bitsPerSample, uint32_t bytesPerLine, DeskewWidth deskewWidth) {
  SideFilter f;
  f.word = word;
  f.front = front;
  f.data = data;
  f.width = width;
  f.lines = lines;
  f.samplesPerPixel = s.page.samplesPerPixel;
  f.bitsPerSample = bitsPerSample;
  f.bytesPerLine = bytesPerLine;
  f.brightness = s.brightness;
  f.contrast = s.contrast;
  f.extra = s.window.deskew[front ? 0 : 1];
  f.deskewWidth = deskewWidth;
  return f;
}

}  // namespace

int32_t SheetSettings::MarginLines() const {
  return static_cast<int32_t>(int64_t(std::max(0, marginYLength)) * yResolution * 10 / 254);
}

bool SheetReader::ReadAndTestSheet(SheetReadHost& host) {
  const SheetSettings& s = m_session.sheet;
  // The new sheet goes where the filter threads may still read the last.
  host.CancelThreadFilteredSides();
  host.RenewLostAreas();
  BeginWholeSheet();
  if (wholeSheet.IsEmpty()) SDKThrow(PIX_ERR_MEMORY);

  const int32_t spp = s.page.samplesPerPixel, bits = s.bitsPerSample, scannerBits = s.scannerBits;
  const bool fast = s.page.fastMode;

  // One side's line as scanned; the held stream carries both sides when the
  // sheet is read as a whole duplex sheet.
  const uint32_t sideLine = s.SideLine();
  uint32_t S = sideLine, S2 = s.SideLineSmoothing();
  if (s.readWholeDuplex) {
    S = DuplexTransferLine(sideLine, s.page.frontParts, s.page.backParts);
    S2 = DuplexTransferLine(s.SideLineSmoothing(), s.page.frontParts, s.page.backParts);
  }

  // 1. The sheet, read whole into the blank-skip buffer.
  PageReadSetup setup = RawReadSetup(s, S, S2, s.readWholeDuplex ? s.page.frontParts + s.page.backParts : spp);
  setup.simulated = s.page.simulated;
  setup.simulatedBytes = s.page.simulatedBytes;
  uint32_t size = 0;
  try {
    readprofile::Timer timer(&readprofile::Counters::sheetReadNs);
    PageReader scanner(host.Reading(), wholeSheet.Span(), {});
    scanner.BeginSheet(setup);
    size = ReadWholeSheet(scanner, wholeSheet.Span(), S, s.page.maxTransferLength);
  } catch (const SDKErrorC& e) {
    host.FeedFailed();
    LogThrow(host, "ReadWholePageAndCheckBlank", e.code);
    throw;
  }
  readprofile::Timer testTimer(&readprofile::Counters::sheetTestNs);
  held.data = wholeSheet.Span().data();
  held.bytes = size;
  held.streamLine = S;
  held.sideLine = s.readWholeDuplex && spp == 1 ? S / 2 : sideLine;
  held.interleaved = s.readWholeDuplex;
  held.samplesPerPixel = spp;
  held.bitsPerSample = scannerBits;
  held.model150 = s.page.model150;
  held.revisionDE = s.page.revisionDE;
  held.backLineOffset = s.page.backLineOffset;

  // 2. The side's dimensions.
  const bool detect = s.detectPageSize;
  const int32_t W = detect ? s.sizes.originalWidthForDetectPageSize : s.page.filterWidth;
  const uint32_t B = held.sideLine;
  // The fast mode holds every second line: each side doubles them.
  const int32_t H = static_cast<int32_t>(held.SideLines() * (fast ? 2u : 1u));
  host.Log(Format("ReadWholePageAndCheckBlank; ImageWidth = %d, ImageHeight = %d", W, H).c_str());
  if (H < 1) Fail(host, "ReadWholePageAndCheckBlank", PIX_ERR_NOPAGE);
  host.HeldSheetRead(s);

  uint32_t mask = s.prescan ? kPrescanTestMask : kTestMask;
  if (s.spreadSheet)
    mask |= kSpreadMask;
  else
    mask &= ~kBorderPaperBox;
  const uint32_t filter = s.testFilterType;

  // 3. The front for the tests: tested where the scanner put it when the
  // held stream is the side itself and nothing writes into it (no test
  // filter, no spread composition, no patch search); else split out into
  // the test area.
  const uint64_t sideBytes = uint64_t(B) * uint32_t(H);
  const bool inPlace = !held.interleaved && !fast && held.streamLine == B && sideBytes <= held.bytes &&
                       (filter & mask) == 0 && !s.spreadSheet && !s.patchCodes;
  uint8_t* front = wholeSheet.GetData();
  if (!inPlace) {
    if (!Reserve(testSide, sideBytes)) {
      host.FeedFailed();
      Fail(host, "ReadWholePageAndCheckBlank.2", PIX_ERR_MEMORY);
    }
    front = testSide.GetData();
    CopySideAtPageLines(held, true, fast, front);
  }

  if (s.prescan) host.ResetBinarisation();
  // The binarised test copy has the output's lines; otherwise the scanner's.
  const bool binarised = (filter & mask & kTestMask) != 0;
  const uint32_t filterLine = binarised ? LineSize(W, bits, spp) : B;
  auto runFilters = [&](uint8_t* side, bool isFront, uint32_t word, DeskewWidth deskewWidth) {
    if (word == 0 || word == kFrontSideOnly) return;
    const int32_t rc =
        host.FilterSide(SideFilterOf(s, word, isFront, side, W, H, bits, filterLine, deskewWidth), nullptr);
    if (rc < 0) SDKThrow(rc);
  };
  // A spread sheet whose span the scanner reports is cut to that span before
  // its sides are filtered: the span is where the sheet lies as scanned,
  // while straightening moves the sheet within the side.
  const bool cutBeforeFilters = s.spreadSheet && detect && !s.sizeByDeskew && s.imageSizeReply;
  const uint32_t frontWord = (filter & mask) | kFrontSideOnly;
  if (!cutBeforeFilters) {
    // A spread side with automatic size: sized by its deskew where the deskew
    // measures the page, else kept whole for the composition's cut.
    runFilters(front, true, frontWord,
               !(s.spreadSheet && detect) ? DeskewWidth::Announced
               : s.sizeByDeskew           ? DeskewWidth::Measured
                                          : DeskewWidth::Whole);
  }

  auto sideRecord = [&](uint8_t* image, vzdev::ImageRecord r) {
    r.image = image;
    r.bpp = binarised ? bits : scannerBits;
    r.spp = spp;
    r.layout = 1;
    r.sync = static_cast<int32_t>(filterLine / uint32_t(std::max(1, spp)));
    return r;
  };
  const int32_t marginLines = s.MarginLines() / (fast ? 2 : 1);
  TestRegions regions;
  if (detect)
    regions = DetectImageWidth(host, s, front, W, H, B, mask);
  else
    regions = BlankTestRegions(W, H, s.deskew, s.limitedImageWidth, marginLines);
  vzdev::ImageRecord region = sideRecord(front, regions.region);
  vzdev::ImageRecord pageRecord = sideRecord(front, regions.page);

  // 4. The front.
  frontExists = true;
  host.ClearPatch(true);
  int32_t frontPatch = 0;
  const int32_t yres = s.yResolution;
  if (s.patchCodes && !s.spreadSheet) {
    // Only the leading part of the page carries a patch.
    const int32_t limit =
        (s.deskew ? 0 : marginLines) + static_cast<int32_t>(yres * 0.22) + static_cast<int32_t>(yres * 3.75);
    if (s.yPosition + pageRecord.height > limit) pageRecord.height = std::max(0, limit - s.yPosition);
    frontPatch = host.CheckPatch(pageRecord, true);
  }
  if (s.detectPageSizeRead || frontPatch != 0) {
    frontExists = true;
  } else if (s.blankSkipSheet) {
    frontExists =
        s.skipBlankSkip || s.page.simulated || !host.IsBlank(true, region, s.blankSkipSlice, s.window.blankPage[0]);
  } else if (s.spreadSheet && held.interleaved) {
    ComposeFolioPage(host, s, front, W, H, B, filterLine, mask,
                     cutBeforeFilters ? std::optional<uint32_t>(frontWord) : std::nullopt);
    folioReady = true;
    if (s.patchCodes) host.CheckPatch(folio.record(), true);
  }
  host.Log(Format("m_bFrontIsExist = %d", frontExists ? 1 : 0).c_str());

  // 5. The back, split into the same buffer.
  backExists = false;
  const bool bothSides = s.duplexAtDefine || s.blankSkipSheet;
  if (bothSides && held.interleaved) CopySideAtPageLines(held, false, fast, front);
  host.ClearPatch(false);
  if (s.patchCodes) backExists = s.duplexAtDefine;
  if (s.detectPageSizeRead) {
    backExists = s.duplexAtDefine;
  } else if (s.blankSkipSheet && held.interleaved) {
    runFilters(front, false, filter & mask, DeskewWidth::Announced);
    if (detect) region.x_pos = W - (pageRecord.x_pos + pageRecord.width) + pageRecord.width / 10;
    backExists =
        s.skipBlankSkip || s.page.simulated || !host.IsBlank(false, region, s.blankSkipSlice, s.window.blankPage[1]);
  }
  host.Log(Format("m_bBackIsExist = %d", backExists ? 1 : 0).c_str());

  // 6. What is served next.
  return ServeHeldSides();
}

TestRegions SheetReader::DetectImageWidth(SheetReadHost& host, const SheetSettings& s, uint8_t* front, int32_t width,
                                          int32_t height, uint32_t bytesPerLine, uint32_t filterMask) {
  const bool fast = s.page.fastMode;
  const int32_t spp = s.page.samplesPerPixel;

  std::optional<Span> found;
  if (s.imageSizeReply) {
    host.Log("ExecReadImageSize");
    try {
      found = host.ImageSizeReply();
    } catch (const SDKErrorC& e) {
      LogThrow(host, "DetectImageWidth", e.code);
      throw;
    }
  } else {
    // The lines of the top and bottom margin hold no sheet edge worth trusting.
    int32_t skip = std::max(0, static_cast<int32_t>(int64_t(s.yResolution) * s.marginYLength * 1000 / 25400));
    if (fast) skip /= 2;
    vzdev::ImageRecord search;
    search.image = front;
    search.y_pos = skip;
    search.width = (s.page.filterType & kFilterTextEnhance) ? width / 64 * 64 : width;
    search.height = std::max(0, height - 2 * skip);
    search.sync = static_cast<int32_t>(bytesPerLine / uint32_t(std::max(1, spp)));
    search.bpp = s.scannerBits;
    search.spp = spp;
    search.layout = 1;
    if (search.height > 0) found = host.DetectWidth(true, search, s.window.detectWidth[0]);
    if (found && (s.duplexAtDefine || s.spreadSheet) && held.interleaved && found->width > 0) {
      // The back may reach further than the front: both spans count.
      if (Reserve(testBack, uint64_t(bytesPerLine) * uint32_t(height))) {
        uint8_t* const back = testBack.GetData();
        CopySideAtPageLines(held, false, fast, back);
        if (const uint32_t word = s.page.filterType & filterMask)
          host.FilterSide(
              SideFilterOf(s, word, false, back, width, height, s.bitsPerSample, bytesPerLine, DeskewWidth::Announced),
              nullptr);
        search.image = back;
        if (const std::optional<Span> b = host.DetectWidth(false, search, s.window.detectWidth[1]); b && b->width > 0)
          found = JoinMirroredBack(*found, *b, width);
      }
    }
  }

  DetectLimits limits;
  limits.wholeWidth = width;
  limits.originalWidth = s.sizes.originalWidthForDetectPageSize;
  limits.maximumWidth = s.maximumWidth;
  limits.minimumWidth = s.minimumWidth;
  limits.margin = s.margin;
  limits.marginPixels = s.marginPixels;
  limits.pageWidthLimit = s.maximumWidth;
  limits.revisionDE = s.page.revisionDE;
  detected = LimitFoundSpan(found, limits);
  host.SpanDetected(detected);
  host.Log(Format("m_nDetectedXPosition=%d, m_nDetectedImageWidth=%d", detected.x, detected.width).c_str());
  const std::optional<TestRegions> regions = DetectedRegions(detected, height, s.deskew, s.MarginLines());
  if (!regions) Fail(host, "DetectImageWidth", PIX_ERR_SOFTWARE);
  return *regions;
}

void SheetReader::ComposeFolioPage(SheetReadHost& host, const SheetSettings& s, uint8_t* front, int32_t width,
                                   int32_t height, uint32_t bytesPerLine, uint32_t filterLine, uint32_t filterMask,
                                   std::optional<uint32_t> unfilteredFrontWord) {
  const int32_t spp = s.page.samplesPerPixel;
  const int32_t bits = s.scannerBits;
  const int32_t bitsOut = s.bitsPerSample;
  auto fail = [&](int32_t code) { Fail(host, "ComposeFolioPage", code); };
  auto filterSide = [&](uint32_t word, bool isFront, uint8_t* data, DeskewWidth deskewWidth) {
    const int32_t rc =
        host.FilterSide(SideFilterOf(s, word, isFront, data, width, height, bitsOut, filterLine, deskewWidth), nullptr);
    if (rc < 0) fail(rc);
  };
  // The back, split out of the held sheet (its lines doubled in the fast
  // mode, as the front's were) and filtered as the front was.
  const uint64_t bytes = uint64_t(std::max(bytesPerLine, filterLine)) * uint32_t(height);
  if (!Reserve(testBack, bytes)) fail(PIX_ERR_MEMORY);
  uint8_t* const back = testBack.GetData();
  CopySideAtPageLines(held, false, s.page.fastMode, back);
  const bool detect = s.detectPageSize;
  const bool sizedByDeskew = detect && s.sizeByDeskew && (s.page.filterType & filterMask & kFilterDeskew) != 0;
  const int32_t depth = (s.page.filterType & filterMask & kFilterBinarisedMask) ? bitsOut : bits;
  if (unfilteredFrontWord) {
    // Both sides as scanned, cut to the span the scanner reported (the
    // back's mirrored), then filtered and straightened within it.
    const vzdev::FolioWindows cut = vzdev::FolioCutWindows(width, detected.x, detected.width);
    const uint32_t rawLine = LineSize(cut.width, bits, spp);
    for (auto [side, x] : {std::pair{front, cut.frontX}, std::pair{back, cut.backX}})
      if (!vzdev::CutSideInPlace(side, bytesPerLine, rawLine, height, spp, bits, x, cut.width)) fail(PIX_ERR_SOFTWARE);
    width = cut.width;
    filterLine = depth == bits ? rawLine : LineSize(cut.width, bitsOut, spp);
    if (const uint32_t word = *unfilteredFrontWord; word != 0 && word != kFrontSideOnly)
      filterSide(word, true, front, DeskewWidth::Whole);
  }
  if (const uint32_t word = s.page.filterType & filterMask)
    filterSide(word, false, back,
               sizedByDeskew ? DeskewWidth::Measured
               : detect      ? DeskewWidth::Whole
                             : DeskewWidth::Announced);
  // The sides' size after their filters: a deskewed side is cut to the
  // window, a detected page to its span.
  int32_t sideWidth = width, sideHeight = height;
  int32_t backWidth = -1;  // the front's unless the deskew measured each side
  if (sizedByDeskew) {
    // Each side as its deskew measured it, both less the margins scanned
    // above and below the sheet.
    const DeskewMeasured m = host.Deskewed();
    sideWidth = m.widthSide[0];
    backWidth = std::clamp(m.widthSide[1], 0, width);
    // The longer of the lengths the deskew measured keeps the whole sheet;
    // without one, the lines read less the margins.
    sideHeight = std::max(m.lengthSide[0], m.lengthSide[1]);
    if (sideHeight <= 0) sideHeight = height - 2 * DeskewMarginLines(s.marginYLength, s.yResolution);
    sideHeight = std::min(sideHeight, height);
  } else if (unfilteredFrontWord) {
    // Cut before the filters, which kept the span's width.
  } else if (detect) {
    // Both sides cut to the span found, the back's mirrored; their deskew
    // kept them whole for this cut.
    const vzdev::FolioWindows cut = vzdev::FolioCutWindows(width, detected.x, detected.width);
    const uint32_t line = LineSize(cut.width, depth, spp);
    for (auto [side, x] : {std::pair{front, cut.frontX}, std::pair{back, cut.backX}})
      if (!vzdev::CutSideInPlace(side, filterLine, line, height, spp, depth, x, cut.width)) fail(PIX_ERR_SOFTWARE);
    sideWidth = cut.width;
  } else if (!s.deskew && !(s.page.filterType & filterMask & kFilterDeskew)) {
    sideHeight = std::min(height, s.lengthWithMargin);
  } else {
    sideWidth = s.limitedImageWidth;
    sideHeight = s.imageLength;
  }
  // Never more than the side's buffer holds.
  sideWidth = std::clamp(sideWidth, 0, width);
  if (backWidth < 0) backWidth = sideWidth;
  const uint32_t sync = LineSize(std::max(sideWidth, backWidth), depth, 1);
  sideHeight = std::clamp<int32_t>(
      sideHeight, 0, static_cast<int32_t>(bytes / std::max<uint64_t>(1, uint64_t(sync) * uint32_t(std::max(1, spp)))));
  auto record = [&](uint8_t* image, int32_t w) {
    vzdev::ImageRecord r;
    r.image = image;
    r.width = w;
    r.height = sideHeight;
    r.sync = static_cast<int32_t>(LineSize(w, depth, 1));
    r.bpp = depth;
    r.spp = spp;
    r.layout = 1;
    return r;
  };
  const vzdev::ImageRecord left = record(front, sideWidth), right = record(back, backWidth);
  // A composition that fails ends the page: an uncomposed buffer is never
  // delivered as the spread page.
  if (const int rc = host.ComposeFolio(folio, left, right); rc != vzdev::kFolioOk) {
    folio.Free();
    fail(rc);
  }
  host.FolioComposed(folio.record());
}

// ---- the held side measured by its deskew -----------------------------

std::optional<DeskewedPageSize> SheetReader::MeasureHeldSideByDeskew(SheetReadHost& host) {
  const SheetSettings& s = m_session.sheet;
  deskewed.ready = false;
  const uint32_t mask = s.page.filterType & kFilterWholeMask;
  if (!held.data || held.sideLine == 0 || !(mask & kFilterDeskew)) return std::nullopt;
  const int32_t spp = s.page.samplesPerPixel;
  const bool front = currentFront;
  const uint32_t line = held.sideLine;
  const uint32_t lines = held.SideLines();
  // The side's width as scanned, within what one of its lines holds.
  const int64_t linePixels = int64_t(line / uint32_t(std::max(1, spp))) * 8 / std::max(1, s.scannerBits);
  const int32_t sideWidth = static_cast<int32_t>(std::min<int64_t>(
      s.sizes.originalWidthForDetectPageSize ? s.sizes.originalWidthForDetectPageSize : linePixels, linePixels));
  // In the fast mode every line read stands for two.
  const uint32_t readLines = s.page.fastMode ? 2 * lines : lines;
  if (sideWidth <= 0 || readLines == 0) return std::nullopt;

  auto fail = [&](int32_t code) { Fail(host, "MeasureHeldSideByDeskew", code); };
  std::vector<uint8_t>& data = deskewed.data;
  try {
    data.assign(size_t(line) * readLines, 0);
  } catch (const std::bad_alloc&) {
    fail(PIX_ERR_MEMORY);
  }
  CopyHeldSide(held, front, 0, lines, data.data());
  if (s.page.fastMode) vzdev::DoubleLinesInPlace(data.data(), line, lines);

  SideFiltered out;
  const int32_t rc =
      host.FilterSide(SideFilterOf(s, mask, front, data.data(), sideWidth, static_cast<int32_t>(readLines),
                                   s.bitsPerSample, line, DeskewWidth::Measured),
                      &out);
  const DeskewMeasured measured = host.Deskewed();
  DeskewMeasure m;
  m.readLines = static_cast<int32_t>(readLines);
  m.yResolution = s.yResolution;
  m.marginYLength = s.marginYLength;
  m.filteredWidth = out.width;
  m.filteredLines = out.length;
  m.deskewResult = rc;
  m.measuredLength = measured.length;
  m.angle = measured.angle;
  const DeskewedPageSize size = PageSizeByDeskew(m);
  // The filters never claim more than the side's buffer holds.
  if (out.bytesPerWidth <= 0 || uint64_t(out.bytesPerWidth) * uint32_t(size.length) > data.size())
    fail(PIX_ERR_SOFTWARE);
  host.Log(Format("MeasureHeldSideByDeskew; bFront = %d, result = %d, %d x %d, angle = %.3f", front ? 1 : 0, rc,
                  size.width, size.length, m.angle * 180 / 3.141593)
               .c_str());
  deskewed.width = size.width;
  deskewed.length = size.length;
  deskewed.line = static_cast<uint32_t>(out.bytesPerWidth);
  deskewed.ready = size.width > 0 && size.length > 0;
  return size;
}

// ---- the start of a page's reading ------------------------------------

std::optional<SheetReader::ServedLine> SheetReader::StartPage(SheetReadHost& host) {
  const SheetSettings& s = m_session.sheet;
  // The front of a sheet starts a new read; the back of a duplex sheet is
  // served from what the front's read left in the page buffer. A sheet held
  // whole serves each side on its own, from memory.
  if (mode != BlankSkipReadMode::FromBuffer) host.CancelThreadFilteredSides();
  std::optional<ServedLine> served;
  if (mode == BlankSkipReadMode::FromBuffer) {
    reader = std::make_unique<PageReader>(host.Reading(), page.Span(), std::span<uint8_t>{});
    served = StartHeldSide(host, s);
    sheetRead = false;
  } else if (DetectedDuplexSheet(s)) {
    reader = std::make_unique<PageReader>(host.Reading(), page.Span(), std::span<uint8_t>{});
    StartDetectedDuplexSide(host, s);
    sheetRead = false;
  } else if (s.cycleFront && next.taken && next.reader) {
    // The sheet read while the last one's sides were filtered.
    detectedDuplexHeld = false;
    reader = std::move(next.reader);
    DropNextSheet();
    sheetRead = reader->Setup().duplexRead;
    reader->HandHeldSidesOver();
  } else if (!reader || s.cycleFront || !sheetRead) {
    // A sheet fed ahead and never taken by a page start is not this one.
    if (s.cycleFront) DropNextSheet();
    detectedDuplexHeld = false;
    TurnPageArea(host);
    // A fresh area's first sheet: its memory is brought in on the prefault
    // workers while the READs start, not page by page ahead of each READ;
    // with the page go the two READs that reach past its expected end (the
    // one it ends in and the one named behind that).
    const size_t expected = size_t(s.sizes.expectedPageSize) + 2 * size_t(s.sizes.bytesPerRead);
    page.Prefault(expected, prefaultWorkers);
    // A duplex sheet read whole for the whole-side filters: while the filter
    // threads work on its sides the next sheet may be read into the spare
    // area. That area's memory is brought in now, behind this sheet's, not
    // by the next sheet's READs one fault at a time.
    if (s.feedsAhead && s.page.wholePage && s.page.duplexRead && s.page.front && !s.page.simulated &&
        !s.page.folioHeld && (s.page.filterType & kFilterWholeMask) != 0 &&
        (!pageSpare.IsEmpty() || pageSpare.Allocate(page.GetLength())))
      pageSpare.Prefault(expected, prefaultWorkers);
    reader = WholeSheetReader(host, s.page);
    sheetRead = reader->Setup().duplexRead;
    // The memory its sides will be filtered in is made ready by the filter
    // threads while the scanner reads the sheet (a batch's first sheet).
    if (sheetRead && s.page.wholePage && !s.page.simulated && !s.page.folioHeld)
      reader->PrepareSidesAhead(s.sizes.expectedPageSize);
    if (s.detectPageSize && !sheetRead) StartDetectedPageRead(s);
  } else {
    reader->BeginBack();
    sheetRead = false;
  }
  // An image served as it is (a composed folio, a measured side) has its
  // own line.
  if (served) {
    m_session.lineWidth = served->width;
    m_session.bytesPerLine = served->bytes;
  }
  return served;
}

std::optional<SheetReader::ServedLine> SheetReader::StartHeldSide(SheetReadHost& host, const SheetSettings& s) {
  PageReadSetup setup = s.page;
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  const vzdev::ImageRecord& composed = folio.record();
  if (folioReady && composed.image) {
    const auto line = static_cast<uint32_t>(composed.GetLineSize());
    ServeImageAsPage(*reader, setup, composed.image, static_cast<uint32_t>(composed.GetImageSize()), line, composed.spp,
                     composed.bpp, true);
    return ServedLine{composed.width, line};
  }
  if (deskewed.ready) {
    deskewed.ready = false;  // one page only
    // The side as the filters left it.
    setup.filterType = 0;
    ServeImageAsPage(*reader, setup, deskewed.data.data(), deskewed.line * static_cast<uint32_t>(deskewed.length),
                     deskewed.line, s.page.samplesPerPixel, s.bitsPerSample, false);
    return ServedLine{deskewed.width, deskewed.line};
  }
  if (host.ServeThreadFilteredSide(*reader, setup)) return std::nullopt;
  reader->BeginSheet(setup);
  std::optional<Span> window;
  if (s.detectPageSize) window = s.detected;
  reader->ServeHeld(held, currentFront, window);
  return std::nullopt;
}

namespace {
// The set-up of a page that is an image's own lines of `line` bytes, one
// after the other, filtered already.
PageReadSetup ImagePageSetup(PageReadSetup setup, uint32_t line, bool isFolio) {
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  setup.bytesPerTransferWidth = line;
  setup.bytesPerTransfer = std::max(line, setup.maxTransferLength / std::max(1u, line) * line);
  setup.bytesPerWidth = line;
  setup.outputBytesPerLine = line;
  setup.fastMode = false;
  setup.folioHeld = setup.folioReady = isFolio;
  setup.smoothing = false;
  return setup;
}
}  // namespace

void SheetReader::ServeImageAsPage(PageReader& reader, PageReadSetup setup, const uint8_t* data, uint32_t bytes,
                                   uint32_t line, int32_t samplesPerPixel, int32_t bitsPerSample, bool isFolio) {
  HeldSheet image;
  image.data = data;
  image.bytes = bytes;
  image.streamLine = image.sideLine = line;
  image.samplesPerPixel = samplesPerPixel;
  image.bitsPerSample = bitsPerSample;
  reader.BeginSheet(ImagePageSetup(setup, line, isFolio));
  reader.ServeHeld(image, true, std::nullopt);
}

void SheetReader::ServeImageAsPage(PageReader& reader, PageReadSetup setup,
                                   std::shared_ptr<const std::vector<uint8_t>> image, uint32_t bytes, uint32_t line) {
  reader.BeginSheet(ImagePageSetup(setup, line, false));
  reader.ServeImage(std::move(image), bytes);
}

// ---- the page's first lines, read for the width detection -------------

bool SheetReader::DetectionLinesInterleaved(const SheetSettings& s) const {
  return s.duplexAtDefine && !s.detectPageSizeRead && mode == BlankSkipReadMode::Direct && !s.patchCodes;
}

HeldSheet SheetReader::DetectedDuplexHeld(const SheetSettings& s, const uint8_t* data, uint32_t bytes) const {
  const int32_t spp = s.page.samplesPerPixel;
  const uint32_t S = s.sizes.originalBytesPerTransferWidth;
  HeldSheet sheet;
  sheet.data = data;
  sheet.bytes = S ? bytes / S * S : 0;
  sheet.streamLine = S;
  const int32_t parts = std::max(1, s.page.frontParts + s.page.backParts);
  sheet.sideLine =
      spp == 1 ? S / 2
               : static_cast<uint32_t>(uint64_t(S) * uint32_t(std::max(1, s.page.frontParts)) / uint32_t(parts));
  sheet.interleaved = true;
  sheet.samplesPerPixel = spp;
  sheet.bitsPerSample = s.scannerBits;
  sheet.model150 = s.page.model150;
  sheet.revisionDE = s.page.revisionDE;
  sheet.backLineOffset = s.page.backLineOffset;
  return sheet;
}

void SheetReader::ReadDetectionLines(SheetReadHost& host, uint64_t size) {
  const SheetSettings& s = m_session.sheet;
  auto fail = [&](int32_t code) { Fail(host, "ExecReadToDetectWidthBuffer", code); };
  host.RenewLostAreas();
  if (detectWidth.IsEmpty() && !detectWidth.Allocate(kDetectWidthBytes)) fail(PIX_ERR_MEMORY);
  host.LendAreas();
  const uint32_t S = s.SideLine();
  if (S == 0) fail(PIX_ERR_SOFTWARE);
  const std::span<uint8_t> buffer(detectWidth.GetData(), detectWidth.GetLength());
  // Never more than the buffer holds, in whole lines.
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, buffer.size() / S * S));
  host.Log(Format("ExecReadToDetectWidthBuffer; Buffer = %#08llx, Size = %u",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer.data())), want)
               .c_str());
  detectWidthData = true;
  detectWidthBytes = 0;
  PageReader scanner(host.Reading(), buffer, {});
  scanner.BeginSheet(RawReadSetup(s, S, s.SideLineSmoothing(), s.page.samplesPerPixel));
  const uint32_t chunkMax = std::max(S, s.page.maxTransferLength / S * S);
  while (detectWidthBytes < want) {
    const uint32_t chunk = std::min(chunkMax, want - detectWidthBytes);
    const uint32_t after = detectWidthBytes + chunk;
    try {
      if (!scanner.ReadTransfer(buffer.data() + detectWidthBytes, chunk,
                                buffer.subspan(after, std::min(chunkMax, want - after)))) {
        detectWidthBytes += chunk - std::min(chunk, scanner.Residue());
        fail(PIX_ERR_SHORTPAGE);
      }
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_SHORTPAGE) LogThrow(host, "ExecReadToDetectWidthBuffer", e.code);
      throw;
    }
    detectWidthBytes += chunk;
  }
}

std::optional<Span> SheetReader::DetectWidthInHeadLines(SheetReadHost& host, uint32_t firstLine, uint32_t lines) {
  const SheetSettings& s = m_session.sheet;
  const uint32_t S = s.SideLine();
  if (!detectWidthData || S == 0) return std::nullopt;
  const uint32_t heldLines = detectWidthBytes / S;
  if (firstLine >= heldLines) return std::nullopt;
  const int32_t spp = s.page.samplesPerPixel;
  vzdev::ImageRecord search;
  search.image = detectWidth.GetData();
  search.y_pos = static_cast<int32_t>(firstLine);
  search.width = s.sizes.originalWidthForDetectPageSize;
  search.height = static_cast<int32_t>(std::min(lines, heldLines - firstLine));
  search.sync = static_cast<int32_t>(S / uint32_t(std::max(1, spp)));
  std::vector<uint8_t> front;
  if (DetectionLinesInterleaved(s)) {
    // Each line carries both sides: the front's lines are split out.
    const HeldSheet sheet = DetectedDuplexHeld(s, detectWidth.GetData(), heldLines * S);
    front.resize(uint64_t(sheet.sideLine) * uint32_t(search.height));
    CopyHeldSide(sheet, true, firstLine, uint32_t(search.height), front.data());
    search.image = front.data();
    search.y_pos = 0;
    search.sync = static_cast<int32_t>(sheet.sideLine / uint32_t(std::max(1, spp)));
  }
  search.bpp = s.scannerBits;
  search.spp = spp;
  search.layout = 1;
  if (search.width <= 0 || search.height <= 0) return std::nullopt;
  return host.DetectWidth(true, search, s.window.detectWidth[0]);
}

void SheetReader::StartDetectedPageRead(const SheetSettings& s) {
  const uint32_t S = s.sizes.originalBytesPerTransferWidth;
  // With the whole scanned width found, the scan is the page already; its
  // first lines, read for the detection, still come first.
  const bool headLinesHeld = detectWidthData && detectWidthBytes > 0;
  if (S == 0 || (S == s.sizes.bytesPerTransferWidth && !headLinesHeld)) return;
  std::span<const uint8_t> prefix;
  if (detectWidthData && !detectWidth.IsEmpty())
    prefix =
        std::span<const uint8_t>(detectWidth.GetData(), std::min<size_t>(detectWidthBytes, detectWidth.GetLength()));
  detectWidthData = false;
  reader->CutFromSource(S, s.scannerBits, Span{s.xPosition, s.imageWidth}, prefix);
}

bool SheetReader::DetectedDuplexSheet(const SheetSettings& s) const {
  if (!s.page.duplexRead || !s.detectPageSize || mode != BlankSkipReadMode::Direct ||
      s.sizes.originalBytesPerTransferWidth == 0)
    return false;
  // The front follows its detection lines; the back, a front held so.
  return s.cycleFront ? detectWidthData : detectedDuplexHeld;
}

void SheetReader::StartDetectedDuplexSide(SheetReadHost& host, const SheetSettings& s) {
  const uint32_t S = s.sizes.originalBytesPerTransferWidth;
  if (s.cycleFront) {
    // The sheet whole: the lines read for the detection, then the rest.
    const std::span<uint8_t> buffer = wholeSheet.Span();
    uint32_t prefix = 0;
    if (detectWidthData && !detectWidth.IsEmpty()) {
      const uint64_t heldBytes = std::min<uint64_t>(detectWidthBytes, detectWidth.GetLength());
      prefix = static_cast<uint32_t>(std::min<uint64_t>(heldBytes, buffer.size()) / S * S);
      std::memcpy(buffer.data(), detectWidth.GetData(), prefix);
    }
    detectWidthData = false;
    uint32_t size = prefix;
    try {
      PageReader scanner(host.Reading(), buffer, {});
      scanner.BeginSheet(RawReadSetup(s, S, s.SideLineSmoothing(), s.page.frontParts + s.page.backParts));
      size += ReadWholeSheet(scanner, buffer.subspan(prefix), S, s.page.maxTransferLength);
    } catch (const SDKErrorC& e) {
      host.FeedFailed();
      LogThrow(host, "ReadDetectedDuplexSheet", e.code);
      throw;
    }
    held = DetectedDuplexHeld(s, buffer.data(), size);
  }
  detectedDuplexHeld = s.cycleFront;
  // One side's lines at the span's width; the back's span lies mirrored
  // from the right end of the scanned width.
  Span window = s.detected;
  if (!s.cycleFront) window = BackWindow(window, s.sizes.originalWidthForDetectPageSize);
  const uint32_t line = LineSize(window.width, s.scannerBits, s.page.samplesPerPixel);
  PageReadSetup setup = s.page;
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  setup.bytesPerTransferWidth = line;
  setup.bytesPerTransfer = std::max(line, s.page.maxTransferLength / std::max(1u, line) * line);
  reader->BeginSheet(setup);
  reader->ServeHeld(held, s.cycleFront, window);
}

}  // namespace vz
