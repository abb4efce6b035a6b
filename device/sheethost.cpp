// The sheet reader's view of the driver: the scanner's reads, the filter
// pipeline and its detectors, the patch check, the feed's abort; and the
// page's session it reads with. Runs on the scan thread.
#include <windows.h>

#include <filesystem>
#include <string>

#include "device/bmpwriter.h"
#include "device/cscanner.h"
#include "device/formattext.h"
#include "device/marginpixels.h"
#include "device/tagvalue.h"
#include "device/transfersizes.h"

// Adapts the driver to the interface the sheet reader calls, and builds the settings that reader
// works from. The adapter keeps nothing but a reference to the driver, so filter results, patch
// types and the detected span live in the driver's own members. BeginPageSession carries data the
// other way: it copies tags and members into a session and hands that to m_Sheet. A span stored
// through SpanDetected therefore reaches the reader's settings only when a session is begun after
// it.
class CScannerDriver::SheetHostImpl final : public vz::SheetReadHost {
 public:
  explicit SheetHostImpl(CScannerDriver& d) : m_d(d) {}

  vz::PageReadHost& Reading() override { return m_d.ReadingHost(); }

  int32_t FilterSide(const vz::SideFilter& f, vz::SideFiltered* out) override {
    // Named so that it lives until the return and spans the FilterProc call; an unnamed temporary
    // would be gone before the filters ran.
    const DeskewWidthScope deskewWidth(m_d, f.deskewWidth);
    vzdev::FilterOutput filtered;
    const int32_t rc = m_d.FilterProc(f.word, f.front, f.data, f.width, f.lines, f.samplesPerPixel, f.bitsPerSample,
                                      static_cast<int32_t>(f.bytesPerLine), f.brightness, f.contrast, f.extra,
                                      out ? &filtered : nullptr);
    // Filled whatever rc says, so a caller must weigh the code along with the size, as
    // MeasureHeldSideByDeskew does.
    if (out) *out = {filtered.width, filtered.length, filtered.bytesPerWidth};
    return rc;
  }
  void ResetBinarisation() override { m_d.ResetBinalizeState(); }
  bool IsBlank(bool front, const vzdev::ImageRecord& region, int32_t slice, int32_t threshold) override {
    return m_d.IsBlank(front, &region, slice, threshold);
  }
  std::optional<vz::Span> DetectWidth(bool front, const vzdev::ImageRecord& search, int32_t threshold) override {
    int32_t x = 0, w = 0;
    if (!m_d.DetectWidth(front, &search, &x, &w, threshold)) return std::nullopt;
    return vz::Span{x, w};
  }
  // Reads what the filters last left behind, so it must follow the FilterSide calls it is meant to
  // measure. Index 0 is the front, 1 the back.
  vz::DeskewMeasured Deskewed() override {
    const vzdev::CImageFilters& f = m_d.Filters();
    vz::DeskewMeasured m;
    for (int side = 0; side < 2; ++side) {
      m.widthSide[side] = f.m_nDeskewedWidthSide[side];
      m.lengthSide[side] = f.m_nDeskewedLengthSide[side];
    }
    m.length = f.m_nDeskewedLength;
    m.angle = f.m_dSkewAngle;
    return m;
  }
  int ComposeFolio(vzdev::OwnedImageRecord& dest, const vzdev::ImageRecord& left,
                   const vzdev::ImageRecord& right) override {
    return m_d.FilterFolio(dest, &left, &right);
  }
  void FolioComposed(const vzdev::ImageRecord& page) override {
    if (!m_d.IsDriverLogOn()) return;
    // The composed page, for the log's reader: in the temporary folder, under
    // a name no other driver instance uses.
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small; either
    // way temp holds no usable path and the dump is skipped.
    if (n == 0 || n >= sizeof temp) return;
    // The process id separates processes, the driver's address separates instances within one, and
    // the tick count tells one instance's pages apart.
    const std::string name = vz::Format("folio-%lu-%p-%lu.bmp", static_cast<unsigned long>(GetCurrentProcessId()),
                                        static_cast<void*>(&m_d), static_cast<unsigned long>(GetTickCount()));
    if (!vz::WriteBitmapFile(std::filesystem::path(temp) / name, page))
      m_d.LogPrintf("folio page not written to %s", name.c_str());
  }
  void ClearPatch(bool front) override {
    std::lock_guard<std::recursive_mutex> lock(m_d.m_BatchSep.Lock());
    if (front) {
      m_d.m_nPatchTypeFront = 0;
      // Reset with the front alone: ReadAndTestSheet clears the back after the front's patch
      // check, and a reset there would wipe the state standing after that check.
      m_d.m_BatchSep.State().jobSepState = 0;
    } else {
      m_d.m_nPatchTypeBack = 0;
    }
  }
  int32_t CheckPatch(const vzdev::ImageRecord& page, bool front) override { return m_d.CheckPatchOfSide(page, front); }
  vz::Span ImageSizeReply() override {
    const vz::DetectedWidth reply = m_d.ReadImageSizeReply();
    return {reply.x, reply.width};
  }
  void SpanDetected(vz::Span span) override {
    m_d.m_nDetectedXPosition = span.x;
    m_d.m_nDetectedImageWidth = span.width;
  }
  // The reader calls this before it throws or rethrows, so the abort has been issued by the time
  // the error reaches its caller.
  void FeedFailed() override {
    m_d.SendDriverStatusToPanel(0, 0);
    m_d.ExecAbortCommand(true);
  }
  bool ServeThreadFilteredSide(vz::PageReader& reader, const vz::PageReadSetup& setup) override {
    return m_d.ServeThreadFilteredSide(reader, setup);
  }
  void CancelThreadFilteredSides() override { m_d.CancelThreadFilteredSides(); }
  void HeldSheetRead(const vz::SheetSettings& s) override { m_d.HandOverReadSheet(s); }
  void RenewLostAreas() override { m_d.RenewLostPageAreas(); }
  void LendAreas() override { m_d.LendPageAreas(); }
  void Log(const char* text) override { m_d.LogText(text); }
  bool LogOn() override { return m_d.IsDriverLogOn(); }

