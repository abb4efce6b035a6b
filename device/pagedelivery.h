// The page data delivery's own arithmetic: the blocks of a replayed (dummy)
// page, whole lines at the end of a page, and the extra line of an odd page
// in the fast mode. Pure; the driver applies the results to its messages.
#pragma once

#include <cstdint>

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

}  // namespace vz
