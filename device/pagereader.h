// Reading one page's data from the scanner and handing it out in pieces: the
// READ transfers (read-ahead for duplex sheets, colour smoothing at 100 dpi,
// the end of the page with its residue) and the four reading strategies
// (simplex, fast mode, duplex mono, duplex colour) in their three modes
// (stream, whole page, delivery from a held page).
//
// Portable: the driver supplies the scanner, the data messages and the
// filters through PageReadHost, and the page buffers as plain byte ranges.
// Every write into those ranges is bounds-checked; a page that does not fit
// ends with PIX_ERR_MEMORY before a byte is written past the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device/sidestream.h"
#include "device/wholesheet.h"

namespace vz {

// The outcome of one READ(10): all bytes arrived, or the page ended within
// it with `residue` bytes (as the scanner reported them) not transferred.
struct ReadOutcome {
  bool end = false;
  uint32_t residue = 0;
};

// Bytes that really arrived of a request of `asked` bytes: a residue above
// the request counts as nothing received, never as a wrapped length.
constexpr uint32_t ReceivedBytes(uint32_t asked, uint32_t residue) { return residue >= asked ? 0 : asked - residue; }

// Filter word masks the strategies use.
inline constexpr uint32_t kFilterPieceMask = 0x5D2;      // run on each piece
inline constexpr uint32_t kFilterWholeMask = 0xDFF;      // run on a held page
inline constexpr uint32_t kFilterWholeOnlyMask = 0x82D;  // need the whole page
inline constexpr uint32_t kFilterBinarisedMask = 0x33;   // lines come out binarised
inline constexpr uint32_t kFilterFolioDoneMask = 0x8F7;  // already run on a composed folio

// One call of the filter pipeline on lines held in memory.
struct FilterCall {
  uint32_t mask = 0;
  bool front = true;
  uint8_t* data = nullptr;
  int32_t width = 0;  // pixels
  uint32_t lines = 0;
  uint32_t bytesPerLine = 0;  // a delivered line (binarised lines are 1-bit)
};

class PageReadHost {
 public:
  virtual ~PageReadHost() = default;
  // One READ(10) of n bytes into dst. Other failures are thrown (SDKErrorC).
  virtual ReadOutcome ReadScanner(uint8_t* dst, uint32_t n) = 0;
  // The same, naming the READ asked for next when this one ends good: a
  // scanner connection that can carries it right behind this one.
  virtual ReadOutcome ReadScannerThen(uint8_t* dst, uint32_t n, std::span<uint8_t> next) { return ReadScanner(dst, n); }
  // A new data piece of n bytes for the caller, replacing none; null when
  // memory is short. The piece stays the host's (the caller's message).
  virtual uint8_t* NewPiece(uint32_t n) = 0;
  // The valid bytes of the current piece.
  virtual void SetPieceLength(uint32_t n) = 0;
  // A failed read: the current piece is deleted.
  virtual void DropPiece() = 0;
  // Whether the caller takes pieces whose bytes are made when they are
  // taken (SharePiece).
  virtual bool SharesPieces() { return false; }
  // A new data piece of n bytes that `source` makes when the caller takes
  // them, replacing none; false when memory is short.
  virtual bool SharePiece(std::shared_ptr<const SDKDataSourceC> source, uint32_t n) { return false; }
  // The filter pipeline, in place. Answers the bytes the data holds after
  // it: deskew and border cuts may shorten it. Without a pipeline the lines
  // keep their count at the delivered line size.
  virtual uint64_t RunFilters(const FilterCall& c) { return uint64_t(c.lines) * c.bytesPerLine; }
  // A duplex sheet just read whole, before its sides are split out: a host
  // that filters on other threads may take both sides now. `split` writes
  // one side's `sideBytes` bytes as the reader hands them to the filters,
  // on any thread, until the host has taken or dropped the sheet's sides;
  // `call` is the reader's filter call on each side (no data, the side flag
  // unset). Answers the sheet's ticket; 0 when the host does not take them.
  virtual uint64_t FilterSidesAhead(const FilterCall& call, uint64_t sideBytes,
                                    const std::function<void(bool front, uint8_t* dst)>& split) {
    return 0;
  }
  // The side `call.front` of the sheet `ticket` as filtered ahead, where
  // the reader would make `call`: the bytes the filters left, valid until
  // the next call; nothing when the reader is to filter the side itself.
  virtual std::optional<std::span<const uint8_t>> SideFilteredAhead(uint64_t ticket, const FilterCall& call) {
    return std::nullopt;
  }
  // A duplex sheet about to be read whole, its sides expected at about
  // `sideBytes` each and filtered with `call`: a host that filters on other
  // threads may get the sides' memory ready meanwhile.
  virtual void PrepareSidesAhead(const FilterCall& call, uint64_t sideBytes) {}
  // The side SideFilteredAhead gave, lent to pieces that the caller makes
  // from it as it takes them; null when the host lends none.
  virtual std::shared_ptr<const std::vector<uint8_t>> LendSideFilteredAhead() { return nullptr; }
  // The front of a held duplex sheet is about to wait for the filter
  // threads: a host may read the next sheet meanwhile.
  virtual void WhileSidesFilter() {}
  // The abort form of OBJECT POSITION after a failed read.
  virtual void AbortFeed() = 0;
  // The driver is ending: no further transfer may start.
  virtual bool EndRequested() { return false; }
  virtual void Log(const char*) {}
  // Whether the log takes lines: the reader builds per-request lines only then.
  virtual bool LogOn() { return false; }
};

enum class ReadStrategy { Simple, HighSpeed, Duplex, DuplexColour };

// The strategy of a request: fast mode (300 dpi, ScanningSpeed 1) without a
// composed folio page doubles lines; the duplex strategies need a combined
// duplex read (duplex at the last DEFINE SCAN MODE, no page-size detection
// read, no patch codes).
ReadStrategy ChooseReadStrategy(bool fastMode, bool folioHeld, int32_t samplesPerPixel, bool duplexRead);

// Sizes and switches of one page, as the page start set them (the sizes
// from the batch's TransferSizes).
struct PageReadSetup {
  uint32_t bytesPerTransfer = 0;
  uint32_t bytesPerTransferWidth = 0;
  uint32_t originalBytesPerTransferWidth = 0;  // 0: same as bytesPerTransferWidth
  uint32_t bytesPerWidth = 0;                  // binarised line
  uint32_t filterBytesPerWidth = 0;            // one side's line at BitsPerSample
  uint32_t outputBytesPerLine = 0;             // the page session's bytesPerLine
  uint32_t maxTransferLength = 65503;          // m_dwMaxTransferLength
  uint32_t filterType = 0;                     // m_dwFilterType
  int32_t filterWidth = 0;                     // GetImageWidthWithMargin
  int32_t samplesPerPixel = 1;
  bool fastMode = false;
  bool duplexRead = false;
  bool folioHeld = false;   // the sheet reader holds a folio page
  bool folioReady = false;  // that page is composed
  bool model150 = false, revisionDE = false;
  int32_t frontParts = 1, backParts = 1;  // share of each side in a colour duplex line
  int32_t backLineOffset = 0;             // lines the back lags the front in the stream
  bool readAhead = false;
  uint32_t readAheadLead = 0;  // 2 x backLineOffset
  bool invert = false;         // 1-bit, TransparencyType 1, switches read
  // Colour smoothing at 100 dpi: the scanner sends smoothingWidth bytes for
  // every bytesPerTransferWidth delivered, in smoothingSamples planes.
  bool smoothing = false;
  uint32_t smoothingWidth = 0;  // m_BytesPerTransferWidthSmoothing
  int32_t smoothingSamples = 3;
  bool wholePage = false;  // m_nReadMode 1 at page start
  // The side of the sheet this page is, as the filters see it: a side served
  // on its own (held whole, or sent by the scanner as a page of its own) is
  // the back when this is false; a sheet read as one duplex stream starts
  // with its front and turns to its back at BeginBack.
  bool front = true;
  bool simulated = false;  // no scanner: zeros up to simulatedBytes
  uint64_t simulatedBytes = 0;
};

// Averages each group of three source bytes of a line into one destination
// byte; groups never reach past the source line or the destination line.
// Returns the bytes written (dstWidth x lines).
uint32_t FilterSmoothing(uint8_t* dst, const uint8_t* src, uint32_t srcLen, uint32_t srcWidth, uint32_t dstWidth);

class PageReader {
 public:
  PageReader(PageReadHost& host, std::span<uint8_t> page, std::span<uint8_t> side)
      : m_host(host), m_page(page), m_side(side) {}

