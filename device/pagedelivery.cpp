/*
 * Works out how many bytes of a page go out next; a side's running byte count feeds each
 * calculation and is corrected for what is dropped.
 */
#include "device/pagedelivery.h"

#include <algorithm>

namespace vz {

uint32_t DummyBlockBytes(uint32_t lineBytes, uint64_t pageBytes, uint64_t delivered) {
  if (lineBytes == 0 || delivered >= pageBytes) return 0;
  // Lines of 3000 bytes give blocks of 6000; for 10000 the quotient 0 is raised to 1.
  const uint64_t block = uint64_t(std::max<uint32_t>(1, kDummyBlockBytes / lineBytes)) * lineBytes;
  return uint32_t(std::min(block, pageBytes - delivered));
}

uint32_t WholeLinesOfLastPiece(uint64_t delivered, uint32_t length, uint32_t lineBytes) {
  if (lineBytes == 0) return length;
  // With 250 delivered, 180 more and 100-byte lines, 430 rounds down to 400, leaving 150.
  const uint64_t end = (delivered + length) / lineBytes * lineBytes;
  return end > delivered ? uint32_t(end - delivered) : 0;
}

uint32_t DropExtraLine(uint64_t deliveredAfter, uint32_t length, uint32_t lineBytes, uint32_t pageLines) {
  if (lineBytes == 0 || length <= lineBytes) return length;
  return deliveredAfter / lineBytes == uint64_t(pageLines) + 1 ? length - lineBytes : length;
}

uint32_t SideDelivery::Piece(uint32_t length, const PageSession& page) {
  m_dwPutBufferSize += length;
  const uint32_t line = page.bytesPerLine;
  if (!page.dropLastLine || line == 0) return length;
  // DropExtraLine expects a count that already includes this piece, so dropped bytes are
  // subtracted afterwards.
  const uint32_t kept = DropExtraLine(m_dwPutBufferSize, length, line, uint32_t(page.pageLines));
  m_dwPutBufferSize -= length - kept;
  return kept;
}

uint32_t SideDelivery::LastPiece(uint32_t length, const PageSession& page) {
  return Piece(WholeLinesOfLastPiece(m_dwPutBufferSize, length, page.bytesPerLine), page);
}

}  // namespace vz
