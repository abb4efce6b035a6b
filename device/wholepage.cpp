// Whole sheets read before their sides are delivered: blank sides skipped,
// the page width found where the page size is detected, the patch code
// looked for, and the sides then served from memory. Runs on the scan thread.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/bmpwriter.h"
#include "device/cscanner.h"
#include "device/deskewsize.h"
#include "device/duplexsplit.h"
#include "device/formattext.h"
#include "device/marginpixels.h"
#include "device/patchcode.h"
#include "device/transfersizes.h"
#include "isis/sdkprompt.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

// Filter masks of the blank test: the binarisations (and, for a prescan,
// everything but the piece filters); a spread page also removes its
// borders and deskews.
constexpr uint32_t kTestMask = 0x33;
constexpr uint32_t kPrescanTestMask = 0xDF3;
constexpr uint32_t kSpreadMask = 0x804;
constexpr uint32_t kBorderPaperBox = 0x800;
constexpr uint32_t kFrontSideOnly = 0x1000;
constexpr uint32_t kTextEnhanceBit = 0x20;
// Panel status: Stop pressed.
constexpr int32_t kPanelStop = 2;

long Long(SDKTagBaseC& tag) { return tag.GetLong(0); }
int32_t Resolution(SDKTagBaseC& tag) { return static_cast<int32_t>(tag.GetRational(0)); }

// A side of the held sheet at the page's line count: in the fast mode the
// scanner sent every second line, and each is written twice. `dst` holds
// the side's lines (twice as many in the fast mode).
void CopySideAtPageLines(const vz::HeldSheet& held, bool front, bool fast, uint8_t* dst) {
  const uint32_t lines = vz::CopyHeldSide(held, front, 0, held.SideLines(), dst);
  if (fast) vzdev::DoubleLinesInPlace(dst, held.sideLine, lines);
}

}  // namespace