  // A new sheet: all counters reset, the front side next.
  void BeginSheet(const PageReadSetup& setup);
  // The back side of the sheet just read: delivered from memory.
  void BeginBack();

  // The side is served from a sheet held in memory instead of the scanner:
  // its lines, cut to `window` (pixels of the side) when one is given.
  // Call after BeginSheet; the sheet's bytes must outlive the side.
  void ServeHeld(const HeldSheet& sheet, bool front, std::optional<Span> window);

  // The side is an image held apart, filtered already, whose lines go out as
  // they are: `bytes` of it, kept alive by `image` while a piece refers to
  // it. Each piece is made from it when the caller takes it (or copied out
  // now when the caller takes only pieces of its own, or the lines are
  // inverted). Call after BeginSheet.
  void ServeImage(std::shared_ptr<const std::vector<uint8_t>> image, uint32_t bytes);

  // Automatic page size: the scanner sends lines of `sourceLine` bytes across
  // the whole automatic width and each request's lines are cut to `window`
  // (pixels of `bitsPerSample` bits). The page's first bytes, read ahead for the width detection,
  // come from `prefix` before the scanner is read again. Call after
  // BeginSheet; `prefix` must outlive the side.
  void CutFromSource(uint32_t sourceLine, int32_t bitsPerSample, Span window, std::span<const uint8_t> prefix);

