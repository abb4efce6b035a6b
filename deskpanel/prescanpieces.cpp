/*
 * Works out the byte sizes and positions for reading a prescan in pieces, then sorts the raw bytes
 * into front and back images. PrescanLineSizes gives the read and stored line lengths,
 * PrescanPieceBytes turns them into a transfer size, and PlanPrescanPiece trims each read to the
 * room left. EndOfSheet settles the final position, and SplitPrescanData separates the sides.
 * Nothing is kept between calls, so the caller carries the write position.
 */
#include "deskpanel/prescanpieces.h"

#include <algorithm>
#include <cstring>

namespace vz::panel {
namespace {

std::int64_t Pad4(std::int64_t bytes, bool noPadding) { return noPadding ? bytes : (bytes + 3) / 4 * 4; }

}  // namespace

std::int64_t PrescanPlaneLine(std::int32_t width, bool bilevel, bool noPadding) {
  const std::int64_t w = std::max<std::int32_t>(width, 0);
  return Pad4(bilevel ? (w + 7) / 8 : w, noPadding);
}

PrescanLines PrescanLineSizes(const PrescanLineSpec& spec) {
  PrescanLines r;
  // Any sample count other than 3 is handled as one plane.
  const std::int64_t samples = spec.samples == 3 ? 3 : 1;
  const std::int64_t w = std::max<std::int32_t>(spec.width, 0);
  const std::int64_t stored = spec.bilevel ? (w + 7) / 8 : w;
  const std::int64_t read = spec.tripleRead ? 3 * stored : stored;
  r.storedLine = Pad4(stored, spec.noPadding) * samples;
  // Padding applies to each plane before multiplying, so a triple read isn't always three stored
  // lines: width 101 with three samples stores 104 * 3 = 312 bytes but reads 304 * 3 = 912.
  r.readLine = Pad4(read, spec.noPadding) * samples;
  // The group values match the number of lines SplitPrescanData consumes per step in each layout.
  if (samples == 3)
    r.group = !spec.twoSided ? 3 : (spec.noPadding || spec.newModel) ? 6 : 4;
  else
    r.group = spec.twoSided ? 2 : 1;
  return r;
}

std::int64_t PrescanPieceBytes(const PrescanLines& lines, std::int64_t maxTransfer, bool noPadding) {
  const std::int64_t groupBytes = lines.readLine * lines.group;
  // Zero means that not even one group fits in a transfer.
  if (groupBytes <= 0 || maxTransfer < groupBytes) return 0;
  std::int64_t piece = maxTransfer / groupBytes * groupBytes;
  if (!noPadding) {
    // With groups of 100 bytes and a limit of 302, 300 rounds up to 304, exceeds the limit and
    // drops to 296.
    piece = (piece + 7) / 8 * 8;
    if (piece > maxTransfer) piece -= 8;  // the scanner refuses a longer read
  }
  return piece;
}

// Plans in whole lines. With a 300-byte read line, a 100-byte stored line, a 1000-byte piece and
// 250 bytes of room, three lines shrink to two: 200 bytes stored, 600 read. The plan is also full
// when the sizes are unusable or the piece is shorter than one line.
PiecePlan PlanPrescanPiece(const PrescanLines& lines, std::int64_t pieceBytes, std::int64_t writePos,
                           std::int64_t capacity) {
  PiecePlan plan;
  if (lines.readLine <= 0 || lines.storedLine <= 0 || pieceBytes <= 0) {
    plan.full = true;
    return plan;
  }
  const std::int64_t room = std::max<std::int64_t>(capacity - writePos, 0);
  // Stored bytes of a full piece; the read line may be three times longer.
  std::int64_t stored = pieceBytes / lines.readLine * lines.storedLine;
  if (stored > room) stored = room / lines.storedLine * lines.storedLine;
  if (stored <= 0) {
    plan.full = true;
    return plan;
  }
  plan.storedBytes = stored;
  plan.readBytes = stored / lines.storedLine * lines.readLine;
  return plan;
}

// The residual is the part of the last piece that never arrived, clamped so the position can't
// move backwards or past the piece.
SheetEnd EndOfSheet(const SheetEndInput& in) {
  SheetEnd r;
  const std::int64_t piece = std::max<std::int64_t>(in.readPiece, 0);
  const std::int64_t residual = std::clamp<std::int64_t>(in.residual, 0, piece);
  std::int64_t transferred = piece - residual;
  if (in.readLine > 0 && in.readLine != in.storedLine)
    transferred = transferred / in.readLine * in.storedLine;  // averaged lines are stored shorter
  r.writePos = in.writePos + transferred;
  r.pageLength = r.writePos;
  if (in.twoSided && in.resolution > 0) {
    const std::int64_t unit = (in.resolution == 300 && in.highSpeed300) ? 50800 : 25400;
    const std::int64_t offsetLines = std::max<std::int64_t>(in.backLineOffset, 0) * in.resolution / unit;
    // Only the page length is shortened; writePos still covers everything stored. An offset of
    // 2540 at resolution 300 gives 30 lines, or 15 with highSpeed300, and each takes off two
    // stored lines.
    r.pageLength = std::max<std::int64_t>(r.pageLength - offsetLines * in.storedLine * 2, 0);
  }
  return r;
}

// Fills the next piece with the constant 128 and returns true once the end is reached, including
// an exact landing. A piece size of zero or less fills all that remains at once.
bool SimulatePiece(std::uint8_t* buffer, std::int64_t capacity, std::int64_t& writePos, std::int64_t pieceBytes,
                   std::int64_t expected) {
  const std::int64_t end = std::min(expected, capacity);
  const std::int64_t from = std::clamp<std::int64_t>(writePos, 0, end);
  if (pieceBytes <= 0 || from + pieceBytes >= end) {
    std::memset(buffer + from, 128, std::size_t(end - from));
    writePos = end;
    return true;
  }
  std::memset(buffer + from, 128, std::size_t(pieceBytes));
  writePos = from + pieceBytes;
  return false;
}

// Needs 3 * count input bytes. The sum is done in int, so it can't overflow a byte, and the
// division rounds down.
void AverageTriples(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = std::uint8_t((in[3 * i] + in[3 * i + 1] + in[3 * i + 2]) / 3);
}

// A null front still yields sideBytes, so the size can be learned before any copying; back is
// filled only together with front. An incomplete group at the end of raw is dropped.
SplitResult SplitPrescanData(std::uint8_t* front, std::uint8_t* back, const std::uint8_t* raw, std::int64_t rawBytes,
                             const SplitSpec& spec) {
  SplitResult r;
  const std::int64_t L = spec.line;
  if (L <= 0 || rawBytes <= 0) return r;
  const auto put = [](std::uint8_t* dst, std::int64_t at, const std::uint8_t* src, std::int64_t n) {
    std::memcpy(dst + at, src, std::size_t(n));
  };

  if (spec.samples != 3) {
    if (!spec.twoSided) {
      const std::int64_t lines = rawBytes / L;
      // In this mode each line is written twice, which doubles sideBytes and the room each
      // destination needs.
      const int copies = spec.highSpeed300 ? 2 : 1;
      r.sideBytes = lines * L * copies;
      if (front)
        for (std::int64_t i = 0; i < lines; ++i)
          for (int c = 0; c < copies; ++c) put(front, (i * copies + c) * L, raw + i * L, L);
      return r;
    }
    const std::int64_t pairs = rawBytes / (2 * L);
    const int copies = spec.highSpeed300 ? 2 : 1;
    r.sideBytes = pairs * L * copies;
    r.backFilled = front && back;
    if (front)
      for (std::int64_t i = 0; i < pairs; ++i)
        for (int c = 0; c < copies; ++c) {
          put(front, (i * copies + c) * L, raw + 2 * i * L, L);
          if (back) put(back, (i * copies + c) * L, raw + (2 * i + 1) * L, L);
        }
    return r;
  }

  if (!spec.twoSided) {
    r.sideBytes = rawBytes / (3 * L) * 3 * L;
    if (front) put(front, 0, raw, r.sideBytes);
    return r;
  }
  if (spec.noPadding || spec.newModel) {
    // Planes alternate: front red, back red, front green, back green, ...
    const std::int64_t groups = rawBytes / (6 * L);
    r.sideBytes = groups * 3 * L;
    // The no-padding scanners' back planes are not kept.
    const bool withBack = !spec.noPadding && back;
    r.backFilled = front && withBack;
    if (front)
      for (std::int64_t g = 0; g < groups; ++g)
        for (int p = 0; p < 3; ++p) {
          // With L = 100, g = 1 and p = 2, the front plane goes to 500 from raw offset 1000, and
          // its back partner comes from 1100.
          put(front, (3 * g + p) * L, raw + (6 * g + 2 * p) * L, L);
          if (withBack) put(back, (3 * g + p) * L, raw + (6 * g + 2 * p + 1) * L, L);
        }
    return r;
  }
  // A front line of three planes, then one back line for all three planes.
  const std::int64_t groups = rawBytes / (4 * L);
  // The back needs as much room as the front, since its single line is repeated into all three
  // planes.
  r.sideBytes = groups * 3 * L;
  r.backFilled = front && back;
  if (front)
    for (std::int64_t g = 0; g < groups; ++g) {
      put(front, 3 * g * L, raw + 4 * g * L, 3 * L);
      if (back)
        for (int p = 0; p < 3; ++p) put(back, (3 * g + p) * L, raw + (4 * g + 3) * L, L);
    }
  return r;
}

}  // namespace vz::panel