bool CScannerDriver::ReadWholePageAndCheckBlank() {
  auto& t = m_TagMembers;
  LogText("ReadWholePageAndCheckBlank");
  if (CallTwainYieldProc()) ScanStopByPanel();
  if (m_bScanStop || m_bPanelStop) {
    m_bScanStop = false;
    ExecStopBatchCommand(false);
  }
  if (m_bScanCancel) {
    ExecAbortCommand(false);
    LogThrow("ReadWholePageAndCheckBlank", PIX_ERR_CANCEL);
    SDKThrow(PIX_ERR_CANCEL);
  }
  // The new sheet goes where the filter threads may still read the last.
  CancelThreadFilteredSides();
  RenewLostPageAreas();
  m_Sheet.BeginWholeSheet();
  if (m_Sheet.wholeSheet.IsEmpty()) SDKThrow(PIX_ERR_MEMORY);

  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t scannerBits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  const int32_t bits = static_cast<int32_t>(Long(t.m_BitsPerSample));
  const int32_t xres = Resolution(t.m_XResolution), yres = Resolution(t.m_YResolution);
  const bool fast = vz::IsFastMode(xres, Long(t.m_ScanningSpeed));
  const vz::ScanGeometry g = Geometry();

  // One side's line as scanned; the held stream carries both sides when the
  // sheet is read as a whole duplex sheet.
  const uint32_t sideLine =
      m_Sizes.originalBytesPerTransferWidth ? m_Sizes.originalBytesPerTransferWidth : m_Sizes.bytesPerTransferWidth;
  const uint32_t sideLineSmoothing =
      m_Sizes.originalBytesPerTransferWidthSmoothing ? m_Sizes.originalBytesPerTransferWidthSmoothing : sideLine;
  uint32_t S = sideLine, S2 = sideLineSmoothing;
  if (m_bReadWholeDuplex) {
    S = vz::DuplexTransferLine(sideLine, m_nFrontParts, m_nBackParts);
    S2 = vz::DuplexTransferLine(sideLineSmoothing, m_nFrontParts, m_nBackParts);
  }

  // 1. The sheet, read whole into the blank-skip buffer.
  vz::PageReadSetup setup;
  setup.bytesPerTransferWidth = S;
  setup.bytesPerTransfer = S;
  setup.maxTransferLength = m_dwMaxTransferLength;
  setup.samplesPerPixel = spp;
  setup.smoothing = IsColourSmoothing();
  setup.smoothingWidth = S2;
  setup.smoothingSamples = m_bReadWholeDuplex ? m_nFrontParts + m_nBackParts : spp;
  setup.simulated = IsSimulated();
  setup.simulatedBytes = m_dwSimulatedBytesLeft;
  uint32_t size = 0;
  try {
    vz::PageReader reader(ReadingHost(), m_Sheet.wholeSheet.Span(), {});
    reader.BeginSheet(setup);
    size = vz::ReadWholeSheet(reader, m_Sheet.wholeSheet.Span(), S, m_dwMaxTransferLength);
  } catch (const SDKErrorC& e) {
    SendDriverStatusToPanel(0, 0);
    ExecAbortCommand(true);
    LogThrow("ReadWholePageAndCheckBlank", e.code);
    throw;
  }
  vz::HeldSheet& held = m_Sheet.held;
  held.data = m_Sheet.wholeSheet.Span().data();
  held.bytes = size;
  held.streamLine = S;
  held.sideLine = m_bReadWholeDuplex && spp == 1 ? S / 2 : sideLine;
  held.interleaved = m_bReadWholeDuplex;
  held.samplesPerPixel = spp;
  held.bitsPerSample = scannerBits;
  held.model150 = IsModel150();
  held.revisionDE = m_bRevisionDE != 0;
  held.backLineOffset = m_nBackLineOffset;

  // 2. The side's dimensions.
  const bool detect = Long(t.m_DetectPageSize) == 1;
  const int32_t W = detect ? m_Sizes.originalWidthForDetectPageSize : g.GetImageWidthWithMargin(m_nMarginXLength);
  const uint32_t B = held.sideLine;
  // The fast mode holds every second line: each side doubles them.
  const int32_t H = static_cast<int32_t>(held.SideLines() * (fast ? 2u : 1u));
  LogPrintf("ReadWholePageAndCheckBlank; ImageWidth = %d, ImageHeight = %d", W, H);
  if (H < 1) {
    LogThrow("ReadWholePageAndCheckBlank", PIX_ERR_NOPAGE);
    SDKThrow(PIX_ERR_NOPAGE);
  }

  // 3. The front, split out of the held sheet, for the tests.
  const uint64_t sideBytes = uint64_t(B) * uint32_t(H);
  std::unique_ptr<uint8_t[]> front(new (std::nothrow) uint8_t[sideBytes]);
  if (!front) {
    SendDriverStatusToPanel(0, 0);
    ExecAbortCommand(true);
    LogThrow("ReadWholePageAndCheckBlank.2", PIX_ERR_MEMORY);
    SDKThrow(PIX_ERR_MEMORY);
  }
  CopySideAtPageLines(held, true, fast, front.get());

  uint32_t mask = m_PrescanStatus == 1 ? kPrescanTestMask : kTestMask;
  if (m_bSpreadSheet)
    mask |= kSpreadMask;
  else
    mask &= ~kBorderPaperBox;
  uint32_t filter = m_dwFilterType;
  if (m_PrescanStatus == 1) {
    filter = AddBinarizeFilterType(filter);
    ResetBinalizeState();
  }
  vz::ScanWindowInputs wi;
  wi.detectWidthThreshold = m_nDetectWidthThreshold;
  wi.blankSkipThreshold = m_nBlankSkipThreshold;
  wi.deskewThreshold = m_nDeskewThreshold;
  wi.patchcodeThreshold = m_nPatchcodeThreshold;
  const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
  const int32_t brightness = static_cast<int32_t>(Long(t.m_Brightness));
  const int32_t contrast = static_cast<int32_t>(Long(t.m_Contrast));
  // The binarised test copy has the output's lines; otherwise the scanner's.
  const bool binarised = (filter & mask & kTestMask) != 0;
  const uint32_t filterLine = binarised ? vz::LineSize(W, bits, spp) : B;
  auto runFilters = [&](uint8_t* side, bool isFront, uint32_t word) {
    if (word == 0 || word == kFrontSideOnly) return;
    const int32_t rc = FilterProc(word, isFront, side, W, H, spp, bits, static_cast<int32_t>(filterLine), brightness,
                                  contrast, window.deskew[isFront ? 0 : 1]);
    if (rc < 0) SDKThrow(rc);
  };
  // A spread sheet whose span the scanner reports is cut to that span before
  // its sides are filtered: the span is where the sheet lies as scanned,
  // while straightening moves the sheet within the side.
  const bool cutBeforeFilters =
      m_bSpreadSheet && detect && !m_bSizeByDeskew && (m_ExtendedInquiry[28] & vz::kCapImageSize) != 0;
  const uint32_t frontWord = (filter & mask) | kFrontSideOnly;
  if (!cutBeforeFilters) {
    // A spread side with automatic size: sized by its deskew where the deskew
    // measures the page, else kept whole for the composition's cut.
    const DeskewWidthScope deskewWidth(*this, !(m_bSpreadSheet && detect) ? DeskewWidth::Announced
                                              : m_bSizeByDeskew           ? DeskewWidth::Measured
                                                                          : DeskewWidth::Whole);
    runFilters(front.get(), true, frontWord);
  }

  auto sideRecord = [&](uint8_t* image, vzdev::ImageRecord r) {
    r.image = image;
    r.bpp = binarised ? bits : scannerBits;
    r.spp = spp;
    r.layout = 1;
    r.sync = static_cast<int32_t>(filterLine / uint32_t(std::max(1, spp)));
    return r;
  };
  const int32_t marginLines =
      static_cast<int32_t>(int64_t(std::max(0, m_nMarginYLength)) * yres * 10 / 254) / (fast ? 2 : 1);
  const bool deskew = Long(t.m_Deskew) != 0;
  vz::TestRegions regions;
  if (detect)
    regions = DetectImageWidth(front.get(), W, H, B, mask);
  else
    regions =
        vz::BlankTestRegions(W, H, deskew, LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth))), marginLines);
  vzdev::ImageRecord region = sideRecord(front.get(), regions.region);
  vzdev::ImageRecord page = sideRecord(front.get(), regions.page);

  // 4. The front.
  m_Sheet.frontExists = true;
  {
    std::lock_guard<std::recursive_mutex> lock(m_BatchSepLock);
    m_nPatchTypeFront = 0;
    m_nJobSepState = 0;
  }
  const bool patches = IsPatchcodeOn();
  const bool simulated = IsSimulated();
  if (patches && !m_bSpreadSheet) {
    // Only the leading part of the page carries a patch.
    const int32_t limit =
        (deskew ? 0 : marginLines) + static_cast<int32_t>(yres * 0.22) + static_cast<int32_t>(yres * 3.75);
    const int32_t y = static_cast<int32_t>(Long(t.m_YPosition));
    if (y + page.height > limit) page.height = std::max(0, limit - y);
    CheckPatchOfSide(page, true);
  }
  if (m_bDetectPageSizeRead || m_nPatchTypeFront != 0) {
    m_Sheet.frontExists = true;
  } else if (m_bBlankSkipSheet) {
    m_Sheet.frontExists = m_bSkipBlankSkip || simulated ||
                          !IsBlank(true, &region, static_cast<int32_t>(Long(t.m_BlankSkipSlice)), window.blankPage[0]);
  } else if (m_bSpreadSheet && held.interleaved) {
    ComposeFolioPage(front.get(), W, H, B, filterLine, mask,
                     cutBeforeFilters ? std::optional<uint32_t>(frontWord) : std::nullopt);
    m_Sheet.folioReady = true;
    if (patches) CheckPatchOfSide(m_Sheet.folio.record(), true);
  }
  LogPrintf("m_bFrontIsExist = %d", m_Sheet.frontExists ? 1 : 0);

  // 5. The back, split into the same buffer.
  m_Sheet.backExists = false;
  const bool bothSides = m_bDuplexWhenDefineScanMode || m_bBlankSkipSheet;
  if (bothSides && held.interleaved) CopySideAtPageLines(held, false, fast, front.get());
  {
    std::lock_guard<std::recursive_mutex> lock(m_BatchSepLock);
    m_nPatchTypeBack = 0;
  }
  if (patches) m_Sheet.backExists = m_bDuplexWhenDefineScanMode;
  if (m_bDetectPageSizeRead) {
    m_Sheet.backExists = m_bDuplexWhenDefineScanMode;
  } else if (m_bBlankSkipSheet && held.interleaved) {
    runFilters(front.get(), false, filter & mask);
    if (detect) region.x_pos = W - (page.x_pos + page.width) + page.width / 10;
    m_Sheet.backExists = m_bSkipBlankSkip || simulated ||
                         !IsBlank(false, &region, static_cast<int32_t>(Long(t.m_BlankSkipSlice)), window.blankPage[1]);
  }
  LogPrintf("m_bBackIsExist = %d", m_Sheet.backExists ? 1 : 0);

  if (Long(t.m_TwainScanMode) != 1 && GetPanelStatus() == kPanelStop) ScanStopByPanel();

  // 6. What is served next.
  return m_Sheet.ServeHeldSides();
}

