// The four page-reading strategies in their three modes: stream (each request
// reads one transfer and hands it on), whole page (the side is read into the
// page buffer first) and delivery (pieces of a held page). Duplex sheets are
// read once: the front goes out as it is read, and its transfers stay in the
// page buffer so that the back is delivered from memory without a READ.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "device/duplexsplit.h"
#include "device/formattext.h"
#include "device/pagereader.h"
#include "device/transfersizes.h"
#include "isis/sdktype.h"
#include "platform/readprofile.h"

namespace vz {

using vzdev::CopyDuplexData;
using vzdev::SplitColourBack;
using vzdev::SplitColourFront;

ReadStrategy ChooseReadStrategy(bool fastMode, bool folioHeld, int32_t samplesPerPixel, bool duplexRead) {
  if (fastMode && !folioHeld) return duplexRead ? ReadStrategy::Duplex : ReadStrategy::HighSpeed;
  if (samplesPerPixel == 1) return duplexRead ? ReadStrategy::Duplex : ReadStrategy::Simple;
  return duplexRead ? ReadStrategy::DuplexColour : ReadStrategy::Simple;
}

namespace {

const char* NameOf(ReadStrategy s) {
  switch (s) {
    case ReadStrategy::Simple: return "SimpleRead";
    case ReadStrategy::HighSpeed: return "HighSpeedRead";
    case ReadStrategy::Duplex: return "ReadDuplexData";
    case ReadStrategy::DuplexColour: return "ReadDuplexColorData";
  }
  return "";
}

void Invert(uint8_t* data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) data[i] = uint8_t(~data[i]);
}

}  // namespace

void PageReader::BeginSheet(const PageReadSetup& setup) {
  m_setup = setup;
  if (m_setup.originalBytesPerTransferWidth == 0) m_setup.originalBytesPerTransferWidth = setup.bytesPerTransferWidth;
  if (m_setup.bytesPerTransferWidth == 0) SDKThrow(PIX_ERR_SOFTWARE);
  m_strategy = ChooseReadStrategy(setup.fastMode, setup.folioHeld, setup.samplesPerPixel, setup.duplexRead);
  // A transfer holds whole lines, at least one.
  const uint32_t w = m_setup.bytesPerTransferWidth;
  m_setup.bytesPerTransfer = std::max(w, setup.bytesPerTransfer / w * w);
  if (m_strategy == ReadStrategy::HighSpeed) {
    // Each line read becomes two: a transfer holds an even number of lines.
    const uint32_t lines = m_setup.bytesPerTransfer / w;
    m_setup.bytesPerTransfer = std::max<uint32_t>(2, lines - lines % 2) * w;
  }
  if (!m_setup.readAhead || m_setup.backLineOffset <= 0) {
    m_setup.readAhead = false;
    m_setup.readAheadLead = 0;
  }
  m_mode = setup.wholePage ? 1 : 0;
  m_front = true;
  m_sheetHeld = false;
  m_linesRead = m_used = m_offset = m_residue = 0;
  m_simulatedLeft = setup.simulatedBytes;
  m_readAheadEnd = false;
  m_readAheadBytes = m_readAheadLines = m_handedBytes = m_handedLines = 0;
  m_streamBytes = 0;
  m_sideSize = m_sidePos = 0;
  m_sideFilled = false;
  m_sideData = nullptr;
  m_aheadTicket = 0;
  m_serveHeld = false;
  m_heldLine = 0;
  m_image.reset();
  m_imageBytes = 0;
  m_cut = false;
  m_prefix = {};
  m_prefixPos = 0;
  m_sourceEnd = false;
  m_bytesPerTransfer = m_setup.bytesPerTransfer;
  m_lineCount = m_bytesPerTransfer / w;
  m_bytesPerRead = (Filters() & kFilterBinarisedMask) ? m_lineCount * m_setup.bytesPerWidth : m_bytesPerTransfer;
}

