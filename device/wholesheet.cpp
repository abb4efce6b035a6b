// The whole-sheet read and the arithmetic of the blank test and the width
// detection on a held sheet.
#include "device/wholesheet.h"

#include <algorithm>
#include <cstring>

#include "device/duplexsplit.h"
#include "device/pagereader.h"
#include "isis/sdktype.h"

namespace vz {

// In an interleaved stream the back starts backLineOffset lines late, so its last line lies that
// far past the front's. Both sides are cut to the lines they share: 1000 stream lines with an
// offset of 40 give 960 per side. A stream no longer than the offset gives 0.
uint32_t HeldSheet::SideLines() const {
  const uint32_t lines = StreamLines();
  if (!interleaved) return lines;
  const uint32_t lag = backLineOffset > 0 ? uint32_t(backLineOffset) : 0;
  return lines > lag ? lines - lag : 0;
}

// Skipping the lag for the back makes line n of either side the same distance from that side's
// start. A negative offset counts as 0, as in SideLines.
uint32_t HeldSheet::FirstStreamLine(bool front) const {
  return interleaved && !front && backLineOffset > 0 ? uint32_t(backLineOffset) : 0;
}

namespace {
// The bytes of one side line a copy of the held stream writes.
int64_t SplitLineBytes(const HeldSheet& sheet) {
  const int64_t step = sheet.streamLine;
  if (!sheet.interleaved) return step;
  if (sheet.samplesPerPixel == 1) return step / 2;
  return vzdev::ColourSideLineBytes(step, sheet.revisionDE, sheet.model150);
}
}  // namespace

// Returns the lines actually copied, fewer than asked near the end of the side and 0 when `first`
// lies past it. The caller's buffer must hold that many lines.
uint32_t CopyHeldSide(const HeldSheet& sheet, bool front, uint32_t first, uint32_t lines, uint8_t* dst) {
  const uint32_t side = sheet.SideLines();
  if (!dst || !sheet.data || first >= side) return 0;
  const int64_t written = SplitLineBytes(sheet);
  // Checked before anything is written: a split line longer than sideLine would run over a buffer
  // laid out in side lines.
  if (written < 0 || written > int64_t(sheet.sideLine)) SDKThrow(PIX_ERR_SOFTWARE);
  lines = std::min(lines, side - first);
  const uint8_t* src = sheet.data + uint64_t(sheet.FirstStreamLine(front) + first) * sheet.streamLine;
  const int64_t step = sheet.streamLine, size = int64_t(lines) * step;
  if (!sheet.interleaved) {
    std::memcpy(dst, src, size_t(size));
  } else if (sheet.samplesPerPixel == 1) {
    vzdev::SplitMono(front ? dst : nullptr, front ? nullptr : dst, src, step, size);
  } else if (front) {
    vzdev::SplitColourFront(dst, src, step, size, sheet.revisionDE, sheet.model150);
  } else {
    vzdev::SplitColourBack(dst, src, step, size, sheet.revisionDE, sheet.model150);
  }
  return lines;
}

// Cuts the same pixel window out of each colour plane; the planes of a line lie one after another,
// planeBytes apart in the source and outPlaneBytes apart in the result.
void CutWindowLine(uint8_t* dst, const uint8_t* src, int32_t samplesPerPixel, int32_t bitsPerSample,
                   uint32_t planeBytes, int32_t x, int32_t width, uint32_t outPlaneBytes) {
  const uint32_t planes = uint32_t(std::max(1, samplesPerPixel));
  const uint64_t planeBits = uint64_t(planeBytes) * 8;
  const uint64_t bits = uint64_t(std::max(1, bitsPerSample));
  x = std::max(0, x);
  width = std::max(0, width);
  // The window never reaches past the plane it is cut from.
  const uint64_t first = std::min<uint64_t>(uint64_t(x) * bits, planeBits);
  // The smallest of the three bounds keeps both the read and the write inside their planes. A
  // window starting beyond the plane gives a count of 0 and leaves the output zeroed.
  const uint64_t count = std::min({uint64_t(width) * bits, planeBits - first, uint64_t(outPlaneBytes) * 8});
  const uint32_t outPlane = outPlaneBytes;
  for (uint32_t p = 0; p < planes; ++p) {
    const uint8_t* in = src + uint64_t(p) * planeBytes;
    uint8_t* out = dst + uint64_t(p) * outPlane;
    std::memset(out, 0, outPlane);
    if (first % 8 == 0) {
      std::memcpy(out, in + first / 8, size_t(count / 8));
      // Keeps only the leading bits of the last byte: with 3 bits left the mask's low byte is
      // 0xE0.
      if (count % 8) out[count / 8] = uint8_t(in[first / 8 + count / 8] & (0xFF00u >> (count % 8)));
    } else {
      // An unaligned start is moved bit by bit, so source bit 3 becomes output bit 0 when `first`
      // is 3. The output was zeroed, so only set bits are written.
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t b = first + i;
        if (in[b / 8] & (0x80u >> (b % 8))) out[i / 8] |= uint8_t(0x80u >> (i % 8));
      }
    }
  }
}