 private:
  CScannerDriver& m_d;
};

CScannerDriver::SheetHosting::SheetHosting() = default;
CScannerDriver::SheetHosting::~SheetHosting() = default;

// Created on first use and then reused. The creation takes no lock, so first calls must not come
// from two threads at once.
vz::SheetReadHost& CScannerDriver::SheetHost() {
  if (!m_SheetHosting.host) m_SheetHosting.host = std::make_unique<SheetHostImpl>(*this);
  return *m_SheetHosting.host;
}

void CScannerDriver::BeginPageSession() {
  auto& t = m_TagMembers;
  vz::PageSession session;
  const vz::ScanGeometry g = Geometry();
  // The page's line: the span found on the sheet, the window the deskew
  // straightens, or the window with the margins scanned around it.
  if (Long(t.m_DetectPageSize) == 1)
    session.lineWidth = m_nDetectedImageWidth;
  else if (Long(t.m_Deskew) != 0)
    session.lineWidth = g.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  else
    session.lineWidth = g.AddMarginToWidth(static_cast<int32_t>(Long(t.m_XPosition)), g.GetMaximumWidth(),
                                           m_nWindowWidth, m_nMarginXLength);
  // Uses the output's bits per sample, not the scanner's. StartPage replaces both line values when
  // it serves a composed or deskewed image with its own width.
  session.bytesPerLine = vz::LineSize(session.lineWidth, static_cast<int32_t>(Long(t.m_BitsPerSample)),
                                      static_cast<int32_t>(Long(t.m_SamplesPerPixel)));
  if (Long(t.m_DetectPageSize) == 1)
    session.pageLines = 0;
  else if (Long(t.m_Deskew) != 0)
    session.pageLines = static_cast<int32_t>(Long(t.m_ImageLength));
  else
    session.pageLines = g.GetImageLengthWithMargin(m_nMarginYLength);
  // Fast mode writes each line read twice, so lines come in pairs: 2200 page lines leave this
  // false, 2201 set it.
  session.dropLastLine = Long(t.m_DetectPageSize) != 1 &&
                         vz::IsFastMode(static_cast<int32_t>(Resolution(t.m_XResolution)), Long(t.m_ScanningSpeed)) &&
                         (session.pageLines % 2) != 0;
  session.edgeHoldBack = (m_dwFilterType & vz::kFilterColorEdgeEmphasis) != 0;

  vz::SheetSettings& s = session.sheet;
  s.geometry = g;
  s.page = PageReadSetupOfPage(g);
  // Must follow the assignment of s.page as a whole, which would overwrite it.
  s.page.outputBytesPerLine = session.bytesPerLine;
  s.sizes = m_Sizes;
  s.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  s.scannerBits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  s.xResolution = Resolution(t.m_XResolution);
  s.yResolution = Resolution(t.m_YResolution);
  s.detectPageSize = Long(t.m_DetectPageSize) == 1;
  s.deskew = Long(t.m_Deskew) != 0;
  s.sizeByDeskew = m_bSizeByDeskew;
  // All three conditions must hold; a page count of 10, say, turns it off. StartPage then may
  // bring in the spare area's memory early.
  s.feedsAhead = Long(t.m_ScanAhead) != 0 && m_Cycle.ScanAheadWhenDefineScanMode() != 0 && m_iNumberOfPages == -1;
  s.margin = Long(t.m_Margin) == 1;
  s.imageWidth = static_cast<int32_t>(Long(t.m_ImageWidth));
  s.imageLength = static_cast<int32_t>(Long(t.m_ImageLength));
  s.xPosition = static_cast<int32_t>(Long(t.m_XPosition));
  s.yPosition = static_cast<int32_t>(Long(t.m_YPosition));
  s.limitedImageWidth = g.LimitImageWidth(s.imageWidth);
  s.lengthWithMargin = g.AddMarginToLength(s.imageLength, m_nMarginYLength);
  s.maximumWidth = g.GetMaximumWidth();
  s.minimumWidth = g.GetMinimumWidth();
  s.marginPixels = vz::MarginPixels(m_nMarginXLength, s.xResolution);
  // SheetSettings::MarginLines turns this into lines: 5 at 300 lines per inch gives 5 * 300 * 10 /
  // 254 = 59. A negative margin counts as 0.
  s.marginYLength = m_nMarginYLength;
  s.prescan = m_PrescanStatus == 1;
  // A prescan adds its binarisation to the test filters only; s.page keeps its own filter type.
  // Needs s.prescan set first.
  s.testFilterType = s.prescan ? AddBinarizeFilterType(m_dwFilterType) : m_dwFilterType;
  s.blankSkipSheet = m_bBlankSkipSheet;
  s.spreadSheet = m_bSpreadSheet;
  s.skipBlankSkip = m_bSkipBlankSkip;
  s.readWholeDuplex = m_bReadWholeDuplex;
  s.duplexAtDefine = m_Cycle.DuplexWhenDefineScanMode();
  s.detectPageSizeRead = m_bDetectPageSizeRead;
  s.patchCodes = IsPatchcodeOn();
  // When set, DetectImageWidth asks the scanner for the span; otherwise it searches the scanned
  // lines for it.
  s.imageSizeReply = (m_ExtendedInquiry[28] & vz::kCapImageSize) != 0;
  s.brightness = static_cast<int32_t>(Long(t.m_Brightness));
  s.contrast = static_cast<int32_t>(Long(t.m_Contrast));
  s.blankSkipSlice = static_cast<int32_t>(Long(t.m_BlankSkipSlice));
  vz::ScanWindowInputs wi;
  wi.detectWidthThreshold = m_nDetectWidthThreshold;
  wi.blankSkipThreshold = m_nBlankSkipThreshold;
  wi.deskewThreshold = m_nDeskewThreshold;
  wi.patchcodeThreshold = m_nPatchcodeThreshold;
  // The reader takes entry 0 of the resulting thresholds for the front and entry 1 for the back.
  s.window = vz::SetScanWindowValues(wi, nullptr);
  s.detected = vz::Span{m_nDetectedXPosition, m_nDetectedImageWidth};
  // Steers StartPage when no sheet is held whole: true starts a new sheet, false can serve the
  // back from what the front's read left.
  s.cycleFront = m_bFront2;
  m_Sheet.BeginSession(session);
}
