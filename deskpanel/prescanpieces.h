// The prescan's raw sheet: line sizes and read pieces, the end of a sheet
// from a short read, the 100-dpi colour averaging and the split of the raw
// lines into the front and back images. Portable; the run itself drives it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz::panel {

// The raw buffer that holds one whole sheet.
inline constexpr std::int64_t kPrescanBufferBytes = 0x4000000;

// What decides the prescan's line layout.
struct PrescanLineSpec {
  std::int32_t width = 0;    // samples across
  std::int32_t samples = 1;  // 1 grey or bilevel, 3 colour
  bool bilevel = false;      // the scanner sends 1-bit lines
  bool tripleRead = false;   // colour at 100 dpi with smoothing: read lines are 3 times longer
  bool noPadding = false;    // the scanner's no-padding flag: lines are not rounded to 4 bytes
  bool newModel = false;
  bool twoSided = false;
};

struct PrescanLines {
  std::int64_t storedLine = 0;  // bytes of one stored line, all samples
  std::int64_t readLine = 0;    // bytes of one line as read
  std::int64_t group = 1;       // lines that always travel together
};

PrescanLines PrescanLineSizes(const PrescanLineSpec& spec);

// Bytes of one read: the largest whole number of line groups within the
// transfer limit, rounded up to 8 without the no-padding flag. 0 when not
// even one group fits.
std::int64_t PrescanPieceBytes(const PrescanLines& lines, std::int64_t maxTransfer, bool noPadding);

// The next read given what the raw buffer already holds. `full` is set when
// no whole piece of stored data fits any more: the sheet ends there instead
// of reading zero bytes for ever.
struct PiecePlan {
  std::int64_t readBytes = 0;    // bytes to ask the scanner for
  std::int64_t storedBytes = 0;  // bytes they take in the raw buffer
  bool full = false;
};
PiecePlan PlanPrescanPiece(const PrescanLines& lines, std::int64_t pieceBytes, std::int64_t writePos,
                           std::int64_t capacity = kPrescanBufferBytes);

// A read that ended the sheet without a sense key: keeps the bytes that
// came (the piece less the residual, the residual limited to the piece) and
// shortens a two-sided page by the back side's line offset, never below 0.
struct SheetEnd {
  std::int64_t writePos = 0;
  std::int64_t pageLength = 0;
};
struct SheetEndInput {
  std::int64_t writePos = 0;   // before this read
  std::int64_t readPiece = 0;  // bytes the read asked for
  std::int64_t residual = 0;   // from the sense data: bytes of the read not transferred
  bool twoSided = false;
  std::int64_t backLineOffset = 0;  // the scanner's back-side offset, 1/25400 inch
  std::int32_t resolution = 0;
  bool highSpeed300 = false;
  std::int64_t storedLine = 0;
  std::int64_t readLine = 0;
};
SheetEnd EndOfSheet(const SheetEndInput& in);

// Simulation: fills the next piece with grey 128, up to the expected size.
// Returns true when the sheet is complete (write position = expected size).
bool SimulatePiece(std::uint8_t* buffer, std::int64_t capacity, std::int64_t& writePos, std::int64_t pieceBytes,
                   std::int64_t expected);

// Stores the average of each three consecutive bytes: `count` output bytes
// from 3 × count input bytes.
void AverageTriples(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

// How the raw sheet is laid out.
struct SplitSpec {
  std::int32_t samples = 1;
  std::int64_t line = 0;  // one plane's line, padded as the scanner sends it
  bool twoSided = false;
  bool highSpeed300 = false;  // read at half the lines: each line is stored twice
  bool noPadding = false;
  bool newModel = false;
};
struct SplitResult {
  std::int64_t sideBytes = 0;  // size of each side's image
  bool backFilled = false;     // the raw data held a back image and it was written
};
// Splits `rawBytes` of raw data into front and back (each sideBytes long).
// Only whole line groups are used. With a null front only the size is
// computed; a null back leaves the back image out.
SplitResult SplitPrescanData(std::uint8_t* front, std::uint8_t* back, const std::uint8_t* raw, std::int64_t rawBytes,
                             const SplitSpec& spec);

// The side's plane line: bilevel lines are the width in bytes; padded to 4
// bytes without the no-padding flag.
std::int64_t PrescanPlaneLine(std::int32_t width, bool bilevel, bool noPadding);

}  // namespace vz::panel