uint32_t PageReader::Origin() const { return m_setup.backLineOffset > 0 ? uint32_t(m_setup.backLineOffset) : 0; }

void PageReader::BeginBack() {
  m_front = false;
  m_linesRead = 0;
  m_bytesPerTransfer = m_setup.bytesPerTransfer;
  m_lineCount = m_bytesPerTransfer / m_setup.bytesPerTransferWidth;
  if (m_sheetHeld) {
    m_mode = 2;
    m_sideFilled = false;
    m_sidePos = 0;
    return;
  }
  m_mode = 0;
  // The back's first line is the stream line the back lags by.
  m_offset = std::min<uint64_t>(m_used, uint64_t(Origin()) * m_setup.bytesPerTransferWidth);
}

uint32_t PageReader::Filters() const {
  return m_setup.folioHeld && m_setup.folioReady ? m_setup.filterType & ~kFilterFolioDoneMask : m_setup.filterType;
}

uint64_t PageReader::SideBytes(uint32_t lines) const {
  const uint64_t w = m_setup.bytesPerTransferWidth;
  if (m_strategy == ReadStrategy::DuplexColour) {
    const int64_t line = vzdev::ColourSideLineBytes(int64_t(w), m_setup.revisionDE, m_setup.model150);
    return uint64_t(lines) * uint64_t(std::max<int64_t>(0, line));
  }
  return uint64_t(lines) * (w / 2) * (m_setup.fastMode ? 2 : 1);
}

namespace {
// One side of `srcBytes` bytes of a duplex stream written to dst; false
// when a colour line has no layout the split knows.
bool SplitStreamSide(const PageReadSetup& setup, ReadStrategy strategy, uint8_t* dst, const uint8_t* src,
                     uint64_t srcBytes, bool front) {
  readprofile::Timer timer(&readprofile::Counters::splitNs);
  const int64_t w = setup.bytesPerTransferWidth;
  if (strategy == ReadStrategy::DuplexColour) {
    const bool split = front ? SplitColourFront(dst, src, w, int64_t(srcBytes), setup.revisionDE, setup.model150)
                             : SplitColourBack(dst, src, w, int64_t(srcBytes), setup.revisionDE, setup.model150);
    return split || srcBytes == 0;
  }
  CopyDuplexData(1, setup.fastMode, front ? dst : nullptr, front ? nullptr : dst, src, w, int64_t(srcBytes),
                 setup.model150);
  return true;
}
}  // namespace

void PageReader::SplitSide(uint8_t* dst, const uint8_t* src, uint64_t srcBytes, bool front) {
  if (!SplitStreamSide(m_setup, m_strategy, dst, src, srcBytes, front)) Fail("SplitSide", PIX_ERR_SOFTWARE);
}

vzdev::SideLayout PageReader::LayoutOf(bool front) const {
  using Kind = vzdev::SideLayout::Kind;
  vzdev::SideLayout l;
  l.front = front;
  l.step = m_setup.bytesPerTransferWidth;
  if (m_strategy != ReadStrategy::DuplexColour)
    l.kind = m_setup.fastMode ? Kind::MonoFast : Kind::Mono;
  else
    l.kind = m_setup.revisionDE ? Kind::ColourDE : m_setup.model150 ? Kind::Colour150 : Kind::Colour;
  return l;
}

bool PageReader::Shareable() const {
  if (m_share.expired() || !m_host.SharesPieces()) return false;
  if (Filters() & (kFilterPieceMask | kFilterColorEdgeEmphasis)) return false;
  if (m_setup.invert && m_strategy == ReadStrategy::Duplex) return false;
  // Both sides' lines as long as the pieces count them.
  const int64_t perLine = int64_t(SideBytes(1)) / (m_strategy == ReadStrategy::Duplex && m_setup.fastMode ? 2 : 1);
  return perLine > 0 && vzdev::SideLineBytes(LayoutOf(true)) == perLine &&
         vzdev::SideLineBytes(LayoutOf(false)) == perLine;
}