  // One request of the page data delivery: fills the host's piece (or, in
  // the whole-page read, the page buffer) and answers true at the end of the
  // side, after the last piece. Failures are thrown.
  bool Next();

  // The next sheet read while the last one is still being delivered: its
  // whole read goes on to its end, its sides are offered to the host's
  // filter threads only once it becomes the sheet delivered
  // (HandHeldSidesOver), so that the last sheet's sides are not dropped.
  // Answers once the sheet is held; a failed read throws, after the reader
  // has done what it does on a failure.
  void ReadSheetAhead();
  void HandHeldSidesOver();
  // A sheet of about `streamBytes` about to be read whole: the host may get
  // memory for its sides ready while the scanner reads it.
  void PrepareSidesAhead(uint64_t streamBytes);
  // A failure met while the sheet was read ahead, thrown at the side's
  // first request, where the read would have met it.
  void FailAtNext(int32_t code) { m_failAtNext = code; }

  // The transfer layer: fills n bytes of the current side at dst (through the
  // read-ahead when it is on). Answers false at the end of the page, with
  // Residue() the bytes not filled. A caller that reads straight from the
  // scanner may name the transfer it asks for next when this one is filled
  // (`next`, the same kind of transfer); it must then ask for exactly that
  // one unless it stops reading the page.
  bool ReadTransfer(uint8_t* dst, uint32_t n, std::span<uint8_t> next = {});
  // One request of a strategy for the next bytes of the side: the transfer
  // layer with the request's log lines.
  bool ReadRequest(uint8_t* dst, uint32_t n);

  // The page buffer's stream is shared with pieces that split their side
  // out of it when they are taken, where nothing between the read and the
  // caller's copy needs the side's bytes. The share must be over the page
  // buffer given at construction; the reader does not keep it alive.
  void ShareStream(const std::shared_ptr<StreamShare>& share) { m_share = share; }

  int32_t Mode() const { return m_mode; }
  // The side being delivered (the filters' side flag).
  bool Front() const { return m_front && m_setup.front; }
  uint32_t Residue() const { return m_residue; }
  uint32_t Offset() const { return m_offset; }
  uint32_t ReadAheadLines() const { return m_readAheadLines; }
  const PageReadSetup& Setup() const { return m_setup; }