vz::TestRegions CScannerDriver::DetectImageWidth(uint8_t* front, int32_t width, int32_t height, uint32_t bytesPerLine,
                                                 uint32_t filterMask) {
  auto& t = m_TagMembers;
  const int32_t xres = Resolution(t.m_XResolution), yres = Resolution(t.m_YResolution);
  const bool fast = vz::IsFastMode(xres, Long(t.m_ScanningSpeed));
  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t scannerBits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  const vz::ScanGeometry g = Geometry();
  vz::ScanWindowInputs wi;
  wi.detectWidthThreshold = m_nDetectWidthThreshold;
  const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);

  std::optional<vz::Span> found;
  if (m_ExtendedInquiry[28] & vz::kCapImageSize) {
    LogText("ExecReadImageSize");
    try {
      const vz::DetectedWidth reply = ReadImageSizeReply();
      found = vz::Span{reply.x, reply.width};
    } catch (const SDKErrorC& e) {
      LogThrow("DetectImageWidth", e.code);
      throw;
    }
  } else {
    // The lines of the top and bottom margin hold no sheet edge worth trusting.
    int32_t skip = std::max(0, static_cast<int32_t>(int64_t(yres) * m_nMarginYLength * 1000 / 25400));
    if (fast) skip /= 2;
    vzdev::ImageRecord search;
    search.image = front;
    search.y_pos = skip;
    search.width = (m_dwFilterType & kTextEnhanceBit) ? width / 64 * 64 : width;
    search.height = std::max(0, height - 2 * skip);
    search.sync = static_cast<int32_t>(bytesPerLine / uint32_t(std::max(1, spp)));
    search.bpp = scannerBits;
    search.spp = spp;
    search.layout = 1;
    int32_t x = 0, w = 0;
    if (search.height > 0 && DetectWidth(true, &search, &x, &w, window.detectWidth[0])) {
      found = vz::Span{x, w};
      if ((m_bDuplexWhenDefineScanMode || m_bSpreadSheet) && m_Sheet.held.interleaved && w > 0) {
        // The back may reach further than the front: both spans count.
        const uint64_t bytes = uint64_t(bytesPerLine) * uint32_t(height);
        std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[bytes]);
        if (back) {
          CopySideAtPageLines(m_Sheet.held, false, fast, back.get());
          const uint32_t word = m_dwFilterType & filterMask;
          if (word)
            FilterProc(word, false, back.get(), width, height, spp, static_cast<int32_t>(Long(t.m_BitsPerSample)),
                       static_cast<int32_t>(bytesPerLine), static_cast<int32_t>(Long(t.m_Brightness)),
                       static_cast<int32_t>(Long(t.m_Contrast)), window.deskew[1]);
          search.image = back.get();
          int32_t bx = 0, bw = 0;
          if (DetectWidth(false, &search, &bx, &bw, window.detectWidth[1]) && bw > 0)
            found = vz::JoinMirroredBack(*found, {bx, bw}, width);
        }
      }
    }
  }

  vz::DetectLimits limits;
  limits.wholeWidth = width;
  limits.originalWidth = m_Sizes.originalWidthForDetectPageSize;
  limits.maximumWidth = g.GetMaximumWidth();
  limits.minimumWidth = g.GetMinimumWidth();
  limits.margin = Long(t.m_Margin) == 1;
  limits.marginPixels = vz::MarginPixels(m_nMarginXLength, xres);
  limits.pageWidthLimit = g.GetMaximumWidth();
  limits.revisionDE = m_bRevisionDE != 0;
  const vz::Span span = vz::LimitFoundSpan(found, limits);
  m_nDetectedXPosition = span.x;
  m_nDetectedImageWidth = span.width;
  LogPrintf("m_nDetectedXPosition=%d, m_nDetectedImageWidth=%d", m_nDetectedXPosition, m_nDetectedImageWidth);
  const int32_t marginLines = static_cast<int32_t>(int64_t(std::max(0, m_nMarginYLength)) * yres * 10 / 254);
  const std::optional<vz::TestRegions> regions = vz::DetectedRegions(span, height, Long(t.m_Deskew) != 0, marginLines);
  if (!regions) {
    LogThrow("DetectImageWidth", PIX_ERR_SOFTWARE);
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  return *regions;
}

