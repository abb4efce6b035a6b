// Page data delivery: the tags of each page, and its data read from the
// scanner in pieces through the page reader, with the page's byte and line
// accounting and the fast mode's extra line (SideDelivery, the side's own
// state), and the dummy pages that replay an earlier error. Runs on the scan
// thread.
//
// A page's way from the READ to the application's buffer:
//  1. app thread   PIX_DRV_SPAGE starts the scan thread (sdklib/sdkscan.cpp),
//                  which runs the page loop (sdklib/sdkscanloop.cpp): page
//                  start (device/scancycle.cpp), which ends by making the
//                  page's session (BeginPageSession, device/sheethost.cpp)
//                  that the sheet reader keeps; tags and data (this file).
//  2. scan thread  ScanReadData -> StartPageRead -> SheetReader::StartPage
//                  (device/sheetreader.cpp): the page reader of the side, a
//                  new read or a sheet held in memory, set up from the
//                  session.
//  3. scan thread  PageReader::Next (device/readstrategies.cpp) picks the
//                  strategy; ReadTransfer (device/readxfer.cpp) asks
//                  ReadHost::ReadScannerThen (below) -> ExecRead
//                  (scsi/sdkcmdlayer.h, scsi/sdksti.cpp).
//  4. runner       the Still Image runner thread (scsi/stirunner.cpp) sends
//                  the escape; the device writes into the page buffer
//                  (device/pagebuffers.cpp).
//  5. scan thread  stream mode: a piece per READ, shared over the page
//                  buffer's stream (device/sidestream.cpp) or copied and
//                  filtered (device/filterproc.cpp). Whole sheet: its sides go
//                  to the filter threads (device/duplexahead.cpp,
//                  device/duplexfilters.cpp) while the next sheet is read
//                  (device/nextsheet.cpp); a held sheet (blank skip) is tested
//                  first (device/wholepage.cpp, device/filterahead.cpp).
//  6. scan thread  ScanReadData counts the piece (SideDelivery,
//                  device/pagedelivery.cpp: the fast mode's extra line
//                  dropped, whole lines at the side's end); the loop queues
//                  it (m_qScan, sdklib/sdkqueue.h); fix-up stages on the
//                  framework's filter thread (sdklib/sdkfixq.cpp) when asked,
//                  then the application queue.
//  7. app thread   PIX_DRV_DATA -> PutData (sdklib/sdkscan.cpp) ->
//                  SDKMsgDataC::CopyOut (sdklib/sdkmsg.cpp): the piece's bytes,
//                  split out of the stream or the filtered side as they are
//                  taken, land in the application's buffer.
#include <algorithm>
#include <cstring>
#include <new>

#include "device/cscanner.h"
#include "device/formattext.h"
#include "device/hostrecord.h"
#include "device/pagedelivery.h"
#include "device/tagvalue.h"
#include "device/transfersizes.h"
#include "isis/tagnumbers.h"
#include "scsi/readsend.h"
#include "sdklib/sdkmsg.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

SDKMsgPtr TagLong(uint16_t tag, intptr_t value) { return std::make_unique<SDKMsgTagLongC>(tag, value); }

}  // namespace

// The page reader's view of the driver: READ(10) through the command layer,
// the caller's data message, the abort of the feed.
class CScannerDriver::ReadHost final : public vz::PageReadHost {
 public:
  explicit ReadHost(CScannerDriver& d) : m_d(d) {}
  SDKMsgC** target = nullptr;