void PageReader::SharePiece(uint64_t at, uint32_t lines, bool front, const char* who) {
  const uint64_t stream = uint64_t(lines) * m_setup.bytesPerTransferWidth;
  bool made = false;
  try {
    if (const std::shared_ptr<StreamShare> share = m_share.lock()) {
      share->Refer(at, stream);
      made =
          m_host.SharePiece(std::make_shared<SidePieceSource>(share, LayoutOf(front), at), uint32_t(SideBytes(lines)));
    }
  } catch (const std::bad_alloc&) {
  }
  if (!made) Fail(who, PIX_ERR_MEMORY);
}

uint8_t* PageReader::Piece(uint32_t n, const char* who) {
  uint8_t* p = m_host.NewPiece(n);
  if (!p) Fail(who, PIX_ERR_MEMORY);
  return p;
}

void PageReader::Lower(uint32_t received) {
  m_bytesPerTransfer = received;
  m_lineCount = received / m_setup.bytesPerTransferWidth;
  m_bytesPerRead = (Filters() & kFilterBinarisedMask) ? m_lineCount * m_setup.bytesPerWidth : received;
}

uint32_t PageReader::Filter(uint32_t mask, uint8_t* data, uint32_t lines, uint32_t bytes, uint64_t room,
                            const char* who) {
  if (mask == 0 || lines == 0) return bytes;
  const uint64_t out =
      m_host.RunFilters({mask, Front(), data, m_setup.filterWidth, lines, m_setup.filterBytesPerWidth});
  // The pipeline works in place and never grows the data: more is a fault.
  if (out > room) Fail(who, PIX_ERR_SOFTWARE);
  return uint32_t(out);
}

void PageReader::FinishPiece(uint8_t* data, uint32_t bytes, uint32_t lines, uint32_t room) {
  bytes = Filter(Filters() & kFilterPieceMask, data, lines, bytes, room, NameOf(m_strategy));
  m_host.SetPieceLength(bytes);
  if (m_setup.invert && m_strategy != ReadStrategy::DuplexColour) Invert(data, bytes);
}

bool PageReader::Next() {
  const char* who = NameOf(m_strategy);
  if (m_failAtNext != 0) SDKThrow(std::exchange(m_failAtNext, 0));
  if (m_image) return DeliverImage();
  if (m_mode == 2)
    return m_strategy == ReadStrategy::Duplex || m_strategy == ReadStrategy::DuplexColour ? DeliverSide()
                                                                                          : DeliverHeld();
  if (m_mode == 1) return WholePageRead();
  try {
    switch (m_strategy) {
      case ReadStrategy::Simple: return SimpleRead();
      case ReadStrategy::HighSpeed: return HighSpeedRead();
      default: return DuplexRead();
    }
  } catch (const SDKErrorC& e) {
    // A failed read: the piece goes, the sheet is unloaded (a message that
    // could not be had leaves the sheet to the page finish).
    m_host.DropPiece();
    if (e.code == PIX_ERR_MEMORY) throw;
    m_host.AbortFeed();
    Fail(who, e.code);
  }
}

bool PageReader::SimpleRead() {
  uint8_t* p = Piece(m_bytesPerTransfer, "SimpleRead");
  const bool more = ReadRequest(p, m_bytesPerTransfer);
  if (!more) Lower(m_bytesPerTransfer - m_residue);
  FinishPiece(p, m_bytesPerRead, m_lineCount, m_bytesPerTransfer);
  m_linesRead += m_lineCount;
  m_used += m_bytesPerRead;
  m_offset += m_bytesPerRead;
  return !more;
}

bool PageReader::HighSpeedRead() {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  uint8_t* p = Piece(m_bytesPerTransfer, "HighSpeedRead");
  // The scanner sends every second line: half the transfer, doubled here.
  const uint32_t half = m_bytesPerTransfer / w / 2 * w;
  const bool more = ReadRequest(p, half);
  const uint32_t lines = (more ? half : half - m_residue) / w;
  vzdev::DoubleLinesInPlace(p, w, lines);
  if (!more) Lower(2 * lines * w);
  FinishPiece(p, m_bytesPerRead, m_lineCount, m_bytesPerTransfer);
  m_linesRead += m_lineCount;
  m_used += m_bytesPerRead;
  m_offset += m_bytesPerRead;
  return !more;
}