void CScannerDriver::CheckPatchOfSide(const vzdev::ImageRecord& page, bool bFront) {
  auto& t = m_TagMembers;
  int32_t type = 0;
  if (page.width > 0 && page.height > 0) {
    vzdev::PatchCodeReader::Settings settings;
    settings.simulatePatch = ReadIniInt("SimulatePatch", 0) != 0;
    vzdev::PatchCodeReader::Hooks hooks;
    hooks.log = [this](const std::string& line) { LogText(line.c_str()); };
    // The operator answers through the one prompt, so an unattended host
    // never blocks.
    hooks.askSimulated = [] {
      switch (SDKPrompt(nullptr, "Patch II ?", "Patchcode", MB_YESNOCANCEL)) {
        case IDYES: return 2;
        case IDNO: return 5;
        default: return 0;
      }
    };
    hooks.showResult = [](const std::string& text) { SDKPrompt(nullptr, text.c_str(), "Patchcode", MB_OK); };
    // A page on which no patch was found is kept for the log's reader only
    // while the log is on, in the temporary folder.
    settings.saveImage = ReadIniInt("SaveImage", 0) != 0 && IsDriverLogOn();
    hooks.saveCandidate = [this](const std::vector<uint8_t>& bytes) {
      char temp[MAX_PATH] = {};
      const DWORD n = GetTempPathA(sizeof temp, temp);
      if (n == 0 || n >= sizeof temp) return;
      SYSTEMTIME now;
      GetLocalTime(&now);
      const std::string name = vzdev::PatchCandidateFileName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                                             now.wSecond, now.wMilliseconds);
      std::ofstream out(std::filesystem::path(temp) / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) LogPrintf("patch candidate not written to %s", name.c_str());
    };
    vzdev::PatchCodeReader reader(settings, hooks);
    vz::ScanWindowInputs wi;
    wi.patchcodeThreshold = m_nPatchcodeThreshold;
    const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
    vzdev::ImageRecord grey;
    const vzdev::ImageRecord* copy = GrayImage().GetImage(bFront, &page, &grey);
    type = reader.IsPatchCode(bFront, page, copy, Resolution(t.m_XResolution), Resolution(t.m_YResolution),
                              window.patchcode[bFront ? 0 : 1], static_cast<int32_t>(Long(t.m_PatchOrientation)),
                              static_cast<uint32_t>(Long(t.m_DetectPatchType)));
  }
  std::lock_guard<std::recursive_mutex> lock(m_BatchSepLock);
  (bFront ? m_nPatchTypeFront : m_nPatchTypeBack) = type;
  if (page.width > 0 && page.height > 0) m_bThisPageIsJobSeparator = type != 0;
  m_dwBlankSkipTime = 0;
  m_nJobSepState = GetPatchCodeAction(type, m_nDetectJobSepAtBatchStart);
  m_dwJobSepTime = m_nJobSepState != 0 ? GetTickCount() : 0;
}

void CScannerDriver::StartHeldSideRead(vz::PageReader& reader, vz::PageReadSetup setup) {
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  const vzdev::ImageRecord& folio = m_Sheet.folio.record();
  if (m_Sheet.folioReady && folio.image) {
    ServeImageAsPage(reader, setup, folio.image, static_cast<uint32_t>(folio.GetImageSize()),
                     static_cast<uint32_t>(folio.GetLineSize()), folio.spp, folio.bpp, folio.width, true);
    return;
  }
  if (ServeDeskewedSide(reader, setup)) return;
  if (ServeThreadFilteredSide(reader, setup)) return;
  reader.BeginSheet(setup);
  std::optional<vz::Span> window;
  if (Long(m_TagMembers.m_DetectPageSize) == 1) window = vz::Span{m_nDetectedXPosition, m_nDetectedImageWidth};
  reader.ServeHeld(m_Sheet.held, m_Sheet.currentFront, window);
}