  vz::ReadOutcome ReadScanner(uint8_t* dst, uint32_t n) override { return ReadScannerThen(dst, n, {}); }
  vz::ReadOutcome ReadScannerThen(uint8_t* dst, uint32_t n, std::span<uint8_t> next) override {
    vz::ReadCDB cdb, following;
    cdb.TransferLength.Set(n);
    following.TransferLength.Set(uint32_t(next.size()));
    try {
      if (next.empty())
        m_d.ExecRead(cdb, dst, n);
      else
        m_d.ExecReadThen(cdb, dst, n, following, next.data(), uint32_t(next.size()));
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_SHORTPAGE) throw;
      return {true, m_d.GetLastResidue()};
    }
    return {};
  }
  uint8_t* NewPiece(uint32_t n) override {
    DropPiece();
    SDKMsgDataPtr msg = CreateDataMessage(n);
    if (!msg) return nullptr;
    uint8_t* data = msg->GetData();
    *target = msg.release();
    return data;
  }
  // A side piece the application's data call splits out of the stream.
  bool SharesPieces() override { return true; }
  bool SharePiece(std::shared_ptr<const SDKDataSourceC> source, uint32_t n) override {
    DropPiece();
    *target = new (std::nothrow) SDKMsgDataC(0, std::move(source), n);
    return *target != nullptr;
  }
  void SetPieceLength(uint32_t n) override {
    if (*target) static_cast<SDKMsgDataC*>(*target)->SetLength(n);
  }
  void DropPiece() override {
    delete *target;
    *target = nullptr;
  }
  // The pipeline on one side's lines, in place; a filter the page needs and
  // cannot run throws. The data then holds the page as the filters left it.
  uint64_t RunFilters(const vz::FilterCall& c) override {
    auto& t = m_d.m_TagMembers;
    vzdev::FilterOutput out;
    m_d.FilterProc(c.mask, c.front, c.data, c.width, static_cast<int32_t>(c.lines),
                   static_cast<int32_t>(Long(t.m_SamplesPerPixel)), static_cast<int32_t>(Long(t.m_BitsPerSample)),
                   static_cast<int32_t>(c.bytesPerLine), static_cast<int32_t>(Long(t.m_Brightness)),
                   static_cast<int32_t>(Long(t.m_Contrast)), m_d.m_nDeskewThreshold, &out);
    if (out.length <= 0 || out.bytesPerWidth <= 0) return 0;
    return uint64_t(out.length) * uint64_t(out.bytesPerWidth);
  }
  // Both sides of a duplex sheet read whole to the filter threads.
  uint64_t FilterSidesAhead(const vz::FilterCall& call, uint64_t sideBytes,
                            const std::function<void(bool, uint8_t*)>& split) override {
    return m_d.FilterDuplexSidesAhead(call, sideBytes, split);
  }
  std::optional<std::span<const uint8_t>> SideFilteredAhead(uint64_t ticket, const vz::FilterCall& call) override {
    return m_d.DuplexSideFilteredAhead(ticket, call);
  }
  void PrepareSidesAhead(const vz::FilterCall& call, uint64_t sideBytes) override {
    m_d.PrepareDuplexSidesAhead(call, sideBytes);
  }
  std::shared_ptr<const std::vector<uint8_t>> LendSideFilteredAhead() override {
    return m_d.m_DuplexFilterThreads.LendServed();
  }
  void WhileSidesFilter() override { m_d.ReadNextSheetWhileFiltering(); }
  void AbortFeed() override { m_d.ExecAbortCommand(true); }
  bool EndRequested() override { return m_d.m_bEndDriver; }
  void Log(const char* text) override { m_d.LogText(text); }
  bool LogOn() override { return m_d.IsDriverLogOn(); }

 private:
  CScannerDriver& m_d;
};

vz::PageReadHost& CScannerDriver::ReadingHost() {
  if (!m_Reading.host) m_Reading.host = std::make_unique<ReadHost>(*this);
  return *m_Reading.host;
}

CScannerDriver::PageReading::PageReading() = default;
CScannerDriver::PageReading::~PageReading() = default;