 private:
  // The filter word with what a composed folio page already had run.
  uint32_t Filters() const;
  uint32_t Origin() const;
  // Bytes of one side's share of `lines` stream lines.
  uint64_t SideBytes(uint32_t lines) const;
  uint8_t* Piece(uint32_t n, const char* who);
  void CheckPage(uint64_t offset, uint64_t n, const char* who) const;
  [[noreturn]] void Fail(const char* who, int32_t code);
  bool ReadEx(uint8_t* dst, uint32_t n, std::span<uint8_t> next = {});
  bool ReadHeld(uint8_t* dst, uint32_t n);
  bool ReadCut(uint8_t* dst, uint32_t n);
  bool ReadSmoothed(uint8_t* dst, uint32_t n);
  void Lower(uint32_t received);
  void FinishPiece(uint8_t* data, uint32_t bytes, uint32_t lines, uint32_t room);
  // The filters of `mask` on `lines` lines at `data`; the bytes they leave
  // (`bytes` when none ran); never more than `room`, the bytes handed in.
  uint32_t Filter(uint32_t mask, uint8_t* data, uint32_t lines, uint32_t bytes, uint64_t room, const char* who);
  bool SimpleRead();
  bool HighSpeedRead();
  bool DuplexRead();
  bool WholePageRead();
  bool DeliverHeld();
  bool DeliverImage();
  bool DeliverSide();
  // The held duplex sheet's sides offered to the host's filter threads.
  void FilterSidesAhead();
  // The call FilterSidesAhead makes on `lines` of each side; mask 0 when the
  // sides stay with this thread.
  FilterCall SidesAheadCall(uint32_t lines) const;
  void SplitSide(uint8_t* dst, const uint8_t* src, uint64_t srcBytes, bool front);
  vzdev::SideLayout LayoutOf(bool front) const;
  // Whether a side piece may go out as the stream's lines, split as it is
  // taken: no filter, inversion or edge emphasis works on the piece first.
  bool Shareable() const;
  // A side piece of `lines` stream lines at `at` in the page buffer, handed
  // out over the shared stream.
  void SharePiece(uint64_t at, uint32_t lines, bool front, const char* who);
  // A piece of `n` bytes at `at` in an image held apart, made from it as the
  // caller takes it.
  void ShareImagePiece(const std::shared_ptr<const std::vector<uint8_t>>& image, uint64_t at, uint32_t n,
                       const char* who);
  void EndFront();

  PageReadHost& m_host;
  std::span<uint8_t> m_page;
  std::span<uint8_t> m_side;
  std::weak_ptr<StreamShare> m_share;
  PageReadSetup m_setup;
  ReadStrategy m_strategy = ReadStrategy::Simple;
  int32_t m_mode = 0;
  bool m_front = true;
  bool m_sheetHeld = false;  // the whole sheet's stream is in m_page
  uint32_t m_bytesPerTransfer = 0, m_lineCount = 0, m_bytesPerRead = 0;
  uint32_t m_linesRead = 0, m_used = 0, m_offset = 0;
  uint32_t m_residue = 0;
  uint64_t m_simulatedLeft = 0;
  bool m_readAheadEnd = false;
  uint32_t m_readAheadBytes = 0, m_readAheadLines = 0, m_handedBytes = 0, m_handedLines = 0;
  uint32_t m_streamBytes = 0;  // stream bytes held after a whole-sheet read
  uint32_t m_sideSize = 0, m_sidePos = 0;
  bool m_sideFilled = false;
  const uint8_t* m_sideData = nullptr;                     // the side delivered: m_side, or the host's filtered side
  std::shared_ptr<const std::vector<uint8_t>> m_sideLent;  // the host's filtered side, lent to the pieces
  uint64_t m_aheadTicket = 0;                              // the held sheet's sides as the host took them ahead
  bool m_holdSides = false;                                // read ahead: the sides wait for HandHeldSidesOver
  int32_t m_failAtNext = 0;                                // a read-ahead's failure, thrown at the next request
  // A side served from a held sheet.
  bool m_serveHeld = false, m_heldFront = true;
  HeldSheet m_held;
  std::optional<Span> m_window;
  uint32_t m_heldLine = 0;
  std::vector<uint8_t> m_heldScratch;
  // An image served as it is.
  std::shared_ptr<const std::vector<uint8_t>> m_image;
  uint32_t m_imageBytes = 0;
  // Lines cut out of wider source lines.
  bool m_cut = false;
  uint32_t m_sourceLine = 0;
  int32_t m_cutBits = 8;
  Span m_cutWindow;
  std::span<const uint8_t> m_prefix;
  size_t m_prefixPos = 0;
  bool m_sourceEnd = false;
};

}  // namespace vz