void CScannerDriver::ComposeFolioPage(uint8_t* front, int32_t width, int32_t height, uint32_t bytesPerLine,
                                      uint32_t filterLine, uint32_t filterMask,
                                      std::optional<uint32_t> unfilteredFrontWord) {
  auto& t = m_TagMembers;
  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t bits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  const int32_t bitsOut = static_cast<int32_t>(Long(t.m_BitsPerSample));
  const bool fast = vz::IsFastMode(Resolution(t.m_XResolution), Long(t.m_ScanningSpeed));
  auto fail = [&](int32_t code) {
    LogThrow("ComposeFolioPage", code);
    SDKThrow(code);
  };
  // The back, split out of the held sheet (its lines doubled in the fast
  // mode, as the front's were) and filtered as the front was.
  const uint64_t bytes = uint64_t(std::max(bytesPerLine, filterLine)) * uint32_t(height);
  std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[bytes]);
  if (!back) fail(PIX_ERR_MEMORY);
  CopySideAtPageLines(m_Sheet.held, false, fast, back.get());
  const bool detect = Long(t.m_DetectPageSize) == 1;
  const bool sizedByDeskew = detect && m_bSizeByDeskew && (m_dwFilterType & filterMask & vzdev::filter::kDeskew) != 0;
  const int32_t depth = (m_dwFilterType & filterMask & 0x33) ? bitsOut : bits;
  if (unfilteredFrontWord) {
    // Both sides as scanned, cut to the span the scanner reported (the
    // back's mirrored), then filtered and straightened within it.
    const vzdev::FolioWindows cut = vzdev::FolioCutWindows(width, m_nDetectedXPosition, m_nDetectedImageWidth);
    const uint32_t rawLine = vz::LineSize(cut.width, bits, spp);
    for (auto [side, x] : {std::pair{front, cut.frontX}, std::pair{back.get(), cut.backX}})
      if (!vzdev::CutSideInPlace(side, bytesPerLine, rawLine, height, spp, bits, x, cut.width)) fail(PIX_ERR_SOFTWARE);
    width = cut.width;
    filterLine = depth == bits ? rawLine : vz::LineSize(cut.width, bitsOut, spp);
    vz::ScanWindowInputs wi;
    wi.deskewThreshold = m_nDeskewThreshold;
    const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
    if (const uint32_t word = *unfilteredFrontWord; word != 0 && word != kFrontSideOnly) {
      const DeskewWidthScope deskewWidth(*this, DeskewWidth::Whole);
      const int32_t rc = FilterProc(word, true, front, width, height, spp, bitsOut, static_cast<int32_t>(filterLine),
                                    static_cast<int32_t>(Long(t.m_Brightness)),
                                    static_cast<int32_t>(Long(t.m_Contrast)), window.deskew[0]);
      if (rc < 0) fail(rc);
    }
  }
  if (const uint32_t word = m_dwFilterType & filterMask) {
    const DeskewWidthScope deskewWidth(*this, sizedByDeskew ? DeskewWidth::Measured
                                              : detect      ? DeskewWidth::Whole
                                                            : DeskewWidth::Announced);
    const int32_t rc = FilterProc(word, false, back.get(), width, height, spp, bitsOut,
                                  static_cast<int32_t>(filterLine), static_cast<int32_t>(Long(t.m_Brightness)),
                                  static_cast<int32_t>(Long(t.m_Contrast)), m_nDeskewThreshold);
    if (rc < 0) fail(rc);
  }
  // The sides' size after their filters: a deskewed side is cut to the
  // window, a detected page to its span.
  const vz::ScanGeometry g = Geometry();
  int32_t sideWidth = width, sideHeight = height;
  int32_t backWidth = -1;  // the front's unless the deskew measured each side
  if (sizedByDeskew) {
    // Each side as its deskew measured it, both less the margins scanned
    // above and below the sheet.
    const vzdev::CImageFilters& f = Filters();
    sideWidth = f.m_nDeskewedWidthSide[0];
    backWidth = std::clamp(f.m_nDeskewedWidthSide[1], 0, width);
    // The longer of the lengths the deskew measured keeps the whole sheet;
    // without one, the lines read less the margins.
    sideHeight = std::max(f.m_nDeskewedLengthSide[0], f.m_nDeskewedLengthSide[1]);
    if (sideHeight <= 0) sideHeight = height - 2 * vz::DeskewMarginLines(m_nMarginYLength, Resolution(t.m_YResolution));
    sideHeight = std::min(sideHeight, height);
  } else if (unfilteredFrontWord) {
    // Cut before the filters, which kept the span's width.
  } else if (Long(t.m_DetectPageSize) == 1) {
    // Both sides cut to the span found, the back's mirrored; their deskew
    // kept them whole for this cut.
    const vzdev::FolioWindows cut = vzdev::FolioCutWindows(width, m_nDetectedXPosition, m_nDetectedImageWidth);
    const uint32_t line = vz::LineSize(cut.width, depth, spp);
    for (auto [side, x] : {std::pair{front, cut.frontX}, std::pair{back.get(), cut.backX}})
      if (!vzdev::CutSideInPlace(side, filterLine, line, height, spp, depth, x, cut.width)) fail(PIX_ERR_SOFTWARE);
    sideWidth = cut.width;
  } else if (Long(t.m_Deskew) == 0 && !(m_dwFilterType & filterMask & vzdev::filter::kDeskew)) {
    sideHeight = std::min(height, g.AddMarginToLength(static_cast<int32_t>(Long(t.m_ImageLength)), m_nMarginYLength));
  } else {
    sideWidth = g.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
    sideHeight = static_cast<int32_t>(Long(t.m_ImageLength));
  }
  // Never more than the side's buffer holds.
  sideWidth = std::clamp(sideWidth, 0, width);
  if (backWidth < 0) backWidth = sideWidth;
  const uint32_t sync = vz::LineSize(std::max(sideWidth, backWidth), depth, 1);
  sideHeight = std::clamp<int32_t>(
      sideHeight, 0, static_cast<int32_t>(bytes / std::max<uint64_t>(1, uint64_t(sync) * uint32_t(std::max(1, spp)))));
  auto record = [&](uint8_t* image, int32_t w) {
    vzdev::ImageRecord r;
    r.image = image;
    r.width = w;
    r.height = sideHeight;
    r.sync = static_cast<int32_t>(vz::LineSize(w, depth, 1));
    r.bpp = depth;
    r.spp = spp;
    r.layout = 1;
    return r;
  };
  const vzdev::ImageRecord left = record(front, sideWidth), right = record(back.get(), backWidth);
  // A composition that fails ends the page: an uncomposed buffer is never
  // delivered as the spread page.
  if (const int rc = FilterFolio(m_Sheet.folio, &left, &right); rc != vzdev::kFolioOk) {
    m_Sheet.folio.Free();
    fail(rc);
  }
  if (IsDriverLogOn()) {
    // The composed page, for the log's reader: in the temporary folder, under
    // a name no other driver instance uses.
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n > 0 && n < sizeof temp) {
      const std::string name = vz::Format("folio-%lu-%p-%lu.bmp", static_cast<unsigned long>(GetCurrentProcessId()),
                                          static_cast<void*>(this), static_cast<unsigned long>(GetTickCount()));
      if (!vz::WriteBitmapFile(std::filesystem::path(temp) / name, m_Sheet.folio.record()))
        LogPrintf("folio page not written to %s", name.c_str());
    }
  }
}