int32_t CScannerDriver::ScanForwardTags(uint32_t flags) {
  auto& t = m_TagMembers;
  LogText("ScanForwardTags");
  SDKBaseClassC::ScanForwardTags(flags);
  QueueScanMessage(TagLong(TAG_FILTER_DESKEW, Long(t.m_Deskew)));
  const bool front = m_bBlankSkipSheet ? m_Sheet.currentFront : m_bFront2.load();
  QueueScanMessage(TagLong(TAG_LASTPAGE_SIDE, front ? 0 : 1));
  if (Switch(vz::HostSwitch::CatchBatchStartError) && m_Cycle.StartFailed()) return 0;
  if (m_BatchSep.State().batchSepStatus == 1) {
    LogPrintf("ScanForwardTags skipped because m_nBatchSepStatus = %d", m_BatchSep.State().batchSepStatus);
    return 0;
  }
  QueueScanMessage(TagLong(TAG_BRIGHTNESS, Long(t.m_BrightnessAuto) ? -3 : Long(t.m_Brightness)));
  QueueScanMessage(TagLong(TAG_CONTRAST, Long(t.m_ContrastAuto) ? 0 : Long(t.m_Contrast)));
  // Folio as the batch's settings were taken, as its end reports it too.
  QueueScanMessage(TagLong(TAG_USER32, m_Panel.Snapshot().Duplex == 3 ? 1 : 0));

  // The page's width is its session's line, but for a deskewed page of
  // automatic size, which announces the window (or what the deskew measures).
  const vz::PageSession& page = m_Sheet.Session();
  int32_t width = page.sheet.detectPageSize && page.sheet.deskew ? page.sheet.limitedImageWidth : page.lineWidth;
  int32_t length = static_cast<int32_t>(Long(t.m_ImageLength));
  if (m_Sheet.folioReady && m_Sheet.folio.record().image) {
    // The composed spread page: both sides side by side.
    width = m_Sheet.folio.record().width;
    length = m_Sheet.folio.record().height;
  } else if (Long(t.m_DetectPageSize) == 1) {
    length = static_cast<int32_t>(int64_t(Resolution(t.m_YResolution)) * m_nAutoLength / 1200);
    // The held side is straightened now, so that the page announces the
    // size the deskew measured and is delivered with.
    if (Long(t.m_Deskew) != 0 && m_bSizeByDeskew && m_Sheet.mode == ReadMode::FromBuffer) {
      if (const std::optional<vz::DeskewedPageSize> measured = m_Sheet.MeasureHeldSideByDeskew(SheetHost())) {
        width = measured->width;
        length = measured->length;
      }
    }
  } else if (Long(t.m_Deskew) == 0) {
    length = page.sheet.geometry.AddMarginToLength(m_nWindowLength, m_nMarginYLength);
  }
  QueueScanMessage(TagLong(TAG_SAMPLESPERPIXEL, Long(t.m_SamplesPerPixel)));
  QueueScanMessage(TagLong(TAG_BITSPERSAMPLE, Long(t.m_BitsPerSample)));
  QueueScanMessage(TagLong(TAG_IMAGEWIDTH, width));
  QueueScanMessage(TagLong(TAG_IMAGELENGTH, length));
  return 0;
}

int32_t CScannerDriver::ScanReadFirstData(uint32_t, SDKMsgC** message) {
  LogText("ScanReadFirstData");
  if (message) *message = nullptr;
  // The separation check at the start of the page's data.
  ExecBatchSep(false);
  LogText("ScanReadFirstData finish");
  return 0;
}

int32_t CScannerDriver::ScanReadData(uint32_t flags, SDKMsgC** message) {
  auto emptyGoes = [&] {
    if (!message || !*message) return;
    if ((*message)->GetType() == SDK_MSG_DATA && static_cast<SDKMsgDataC*>(*message)->GetLength() == 0) {
      delete *message;
      *message = nullptr;
    }
  };
  try {
    const int32_t r = ScanReadDataEx(message, flags);
    emptyGoes();
    return r;
  } catch (...) {
    emptyGoes();
    throw;
  }
}