void PageReader::EndFront() {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  m_streamBytes = m_setup.readAhead ? m_readAheadBytes / m_setup.originalBytesPerTransferWidth * w : m_used;
  m_used = m_streamBytes;
}

bool PageReader::DuplexRead() {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const char* who = NameOf(m_strategy);
  const uint32_t lineFactor = m_setup.fastMode ? 2 : 1;
  if (!m_front) {
    const uint32_t left = m_used > m_offset ? m_used - m_offset : 0;
    const uint32_t chunk = std::min(m_bytesPerTransfer, left) / w * w;
    const uint32_t lines = chunk / w;
    const uint32_t bytes = uint32_t(SideBytes(lines));
    if (bytes != 0) {
      if (Shareable()) {
        SharePiece(m_offset, lines, false, who);
      } else {
        uint8_t* p = Piece(bytes, who);
        SplitSide(p, m_page.data() + m_offset, chunk, false);
        FinishPiece(p, bytes, lines * lineFactor, bytes);
      }
      m_linesRead += lines;
      m_offset += chunk;
      if (m_offset < m_used) return false;
    }
    m_host.Log(Format("%s; throw %d", who, PIX_ERR_ENDZONE).c_str());
    return true;
  }
  const uint32_t limit = m_readAheadLines > Origin() ? m_readAheadLines - Origin() : 0;
  if (m_setup.readAhead && m_readAheadEnd && m_handedLines >= limit && m_linesRead >= limit) {
    EndFront();
    m_host.Log(Format("%s; throw %d", who, PIX_ERR_ENDZONE).c_str());
    return true;
  }
  CheckPage(m_offset, m_bytesPerTransfer, who);
  const bool shared = Shareable();
  uint8_t* p = shared ? nullptr : Piece(uint32_t(SideBytes(m_lineCount)), who);
  const bool more = ReadRequest(m_page.data() + m_offset, m_bytesPerTransfer);
  uint32_t lines = more ? m_lineCount : (m_bytesPerTransfer - m_residue) / w;
  bool end = !more;
  if (m_setup.readAhead && m_readAheadEnd) {
    // The read-ahead met the end: the front owns the stream's lines less
    // the back's lag.
    const uint32_t frontLimit = m_readAheadLines > Origin() ? m_readAheadLines - Origin() : 0;
    if (m_linesRead + lines >= frontLimit) {
      lines = frontLimit > m_linesRead ? frontLimit - m_linesRead : 0;
      end = true;
    }
  }
  const uint32_t bytes = uint32_t(SideBytes(lines));
  if (shared && bytes != 0) {
    SharePiece(m_offset, lines, true, who);
  } else {
    // A shared piece of no lines is an empty one, as the split's would be.
    if (!p) p = Piece(uint32_t(SideBytes(m_lineCount)), who);
    SplitSide(p, m_page.data() + m_offset, uint64_t(lines) * w, true);
    FinishPiece(p, bytes, lines * lineFactor, bytes);
  }
  m_linesRead += lines;
  m_used += lines * w;
  m_offset += lines * w;
  if (!end) return false;
  if (!m_setup.readAhead) m_used = m_offset;
  EndFront();
  m_host.Log(Format("%s; throw %d", who, PIX_ERR_ENDZONE).c_str());
  return true;
}