void CScannerDriver::ReadAheadUntilSide(ReadAheadAt at) {
  auto& t = m_TagMembers;
  const bool atLoad = at == ReadAheadAt::PageLoaded, atStart = at == ReadAheadAt::PageStart,
             atRead = at == ReadAheadAt::Read;
  // At a data request the sheet is due whatever the separation says; at page
  // start a read mode set back to direct (a cancel) ends the loop too.
  while (atRead || (m_nBatchSepStatus != 1 && !(atStart && m_Sheet.mode == ReadMode::Direct))) {
    try {
      if (ReadWholePageAndCheckBlank()) return;
      // Both sides blank: the sheet goes, the next one is scanned. At
      // page-loaded time the rescans also clear the panel's Stop.
      if (atLoad) {
        CheckPanelStop();
        StopReadAheadAtPageLoaded();
      } else {
        StopBatchIfAsked(nullptr);
      }
      if (atRead) {
        if (Long(t.m_ScanAhead) == 0) ExecScanCommand(true, false, false);
      } else if (m_PrescanStatus == 0) {
        if (atLoad || (!m_bScanCancel && !m_bPanelStop)) {
          if (GetManualFeed() == 1) {
            m_dwNoPageTime = GetTickCount();
            SDKThrow(PIX_ERR_NOPAGE);
          }
          if (Long(t.m_ScanAhead) == 0) ExecScanCommand(true, false, atLoad);
        }
      } else {
        m_PrescanStatus = 2;
        uint32_t a = 0, b = 0;
        bool apply = false;
        // Only the page-loaded read keeps the widths the prescan updated.
        if (UpdateBytesPerRead(a, b, apply) && apply && atLoad) {
          m_Sizes.originalBytesPerTransferWidth = a;
          m_Sizes.originalBytesPerTransferWidthSmoothing = b;
        }
        if (atStart && (GetManualFeed() == 1 || GetManualFeed() == 3)) SDKThrow(PIX_ERR_NOPAGE);
        if (atLoad || (!m_bScanCancel && !m_bPanelStop)) ExecScanCommand(true, false, atLoad);
      }
    } catch (const SDKErrorC& e) {
      const int32_t feed = GetManualFeed();
      const bool stopped = m_bScanCancel || m_bPanelStop;
      const bool noPage = e.code == PIX_ERR_NOPAGE;
      if (!noPage || stopped || feed == 0) {
        if (atLoad && m_bPanelStop) ClearPanelStop();
        if ((atStart && stopped && noPage) || (atRead && stopped)) {
          ClearPanelStop();
          LogText(atStart ? "ScanPageStart ScanCancel" : "ScanReadData ScanCancel");
        }
        if (!atRead && noPage && feed == 0) m_dwNoPageTime = GetTickCount();
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        throw;
      }
      // No paper yet: wait for the panel's Start or for paper, and scan on.
      if (feed == 2 || atRead) {
        WaitForUserOperationInCaseOfKorvanPanel(true, true);
        SendDriverStatusToPanel(1, 0);
        if (atStart)
          ExecScanCommand(true, true, true);
        else if (atRead || Long(t.m_ScanAhead) == 0)
          ExecScanCommand(true, false, true);
      } else {
        WaitForPaperFeed(2, true);
        ExecScanCommand(true, atStart, true);
        SendDriverStatusToPanel(1, 0);
      }
    }
  }
}

void CScannerDriver::StopReadAheadAtPageLoaded() {
  if (!m_bScanStop && !m_bPanelStop) return;
  m_bScanStop = false;
  ClearPanelStop();
  if (Long(m_TagMembers.m_ScanAhead) == 0) {
    SendDriverStatusToPanel(0, 0);
    m_Sheet.mode = ReadMode::Direct;
    m_bFront2 = true;
    LogText("ScanPageLoaded because of a stop");
    SDKThrow(PIX_ERR_CANCEL);
  }
  ExecStopBatchCommand(false);
}

void CScannerDriver::BlankSkipReadAheadAtPageLoaded() {
  auto& t = m_TagMembers;
  if (m_Sheet.stopAfterHeld) {
    // The sheet read ahead when the stop came has been delivered.
    m_Sheet.stopAfterHeld = false;
    SendDriverStatusToPanel(0, 0);
    m_Sheet.mode = ReadMode::Direct;
    m_bFront2 = true;
    LogText("ScanPageLoaded because of the stop after the sheet read ahead");
    SDKThrow(PIX_ERR_CANCEL);
  }
  // The batch's scan set-up, made here because the sheet is scanned before
  // the batch starts.
  m_bFront2 = true;
  LoadBrightnessContrastData();
  GetPageSize();
  SetInternalMargin();
  const vz::ScanGeometry g = Geometry();
  // The window as the batch start fixes it (a model that scans widths in
  // steps of 32 included), so that the sheet is read at the width its sides
  // are delivered with; the blank-skip set-up is made again on that window,
  // or the batch start would find its snapshot changed, start the set-up
  // over and lose the back of the sheet read here.
  if (Long(t.m_DetectPageSize) == 1) {
    t.m_ImageWidth.AssignLong(g.LimitImageWidth(g.GetMaximumWidth()));
    t.m_ImageLength.AssignLong(g.GetMaximumLength());
    FixScanWindow(true);
  } else {
    FixScanWindow();
  }
  InitializeBlankSkip();
  m_nWindowWidth = LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  m_nWindowLength = static_cast<int32_t>(Long(t.m_ImageLength));
  SetFilterType();
  FixBitsPerSampleOfScanner();
  SetBytesPerRead();
  InitializeOriginalWidthForBlankSkip();
  SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  ExecPrescan();
  ExecScanCommand(true, false, true);
  ReadAheadUntilSide(ReadAheadAt::PageLoaded);
  // A stop that came with the last sheet read: without scan-ahead a sheet
  // that has a side to deliver is still delivered (it has left the feeder),
  // and the batch ends at the next page-loaded check.
  if (m_Sheet.mode == ReadMode::FromBuffer && (m_bScanStop || m_bPanelStop) && Long(t.m_ScanAhead) == 0) {
    m_bScanStop = false;
    ClearPanelStop();
    m_Sheet.stopAfterHeld = true;
    LogText("ScanPageLoaded: stop after the sheet read ahead");
    return;
  }
  StopReadAheadAtPageLoaded();
}