int32_t CScannerDriver::ScanReadDataEx(SDKMsgC** message, uint32_t flags) {
  auto& t = m_TagMembers;
  if (!message) {
    LogThrow("ScanReadData", PIX_ERR_PARAM);
    SDKThrow(PIX_ERR_PARAM);
  }
  *message = nullptr;
  if (Switch(vz::HostSwitch::CatchBatchStartError) && m_Cycle.AnyErrorKept()) {
    // An earlier error is replayed: a white page of the window's size.
    const int32_t bits = static_cast<int32_t>(Long(t.m_BitsPerSample));
    const uint32_t line = vz::LineSize(Long(t.m_ImageWidth), bits, static_cast<int32_t>(Long(t.m_SamplesPerPixel)));
    const uint64_t page = uint64_t(line) * uint64_t(std::max(0L, Long(t.m_ImageLength)));
    const uint32_t n = m_Side.NextDummyBlock(line, page);
    if (n == 0) SDKThrow(PIX_ERR_ENDZONE);
    SDKMsgDataPtr msg = CreateDataMessage(n);
    if (!msg) SDKThrow(PIX_ERR_MEMORY);
    std::memset(msg->GetData(), vz::WhiteFill(bits), n);
    m_Side.DummyOut(n);
    *message = msg.release();
    LogPrintf("ScanReadData return %d bytes dummy data", static_cast<int>(n));
    return 0;
  }
  m_Cycle.KeepError(vz::CycleStep::ReadData, 0);
  // Edge emphasis works on the stream and needs the line after each line:
  // it holds the last line of every piece back until the next one comes.
  // The page's session decides it for the whole page, and the page's line is
  // known once its first read has started.
  const vz::PageSession& page = m_Sheet.Session();
  const bool firstCall = m_Side.FirstPiece();
  auto edgeOn = [&] { return page.edgeHoldBack; };
  auto emphasise = [&](SDKMsgDataC* data, uint32_t lines, int32_t pass) {
    FilterEdgeEmphasis(data ? data->GetData() : nullptr, page.lineWidth, static_cast<int32_t>(lines),
                       static_cast<int32_t>(Long(t.m_SamplesPerPixel)), static_cast<int32_t>(Long(t.m_BitsPerSample)),
                       static_cast<int32_t>(page.bytesPerLine),
                       m_Sheet.reader ? m_Sheet.reader->Front() : m_bFront2.load(),
                       static_cast<int32_t>(Long(t.m_EdgeEmphasisIntensity)), pass);
  };
  auto linesOf = [&](SDKMsgDataC* data) {
    return data && page.bytesPerLine ? data->GetLength() / page.bytesPerLine : 0u;
  };
  try {
    if (m_Side.LastLinePending()) SDKThrow(PIX_ERR_ENDZONE);  // only the held line is left
    const int32_t r = ScanReadDataSub(message, flags);
    auto* data = static_cast<SDKMsgDataC*>(*message);
    if (edgeOn() && data && linesOf(data) > 0) {
      emphasise(data, linesOf(data), firstCall ? 1 : 2);
      if (firstCall) {
        data->SetLength(data->GetLength() - page.bytesPerLine);
        LogText("m_iBytesUsed is decreased 1 line");
      }
    }
    return r;
  } catch (const SDKErrorC& e) {
    auto* data = static_cast<SDKMsgDataC*>(*message);
    const bool edge = edgeOn() || m_Side.LastLinePending();
    if (e.code == PIX_ERR_ENDZONE && edge) {
      if (m_Side.LastLinePending()) {
        // The held line, written by the filter's last pass.
        m_Side.SetLastLinePending(false);
        delete *message;
        *message = nullptr;
        SDKMsgDataPtr last = CreateDataMessage(page.bytesPerLine);
        if (!last) SDKThrow(PIX_ERR_MEMORY);
        emphasise(last.get(), 1, 3);
        *message = last.release();
        LogText("throw last 1 line");
        throw;
      }
      m_Side.SetLastLinePending(!firstCall);
      if (data && linesOf(data) > 0) emphasise(data, linesOf(data), m_Side.LastLinePending() ? 2 : 0);
      if (m_Side.LastLinePending()) return 0;
      throw;
    }
    if (e.code != PIX_ERR_ENDZONE && edge && !firstCall) {
      LogText("free last 1 line");
      emphasise(nullptr, 0, 3);
    }
    if (e.code == PIX_ERR_ENDZONE || !Switch(vz::HostSwitch::CatchBatchStartError)) throw;
    // A page of which part went out already ends with the error: its rest is
    // never made up. Before any data the error is kept for the next
    // page-loaded check and the page is replayed white.
    if (m_Side.PutBufferSize() != 0) throw;
    delete *message;
    *message = nullptr;
    m_Cycle.KeepError(vz::CycleStep::ReadData, e.code);
    LogPrintf("ScanReadData throws %d, and catch it", e.code);
    return 0;
  }
}

vz::PageReadSetup CScannerDriver::PageReadSetupOfPage(const vz::ScanGeometry& g) {
  auto& t = m_TagMembers;
  vz::PageReadSetup s;
  const int32_t xres = static_cast<int32_t>(Resolution(t.m_XResolution));
  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t bits = static_cast<int32_t>(Long(t.m_BitsPerSample));
  s.bytesPerTransfer = m_Sizes.bytesPerTransfer;
  s.bytesPerTransferWidth = m_Sizes.bytesPerTransferWidth;
  s.originalBytesPerTransferWidth = m_Sizes.originalBytesPerTransferWidth;
  s.bytesPerWidth = m_Sizes.bytesPerWidth;
  s.filterBytesPerWidth = m_Sizes.filterBytesPerWidth;  // one side's line at BitsPerSample
  s.maxTransferLength = m_dwMaxTransferLength;
  s.filterType = m_dwFilterType;
  s.filterWidth = g.GetImageWidthWithMargin(m_nMarginXLength);
  s.samplesPerPixel = spp;
  s.fastMode = vz::IsFastMode(xres, Long(t.m_ScanningSpeed));
  s.duplexRead = m_Cycle.DuplexWhenDefineScanMode() && !m_bDetectPageSizeRead && !IsPatchcodeOn();
  s.folioHeld = false;
  s.folioReady = m_Sheet.folioReady;
  s.model150 = IsModel150();
  s.revisionDE = m_bRevisionDE != 0;
  s.frontParts = m_nFrontParts;
  s.backParts = m_nBackParts;
  s.backLineOffset = m_nBackLineOffset;
  s.readAhead = m_bReadAhead;
  s.readAheadLead = m_dwReadAheadLead;
  s.invert = bits == 1 && Long(t.m_TransparencyType) == 1 && vz::AreAppSwitchesRead();
  s.smoothing = IsColourSmoothing();
  s.smoothingWidth = m_Sizes.bytesPerTransferWidthSmoothing;
  s.smoothingSamples = s.duplexRead ? m_nFrontParts + m_nBackParts : spp;
  s.wholePage = m_nReadMode == 1;
  // A side served from a held sheet is the one the blank test left current;
  // any other page is the side the scan cycle is at.
  s.front = m_Sheet.PageFront(m_bFront2);
  s.simulated = IsSimulated();
  s.simulatedBytes = m_dwSimulatedBytesLeft;
  return s;
}