// Fills the buffer transfer by transfer until the reader reports the end, and returns the bytes of
// whole lines received.
uint32_t ReadWholeSheet(PageReader& reader, std::span<uint8_t> buffer, uint32_t streamLine, uint32_t maxTransfer) {
  if (streamLine == 0) SDKThrow(PIX_ERR_SOFTWARE);
  uint32_t lines = maxTransfer / streamLine;
  if (lines >= 2) lines &= ~1u;
  // At least one line is requested even if it exceeds maxTransfer. With 65503 and lines of 432
  // bytes, 151 lines fit, 150 are taken and the chunk is 64800 bytes.
  const uint64_t chunk = uint64_t(std::max(1u, lines)) * streamLine;
  uint64_t pos = 0;
  for (;;) {
    // Only whole lines fit; a sheet that still goes on when the buffer is
    // full is longer than the buffer.
    const auto take = [&](uint64_t at) {
      return uint32_t(std::min(chunk, (buffer.size() - at) / streamLine * streamLine));
    };
    const uint32_t n = take(pos);
    if (n == 0) SDKThrow(PIX_ERR_MEMORY);
    // Read until the end: the chunk after this one is asked for next.
    const uint32_t following = take(pos + n);
    if (!reader.ReadTransfer(buffer.data() + pos, n, buffer.subspan(pos + n, following))) {
      // The last transfer may fall short; its residue is subtracted, capped at n so that pos
      // cannot move backwards.
      pos += n - std::min(n, reader.Residue());
      break;
    }
    pos += n;
  }
  return uint32_t(pos / streamLine * streamLine);
}

namespace {
int32_t DownTo8(int64_t v) { return int32_t(std::max<int64_t>(0, v) / 8 * 8); }

vzdev::ImageRecord Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  vzdev::ImageRecord r;
  r.x_pos = x;
  r.y_pos = y;
  r.width = w;
  r.height = h;
  return r;
}
}  // namespace

// Without deskew, a side 1700 wide gets a region from 170, 1360 wide. With deskew and a limited
// width of 1600, the page starts at 50 and the region at 210, 1280 wide.
TestRegions BlankTestRegions(int32_t width, int32_t height, bool deskew, int32_t limitedWidth, int32_t marginLines) {
  TestRegions t;
  if (!deskew) {
    t.region = Rect(width / 10, height / 10, DownTo8(int64_t(8) * width / 10), DownTo8(int64_t(8) * height / 10));
    t.page = Rect(0, 0, width, height);
    return t;
  }
  // The window lies centred on the side and never outside it.
  const int32_t wd = std::clamp(limitedWidth, 0, std::max(0, width));
  const int32_t hd = std::clamp(height - 2 * std::max(0, marginLines), 0, std::max(0, height));
  const int32_t x0 = (width - wd) / 2, y0 = (height - hd) / 2;
  t.region = Rect(x0 + wd / 10, y0 + hd / 10, DownTo8(int64_t(8) * wd / 10), DownTo8(int64_t(8) * hd / 10));
  t.page = Rect(x0, y0, wd, hd);
  return t;
}