bool PageReader::WholePageRead() {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const char* who = NameOf(m_strategy);
  const bool duplex = m_strategy == ReadStrategy::Duplex || m_strategy == ReadStrategy::DuplexColour;
  bool more = true;
  try {
    if (duplex && m_setup.readAhead && m_readAheadEnd && m_handedLines >= m_readAheadLines) {
      more = false;
    } else {
      CheckPage(m_offset, m_bytesPerTransfer, who);
      uint8_t* at = m_page.data() + m_offset;
      if (m_strategy == ReadStrategy::HighSpeed) {
        const uint32_t half = m_bytesPerTransfer / w / 2 * w;
        more = ReadRequest(at, half);
        const uint32_t lines = (more ? half : half - m_residue) / w;
        vzdev::DoubleLinesInPlace(at, w, lines);
        if (!more) Lower(2 * lines * w);
        // The filters run once on the whole side below: a piece binarised
        // here would reach the deskew as 1-bit lines it takes for grey.
        m_linesRead += m_lineCount;
        m_offset += m_bytesPerTransfer;
        m_used = m_offset;
        if (more) return false;
      } else {
        more = ReadRequest(at, m_bytesPerTransfer);
        if (duplex && m_setup.readAhead) {
          more = !(m_readAheadEnd && m_handedLines >= m_readAheadLines);
          m_offset = m_handedBytes;
          m_used = m_handedBytes;
          if (more) return false;
        } else {
          if (!more) Lower(m_bytesPerTransfer - m_residue);
          m_linesRead += m_lineCount;
          m_used += m_bytesPerRead;
          m_offset += m_bytesPerTransfer;
          if (more) return false;
        }
      }
    }
  } catch (const SDKErrorC& e) {
    if (e.code == PIX_ERR_MEMORY) throw;
    m_host.AbortFeed();
    Fail(who, e.code);
  }
  // The whole side (or sheet) is held.
  if (duplex) {
    m_streamBytes = (m_setup.readAhead ? m_readAheadBytes : m_offset) / w * w;
    m_used = m_streamBytes;
    m_offset = 0;
    m_sheetHeld = true;
    m_sideFilled = false;
    m_sidePos = 0;
    if (!m_holdSides) FilterSidesAhead();
  } else {
    // The side's size is what the filters leave of it.
    m_used = Filter(Filters() & kFilterWholeMask, m_page.data(), m_offset / w, m_offset, m_offset, who);
    m_offset = 0;
  }
  m_mode = 2;
  return false;
}

namespace {
// Bytes of one delivery piece: whole output lines within the largest
// transfer, and at least one line however long a line is.
uint32_t DeliveryPiece(uint32_t maxTransfer, uint32_t outLine, uint32_t left) {
  if (outLine == 0) return left;
  const uint64_t lines = std::max<uint32_t>(1, maxTransfer / outLine);
  return uint32_t(std::min<uint64_t>(lines * outLine, left));
}
}  // namespace

bool PageReader::DeliverHeld() {
  const char* who = NameOf(m_strategy);
  const uint32_t outLine = m_setup.outputBytesPerLine ? m_setup.outputBytesPerLine : m_setup.bytesPerTransferWidth;
  const uint32_t left = m_used > m_offset ? m_used - m_offset : 0;
  const uint32_t n = DeliveryPiece(m_setup.maxTransferLength, outLine, left);
  if (n == 0) return true;
  uint8_t* p = Piece(n, who);
  std::memcpy(p, m_page.data() + m_offset, n);
  m_host.SetPieceLength(n);
  if (m_setup.invert) Invert(p, n);
  m_offset += n;
  return m_offset >= m_used;
}