void CScannerDriver::ExecReadToDetectWidthBuffer(uint64_t size) {
  auto fail = [&](int32_t code) {
    LogThrow("ExecReadToDetectWidthBuffer", code);
    SDKThrow(code);
  };
  RenewLostPageAreas();
  if (m_Sheet.detectWidth.IsEmpty() && !m_Sheet.detectWidth.Allocate(vz::SheetReader::kDetectWidthBytes))
    fail(PIX_ERR_MEMORY);
  LendPageAreas();
  const uint32_t S =
      m_Sizes.originalBytesPerTransferWidth ? m_Sizes.originalBytesPerTransferWidth : m_Sizes.bytesPerTransferWidth;
  if (S == 0) fail(PIX_ERR_SOFTWARE);
  const std::span<uint8_t> buffer(m_Sheet.detectWidth.GetData(), m_Sheet.detectWidth.GetLength());
  // Never more than the buffer holds, in whole lines.
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, buffer.size() / S * S));
  LogPrintf("ExecReadToDetectWidthBuffer; Buffer = %#08llx, Size = %u",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer.data())), want);
  m_Sheet.detectWidthData = true;
  m_Sheet.detectWidthBytes = 0;
  vz::PageReadSetup setup;
  setup.bytesPerTransferWidth = S;
  setup.bytesPerTransfer = S;
  setup.maxTransferLength = m_dwMaxTransferLength;
  setup.samplesPerPixel = static_cast<int32_t>(Long(m_TagMembers.m_SamplesPerPixel));
  setup.smoothing = IsColourSmoothing();
  setup.smoothingWidth =
      m_Sizes.originalBytesPerTransferWidthSmoothing ? m_Sizes.originalBytesPerTransferWidthSmoothing : S;
  setup.smoothingSamples = setup.samplesPerPixel;
  vz::PageReader reader(ReadingHost(), buffer, {});
  reader.BeginSheet(setup);
  const uint32_t chunkMax = std::max(S, m_dwMaxTransferLength / S * S);
  while (m_Sheet.detectWidthBytes < want) {
    const uint32_t chunk = std::min(chunkMax, want - m_Sheet.detectWidthBytes);
    const uint32_t after = m_Sheet.detectWidthBytes + chunk;
    try {
      if (!reader.ReadTransfer(buffer.data() + m_Sheet.detectWidthBytes, chunk,
                               buffer.subspan(after, std::min(chunkMax, want - after)))) {
        m_Sheet.detectWidthBytes += chunk - std::min(chunk, reader.Residue());
        fail(PIX_ERR_SHORTPAGE);
      }
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_SHORTPAGE) LogThrow("ExecReadToDetectWidthBuffer", e.code);
      throw;
    }
    m_Sheet.detectWidthBytes += chunk;
  }
}

std::optional<vz::DetectedWidth> CScannerDriver::DetectWidthInHeadLines(uint32_t firstLine, uint32_t lines) {
  const uint32_t S =
      m_Sizes.originalBytesPerTransferWidth ? m_Sizes.originalBytesPerTransferWidth : m_Sizes.bytesPerTransferWidth;
  if (!m_Sheet.detectWidthData || S == 0) return std::nullopt;
  const uint32_t held = m_Sheet.detectWidthBytes / S;
  if (firstLine >= held) return std::nullopt;
  const int32_t spp = static_cast<int32_t>(Long(m_TagMembers.m_SamplesPerPixel));
  vzdev::ImageRecord search;
  search.image = m_Sheet.detectWidth.GetData();
  search.y_pos = static_cast<int32_t>(firstLine);
  search.width = m_Sizes.originalWidthForDetectPageSize;
  search.height = static_cast<int32_t>(std::min(lines, held - firstLine));
  search.sync = static_cast<int32_t>(S / uint32_t(std::max(1, spp)));
  std::vector<uint8_t> front;
  if (DetectionLinesInterleaved()) {
    // Each line carries both sides: the front's lines are split out.
    const vz::HeldSheet sheet = DetectedDuplexHeld(m_Sheet.detectWidth.GetData(), held * S);
    front.resize(uint64_t(sheet.sideLine) * uint32_t(search.height));
    vz::CopyHeldSide(sheet, true, firstLine, uint32_t(search.height), front.data());
    search.image = front.data();
    search.y_pos = 0;
    search.sync = static_cast<int32_t>(sheet.sideLine / uint32_t(std::max(1, spp)));
  }
  search.bpp = static_cast<int32_t>(Long(m_TagMembers.m_BitsPerSampleOfScanner));
  search.spp = spp;
  search.layout = 1;
  vz::ScanWindowInputs wi;
  wi.detectWidthThreshold = m_nDetectWidthThreshold;
  const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
  int32_t x = 0, w = 0;
  if (search.width <= 0 || search.height <= 0 || !DetectWidth(true, &search, &x, &w, window.detectWidth[0]))
    return std::nullopt;
  return vz::DetectedWidth{x, w};
}

