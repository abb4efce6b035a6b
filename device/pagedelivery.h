// The page data delivery's own arithmetic: the blocks of a replayed (dummy)
// page, whole lines at the end of a page, and the extra line of an odd page
// in the fast mode; and the delivery of one side as an owner of its own
// state (SideDelivery). The driver applies the results to its messages.
#pragma once

#include <cstdint>

#include "device/pagesession.h"

namespace vz {

// Blocks of a dummy page are at most this many bytes, whole lines only.
inline constexpr uint32_t kDummyBlockBytes = 8192;

// Bytes of the next dummy block of a page of pageBytes of which delivered
// bytes went out already; 0 when the page is complete. A line longer than a
// block still goes out whole.
uint32_t DummyBlockBytes(uint32_t lineBytes, uint64_t pageBytes, uint64_t delivered);

// The fill of dummy and separator data: white, which is 0 for 1-bit data (a
// set bit is dark) and 0xFF for grey and colour.
constexpr uint8_t WhiteFill(int32_t bitsPerSample) { return bitsPerSample == 1 ? 0x00 : 0xFF; }

// The bytes of the last piece of a page that complete whole lines: the page
// holds `delivered` bytes before it, the piece `length`.
uint32_t WholeLinesOfLastPiece(uint64_t delivered, uint32_t length, uint32_t lineBytes);

// The fast mode reads a line pair for an odd last line: the piece that
// brings the page past `pageLines` loses that line. Returns the piece's new
// length.
uint32_t DropExtraLine(uint64_t deliveredAfter, uint32_t length, uint32_t lineBytes, uint32_t pageLines);

// One side's delivery as the application takes its data: the bytes that went
// out, whether the side's reading has started and whether it was read to its
// end, and the line the edge emphasis holds back until the side's end. It
// needs nothing of the driver: the driver tells it what happened and asks it
// what follows. Scan thread.
class SideDelivery {
 public:
  // ---- The side's course.
  // The page starts: its reading is still to start, its end still to come.
  void BeginPage() { m_bPageReadStarted = m_bSideReadEnded = false; }
  void SetPageReadStarted() { m_bPageReadStarted = true; }
  bool PageReadStarted() const { return m_bPageReadStarted; }
  // The side was read to its end, short or whole.
  void SetSideReadEnded() { m_bSideReadEnded = true; }
  // Something of the side came: bytes went out or it was read to its end
  // (a duplex page without either keeps its side).
  bool SideCame() const { return m_dwPutBufferSize != 0 || m_bSideReadEnded; }

  // ---- The bytes that went out.
  uint32_t PutBufferSize() const { return m_dwPutBufferSize; }
  // Nothing of the page has gone out (a new page, a set-up that starts over).
  void ClearPutBufferSize() { m_dwPutBufferSize = 0; }
  // A piece of the side goes out: its length as delivered, the fast mode's
  // extra line of an odd page dropped.
  uint32_t Piece(uint32_t length, const PageSession& page);
  // The side's last piece: whole lines only, the extra line dropped.
  uint32_t LastPiece(uint32_t length, const PageSession& page);
  // The lines delivered, at the session's line.
  uint32_t Lines(const PageSession& page) const {
    return page.bytesPerLine ? m_dwPutBufferSize / page.bytesPerLine : 0;
  }
  // The next block of a page replayed white (lineBytes per line, pageBytes
  // in all); 0 once it is complete. DummyOut counts a block that went out.
  uint32_t NextDummyBlock(uint32_t lineBytes, uint64_t pageBytes) const {
    return DummyBlockBytes(lineBytes, pageBytes, m_dwPutBufferSize);
  }
  void DummyOut(uint32_t bytes) { m_dwPutBufferSize += bytes; }

  // ---- The edge emphasis's held line: the last line of every piece waits
  // ---- for the next piece; at the side's end one line is still held.
  // No byte went out and no line is held: the side's first piece.
  bool FirstPiece() const { return m_dwPutBufferSize == 0 && !m_bLastLinePending; }
  bool LastLinePending() const { return m_bLastLinePending; }
  void SetLastLinePending(bool held) { m_bLastLinePending = held; }

  // The driver's reset.
  void Reset() { *this = SideDelivery{}; }

 private:
  uint32_t m_dwPutBufferSize = 0;
  bool m_bPageReadStarted = false, m_bSideReadEnded = false, m_bLastLinePending = false;
};

}  // namespace vz