namespace {
// The bytes of one piece of an image served as it is.
class ImagePieceSource final : public SDKDataSourceC {
 public:
  ImagePieceSource(std::shared_ptr<const std::vector<uint8_t>> image, uint64_t at)
      : m_image(std::move(image)), m_at(at) {}
  bool CopyOut(uint8_t* dst, uint64_t offset, uint64_t n) const override {
    const uint64_t size = m_image->size();
    if (m_at > size || offset > size - m_at || n > size - m_at - offset) return false;
    std::memcpy(dst, m_image->data() + m_at + offset, size_t(n));
    return true;
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> m_image;
  uint64_t m_at;
};
}  // namespace

void PageReader::ShareImagePiece(const std::shared_ptr<const std::vector<uint8_t>>& image, uint64_t at, uint32_t n,
                                 const char* who) {
  bool made = false;
  try {
    made = m_host.SharePiece(std::make_shared<ImagePieceSource>(image, at), n);
  } catch (const std::bad_alloc&) {
  }
  if (!made) Fail(who, PIX_ERR_MEMORY);
}

void PageReader::ServeImage(std::shared_ptr<const std::vector<uint8_t>> image, uint32_t bytes) {
  m_imageBytes = image ? uint32_t(std::min<uint64_t>(bytes, image->size())) : 0;
  m_image = std::move(image);
  m_offset = 0;
  m_mode = 2;
}

bool PageReader::DeliverImage() {
  const char* who = NameOf(m_strategy);
  // The image's first piece stands for the first read of the page.
  if (m_offset == 0 && m_host.EndRequested()) Fail("ExecReadCommand", PIX_ERR_CANCEL);
  const uint32_t outLine = m_setup.outputBytesPerLine ? m_setup.outputBytesPerLine : m_setup.bytesPerTransferWidth;
  const uint32_t left = m_imageBytes > m_offset ? m_imageBytes - m_offset : 0;
  const uint32_t n = DeliveryPiece(m_setup.maxTransferLength, outLine, left);
  if (n == 0) return true;
  if (m_host.SharesPieces() && !m_setup.invert) {
    ShareImagePiece(m_image, m_offset, n, who);
  } else {
    uint8_t* p = Piece(n, who);
    std::memcpy(p, m_image->data() + m_offset, n);
    m_host.SetPieceLength(n);
    if (m_setup.invert) Invert(p, n);
  }
  m_offset += n;
  return m_offset >= m_imageBytes;
}

void PageReader::ReadSheetAhead() {
  m_holdSides = true;
  while (m_mode == 1) WholePageRead();
}

void PageReader::HandHeldSidesOver() {
  if (!m_holdSides) return;
  m_holdSides = false;
  if (m_sheetHeld) FilterSidesAhead();
}

FilterCall PageReader::SidesAheadCall(uint32_t lines) const {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const uint32_t mask = Filters() & kFilterWholeMask;
  // Doubled lines, a side served on its own and a colour layout the split
  // refuses stay with the scan thread, which fails the last where it must.
  const bool duplex = m_strategy == ReadStrategy::Duplex || m_strategy == ReadStrategy::DuplexColour;
  if (mask == 0 || !duplex || !m_setup.front || (m_strategy == ReadStrategy::Duplex && m_setup.fastMode) ||
      (m_strategy == ReadStrategy::DuplexColour &&
       vzdev::ColourSideLineBytes(int64_t(w), m_setup.revisionDE, m_setup.model150) <= 0))
    return {};
  return {mask, true, nullptr, m_setup.filterWidth, lines, m_setup.filterBytesPerWidth};
}

void PageReader::PrepareSidesAhead(uint64_t streamBytes) {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const uint64_t lines = std::min<uint64_t>(streamBytes / w, UINT32_MAX);
  const FilterCall call = SidesAheadCall(uint32_t(lines));
  const uint64_t size = SideBytes(uint32_t(lines));
  if (call.mask != 0 && size != 0 && size <= m_side.size()) m_host.PrepareSidesAhead(call, size);
}

void PageReader::FilterSidesAhead() {
  m_aheadTicket = 0;
  const uint32_t w = m_setup.bytesPerTransferWidth;
  // Both sides as DeliverSide splits them.
  const uint32_t streamLines = m_streamBytes / w;
  const uint32_t lines = streamLines > Origin() ? streamLines - Origin() : 0;
  const FilterCall call = SidesAheadCall(lines);
  const uint64_t size = SideBytes(lines);
  if (call.mask == 0 || lines == 0 || size == 0 || size > m_side.size()) return;
  const uint8_t* page = m_page.data();
  const uint64_t backStart = uint64_t(Origin()) * w;
  m_aheadTicket = m_host.FilterSidesAhead(
      call, size,
      // Run on the filter threads: what it reads is copied, and the sheet's
      // area is not read into again before its sides are taken or dropped.
      [setup = m_setup, strategy = m_strategy, page, backStart, bytes = uint64_t(lines) * w](bool front, uint8_t* dst) {
        if (!SplitStreamSide(setup, strategy, dst, page + (front ? 0 : backStart), bytes, front))
          SDKThrow(PIX_ERR_SOFTWARE);
      });
}

bool PageReader::DeliverSide() {
  const char* who = NameOf(m_strategy);
  const uint32_t w = m_setup.bytesPerTransferWidth;
  if (!m_sideFilled) {
    // Both sides start where the scanner put their first line: the front at
    // the stream's start, the back the lag later. A sheet shorter than the
    // lag has no lines of its own.
    const uint32_t streamLines = m_streamBytes / w;
    const uint32_t lines = streamLines > Origin() ? streamLines - Origin() : 0;
    const uint64_t start = m_front ? 0 : uint64_t(Origin()) * w;
    uint64_t size = SideBytes(lines);
    if (size > m_side.size()) Fail(who, PIX_ERR_MEMORY);
    const uint32_t filterLines = lines * (m_setup.fastMode && m_strategy == ReadStrategy::Duplex ? 2 : 1);
    const uint32_t mask = Filters() & kFilterWholeMask;
    // The side filtered ahead by the host, when it took the sheet's sides
    // and would filter this one as the call below does.
    std::optional<std::span<const uint8_t>> ahead;
    if (m_aheadTicket != 0 && mask != 0 && filterLines != 0 && m_front) m_host.WhileSidesFilter();
    if (m_aheadTicket != 0 && mask != 0 && filterLines != 0)
      ahead = m_host.SideFilteredAhead(
          m_aheadTicket, {mask, Front(), nullptr, m_setup.filterWidth, filterLines, m_setup.filterBytesPerWidth});
    m_sideLent.reset();
    if (ahead) {
      // The pipeline never grows the data: more is a fault.
      if (ahead->size() > size) Fail(who, PIX_ERR_SOFTWARE);
      m_sideData = ahead->data();
      m_sideSize = uint32_t(ahead->size());
      // Pieces the caller splits out of the filtered side as it takes them,
      // where nothing is done to a piece on its way.
      if (m_host.SharesPieces() && !(m_setup.invert && m_strategy == ReadStrategy::Duplex))
        m_sideLent = m_host.LendSideFilteredAhead();
    } else {
      SplitSide(m_side.data(), m_page.data() + start, uint64_t(lines) * w, m_front);
      m_sideSize = Filter(mask, m_side.data(), filterLines, uint32_t(size), size, who);
      m_sideData = m_side.data();
    }
    m_sidePos = 0;
    m_sideFilled = true;
  }
  const uint32_t outLine = m_setup.outputBytesPerLine ? m_setup.outputBytesPerLine : uint32_t(SideBytes(1));
  const uint32_t n = DeliveryPiece(m_setup.maxTransferLength, outLine, m_sideSize - m_sidePos);
  if (n == 0) {
    m_sidePos = 0;
    return true;
  }
  if (m_sideLent) {
    ShareImagePiece(m_sideLent, m_sidePos, n, who);
  } else {
    uint8_t* p = Piece(n, who);
    std::memcpy(p, m_sideData + m_sidePos, n);
    m_host.SetPieceLength(n);
    if (m_setup.invert && m_strategy == ReadStrategy::Duplex) Invert(p, n);
  }
  m_sidePos += n;
  if (m_sidePos < m_sideSize) return false;
  m_sidePos = 0;
  if (m_strategy == ReadStrategy::Duplex)
    m_host.Log(Format("%s; throw %d", "ReadDuplexData(4)", PIX_ERR_ENDZONE).c_str());
  return true;
}

}  // namespace vz