void CScannerDriver::StartDetectedPageRead(vz::PageReader& reader) {
  auto& t = m_TagMembers;
  const uint32_t S = m_Sizes.originalBytesPerTransferWidth;
  // With the whole scanned width found, the scan is the page already; its
  // first lines, read for the detection, still come first.
  const bool headLinesHeld = m_Sheet.detectWidthData && m_Sheet.detectWidthBytes > 0;
  if (S == 0 || (S == m_Sizes.bytesPerTransferWidth && !headLinesHeld)) return;
  std::span<const uint8_t> prefix;
  if (m_Sheet.detectWidthData && !m_Sheet.detectWidth.IsEmpty())
    prefix = std::span<const uint8_t>(m_Sheet.detectWidth.GetData(),
                                      std::min<size_t>(m_Sheet.detectWidthBytes, m_Sheet.detectWidth.GetLength()));
  m_Sheet.detectWidthData = false;
  reader.CutFromSource(S, static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner)),
                       vz::Span{static_cast<int32_t>(Long(t.m_XPosition)), static_cast<int32_t>(Long(t.m_ImageWidth))},
                       prefix);
}

bool CScannerDriver::DetectionLinesInterleaved() {
  return m_bDuplexWhenDefineScanMode && !m_bDetectPageSizeRead && m_Sheet.mode == ReadMode::Direct && !IsPatchcodeOn();
}

vz::HeldSheet CScannerDriver::DetectedDuplexHeld(const uint8_t* data, uint32_t bytes) {
  const int32_t spp = static_cast<int32_t>(Long(m_TagMembers.m_SamplesPerPixel));
  const uint32_t S = m_Sizes.originalBytesPerTransferWidth;
  vz::HeldSheet held;
  held.data = data;
  held.bytes = S ? bytes / S * S : 0;
  held.streamLine = S;
  const int32_t parts = std::max(1, m_nFrontParts + m_nBackParts);
  held.sideLine =
      spp == 1 ? S / 2 : static_cast<uint32_t>(uint64_t(S) * uint32_t(std::max(1, m_nFrontParts)) / uint32_t(parts));
  held.interleaved = true;
  held.samplesPerPixel = spp;
  held.bitsPerSample = static_cast<int32_t>(Long(m_TagMembers.m_BitsPerSampleOfScanner));
  held.model150 = IsModel150();
  held.revisionDE = m_bRevisionDE != 0;
  held.backLineOffset = m_nBackLineOffset;
  return held;
}

bool CScannerDriver::DetectedDuplexSheet(const vz::PageReadSetup& setup) {
  if (!setup.duplexRead || Long(m_TagMembers.m_DetectPageSize) != 1 || m_Sheet.mode != ReadMode::Direct ||
      m_Sizes.originalBytesPerTransferWidth == 0)
    return false;
  // The front follows its detection lines; the back, a front held so.
  return m_bFront2 ? m_Sheet.detectWidthData : m_Sheet.detectedDuplexHeld;
}

void CScannerDriver::StartDetectedDuplexSide(vz::PageReader& reader, vz::PageReadSetup setup) {
  auto& t = m_TagMembers;
  const uint32_t S = m_Sizes.originalBytesPerTransferWidth;
  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t scannerBits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  if (m_bFront2) {
    // The sheet whole: the lines read for the detection, then the rest.
    const std::span<uint8_t> buffer = m_Sheet.wholeSheet.Span();
    uint32_t prefix = 0;
    if (m_Sheet.detectWidthData && !m_Sheet.detectWidth.IsEmpty()) {
      const uint64_t held = std::min<uint64_t>(m_Sheet.detectWidthBytes, m_Sheet.detectWidth.GetLength());
      prefix = static_cast<uint32_t>(std::min<uint64_t>(held, buffer.size()) / S * S);
      std::memcpy(buffer.data(), m_Sheet.detectWidth.GetData(), prefix);
    }
    m_Sheet.detectWidthData = false;
    vz::PageReadSetup raw;
    raw.bytesPerTransferWidth = S;
    raw.bytesPerTransfer = S;
    raw.maxTransferLength = m_dwMaxTransferLength;
    raw.samplesPerPixel = spp;
    raw.smoothing = IsColourSmoothing();
    raw.smoothingWidth =
        m_Sizes.originalBytesPerTransferWidthSmoothing ? m_Sizes.originalBytesPerTransferWidthSmoothing : S;
    raw.smoothingSamples = m_nFrontParts + m_nBackParts;
    uint32_t size = prefix;
    try {
      vz::PageReader scanner(ReadingHost(), buffer, {});
      scanner.BeginSheet(raw);
      size += vz::ReadWholeSheet(scanner, buffer.subspan(prefix), S, m_dwMaxTransferLength);
    } catch (const SDKErrorC& e) {
      SendDriverStatusToPanel(0, 0);
      ExecAbortCommand(true);
      LogThrow("ReadDetectedDuplexSheet", e.code);
      throw;
    }
    m_Sheet.held = DetectedDuplexHeld(buffer.data(), size);
  }
  m_Sheet.detectedDuplexHeld = m_bFront2;
  // One side's lines at the span's width; the back's span lies mirrored
  // from the right end of the scanned width.
  vz::Span window{m_nDetectedXPosition, m_nDetectedImageWidth};
  if (!m_bFront2) window = vz::BackWindow(window, m_Sizes.originalWidthForDetectPageSize);
  const uint32_t line = vz::LineSize(window.width, scannerBits, spp);
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  setup.bytesPerTransferWidth = line;
  setup.bytesPerTransfer = std::max(line, m_dwMaxTransferLength / std::max(1u, line) * line);
  reader.BeginSheet(setup);
  reader.ServeHeld(m_Sheet.held, m_bFront2, window);
}