void CScannerDriver::StartPageRead() {
  m_Sheet.StartPage(SheetHost());
  m_Side.SetPageReadStarted();
}

int32_t CScannerDriver::ScanReadDataSub(SDKMsgC** message, uint32_t) {
  LogPrintf(
      "ScanReadData; *ppData = %#08x, m_bDuplex2 = %d, m_bFront2 = %d, m_bCurrentIsFront = %d, "
      "m_dwPutBufferSize = %d",
      0u, m_Cycle.Duplex2() ? 1 : 0, m_bFront2 ? 1 : 0, m_Sheet.currentFront ? 1 : 0,
      static_cast<int>(m_Side.PutBufferSize()));
  if (m_bEndDriver) {
    LogThrow("ScanReadData", PIX_ERR_CANCEL);
    SDKThrow(PIX_ERR_CANCEL);
  }
  if (!m_Side.PageReadStarted()) RenewLostPageAreas();
  if (m_Sheet.page.IsEmpty()) SDKThrow(PIX_ERR_MEMORY);
  // A sheet still to be read whole (and tested) before its side is served.
  if (m_Sheet.mode == ReadMode::ToBuffer && m_Cycle.ScanCommandExecuted() && !m_Side.PageReadStarted()) {
    ReadAheadUntilSide(ReadAheadAt::Read);
    BeginPageSession();  // the page's sheet, read only now
  }
  if (!m_Side.PageReadStarted()) StartPageRead();
  CheckPanelStopWhenDue();

  m_Reading.host->target = message;
  bool end = false;
  try {
    // A side read whole into the page buffer comes back from one request
    // with its first piece: the framework takes a run of requests that bring
    // nothing for a silent scanner and gives the page up after its no-page
    // time-out, however busy those requests were reading.
    do {
      end = m_Sheet.reader->Next();
    } while (!end && !*message && m_Sheet.reader->Mode() != 0 && !m_bEndDriver && !m_bScanCancel);
  } catch (const SDKErrorC& e) {
    m_Sheet.sheetRead = false;
    LogThrow("ScanReadData", e.code);
    throw;
  }
  auto* data = static_cast<SDKMsgDataC*>(*message);
  const vz::PageSession& page = m_Sheet.Session();
  if (!end) {
    if (data) {
      const uint32_t kept = m_Side.Piece(data->GetLength(), page);
      if (kept != data->GetLength()) data->SetLength(kept);
    }
    return 0;
  }
  // The end of the side: whole lines only, the extra fast-mode line dropped.
  if (data) data->SetLength(m_Side.LastPiece(data->GetLength(), page));
  const uint32_t lines = m_Side.Lines(page);
  if (lines == 0) {
    // The scanner ended the sheet before the side's first line: that is no
    // page, and the application is told the sheet came out short.
    m_Sheet.sheetRead = false;
    LogText("ScanReadData; the side ended before its first line");
    LogThrow("ScanReadData", PIX_ERR_SHORTPAGE);
    SDKThrow(PIX_ERR_SHORTPAGE);
  }
  m_Sheet.SideDelivered();
  m_Side.SetSideReadEnded();
  m_Cycle.SideFromScanner();
  QueueScanMessage(TagLong(TAG_IMAGELENGTH, lines));
  LogPrintf("ScanReadData; PageCount = %d, m_dwPutBufferSize = %d, m_dwTotalPagesFromScanner = %d",
            static_cast<int>(m_Cycle.PageCount()), static_cast<int>(m_Side.PutBufferSize()),
            static_cast<int>(m_Cycle.TotalPagesFromScanner()));
  LogPrintf("              PutBuffer; TAG_IMAGELENGTH = %d", static_cast<int>(lines));
  SDKThrow(PIX_ERR_ENDZONE);
}