// The back is seen mirrored, so its span is flipped before the union is taken. On a side of 1000,
// front {100, 500} and back {200, 600}, flipped to 200..799, join to {100, 700}.
Span JoinMirroredBack(Span front, Span back, int32_t sideWidth) {
  const int64_t left = int64_t(sideWidth) - back.x - back.width;
  const int64_t right = int64_t(sideWidth) - back.x - 1;
  const int64_t l = std::min<int64_t>(front.x, std::max<int64_t>(0, left));
  const int64_t r = std::max<int64_t>(int64_t(front.x) + front.width - 1, std::min<int64_t>(right, sideWidth - 1));
  return {int32_t(l), int32_t(std::max<int64_t>(0, r - l + 1))};
}

// The reverse mapping: front {100, 700} on 1000 scanned pixels becomes {200, 700} on the back,
// clamped to lie inside the scanned width.
Span BackWindow(Span front, int32_t scannedWidth) {
  const int64_t whole = std::max<int32_t>(0, scannedWidth);
  const int64_t width = std::clamp<int64_t>(front.width, 0, whole);
  const int64_t x = std::clamp<int64_t>(whole - front.x - front.width, 0, whole - width);
  return {int32_t(x), int32_t(width)};
}

// No detection starts from the original width and still passes through the limits below, whereas a
// detected span without width falls back to the whole width at once.
Span LimitFoundSpan(std::optional<Span> found, const DetectLimits& in) {
  Span s = found ? *found : Span{0, in.originalWidth};
  if (found && s.width <= 0) return {0, in.wholeWidth};
  s.x = std::max(0, s.x);
  if (s.x + s.width > in.maximumWidth) s.width = std::max(0, in.maximumWidth - s.x);
  if (in.margin) {
    // The right edge is fixed before x moves left, so the margin is added on both sides: {100,
    // 800} with 20 pixels becomes {80, 840}, unless a page edge cuts it.
    const int32_t right = std::min(s.x + s.width - 1 + in.marginPixels, in.pageWidthLimit - 1);
    s.x = std::max(0, s.x - in.marginPixels);
    s.width = std::max(0, right - s.x + 1);
  } else if (in.revisionDE) {
    // Rounds down to steps of 32, 1700 to 1696; a width below 32 becomes 0 and takes the
    // whole-width fallback.
    s.width -= s.width % 32;
  }
  if (s.width <= 0) return {0, in.wholeWidth};
  s.width = std::max(s.width, in.minimumWidth);
  return s;
}

std::optional<TestRegions> DetectedRegions(Span span, int32_t height, bool deskew, int32_t marginLines) {
  // Rejecting these spans first keeps the additions to span.x below within 32 bits.
  if (span.x < 0 || span.width < 0 || height < 0 || int64_t(span.x) + span.width > INT32_MAX) return std::nullopt;
  TestRegions t;
  const int32_t w = span.width;
  // The middle eight tenths, in whole bytes of eight pixels.
  const int32_t regionWidth = w / 10 * 8;
  if (deskew) {
    const int32_t hd = int32_t(std::clamp<int64_t>(height - 2 * int64_t(std::max(0, marginLines)), 0, height));
    const int32_t y0 = (height - hd) / 2;
    t.region = Rect(span.x + w / 10, y0 + hd / 10, regionWidth, DownTo8(int64_t(hd) * 8 / 10));
    t.page = Rect(span.x, y0, w, hd);
  } else {
    t.region = Rect(span.x + w / 10, height / 10, regionWidth, height / 10 * 8);
    t.page = Rect(span.x, 0, w, height);
  }
  return t;
}

}  // namespace vz
