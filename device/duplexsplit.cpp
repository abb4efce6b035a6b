/*
 * Takes the two sides of a sheet out of transfer lines that carry both, and joins two sides into
 * one folio page. The Split functions go through a whole buffer, while CopySideBytes reaches any
 * byte range of the same result by walking over the pieces PiecesOf lists for the layout. For
 * folio pages, FolioCutWindows picks matching windows on front and back, CutSideInPlace narrows
 * lines to a window, and PutImageOnSide sets two records next to each other. No state is kept
 * between calls.
 */
#include "device/duplexsplit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sdklib/sdkkernels.h"

namespace vzdev {
namespace {

void Copy(uint8_t* dst, const uint8_t* src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, size_t(n));
}

void CopyThrice(uint8_t*& dst, const uint8_t* src, int64_t n) {
  for (int i = 0; i < 3; ++i, dst += n) Copy(dst, src, n);
}

}  // namespace

void SplitMono(uint8_t* front, uint8_t* back, const uint8_t* src, int64_t step, int64_t size) {
  if (!src || step <= 0 || size <= 0) return;
  const int64_t half = step / 2;
  // An unfinished last line is left out: step 10 and size 25 give two lines. src still moves by
  // the full step, which passes over an odd last byte.
  for (int64_t line = 0; line < size / step; ++line, src += step) {
    if (front) Copy(front + line * half, src, half);
    if (back) Copy(back + line * half, src + half, half);
  }
}

void SplitMonoFast(uint8_t* front, uint8_t* back, const uint8_t* src, int64_t step, int64_t size) {
  if (!src || step <= 0 || size <= 0) return;
  const int64_t half = step / 2;
  for (int64_t line = 0; line < size / step; ++line, src += step) {
    for (int twice = 0; twice < 2; ++twice) {
      const int64_t at = (line * 2 + twice) * half;
      if (front) Copy(front + at, src, half);
      if (back) Copy(back + at, src + half, half);
    }
  }
}

// revisionDE is tested first, so it wins when both flags are set. A step of 10 gives 3 * 10 / 4 =
// 7 in the last case but 3 * (10 / 6) = 3 for revisionDE. A result of 0, as for revisionDE with a
// step under 6, makes the splits refuse just as -1 does.
int64_t ColourSideLineBytes(int64_t step, bool revisionDE, bool model150) {
  if (step <= 0) return -1;
  if (revisionDE) return 3 * (step / 6);
  if (model150) return step % 6 ? -1 : step / 2;
  return 3 * step / 4;
}

bool SplitColourFront(uint8_t* dst, const uint8_t* src, int64_t step, int64_t size, bool revisionDE, bool model150) {
  if (!dst || !src || size <= 0 || ColourSideLineBytes(step, revisionDE, model150) <= 0) return false;
  // For the model 150 the check above lets only multiples of 6 through, so 2 * p is never zero
  // below. Its pairs are counted over the whole buffer, not by line: step 12 and size 16 give four
  // pairs, the last from an unfinished second line.
  const int64_t p = step / 6;
  if (revisionDE) {
    for (int64_t line = 0; line < size / step; ++line, src += step)
      for (int block : {0, 2, 4}) {
        Copy(dst, src + block * p, p);
        dst += p;
      }
  } else if (model150) {
    // Whole pairs of blocks only: the front block of each pair.
    for (int64_t pair = 0; pair < size / (2 * p); ++pair, dst += p) Copy(dst, src + pair * 2 * p, p);
  } else {
    const int64_t planes = 3 * step / 4;
    for (int64_t line = 0; line < size / step; ++line, src += step, dst += planes) Copy(dst, src, planes);
  }
  return true;
}

bool SplitColourBack(uint8_t* dst, const uint8_t* src, int64_t step, int64_t size, bool revisionDE, bool model150) {
  if (!dst || !src || size <= 0 || ColourSideLineBytes(step, revisionDE, model150) <= 0) return false;
  const int64_t p = step / 6;
  if (revisionDE) {
    for (int64_t line = 0; line < size / step; ++line, src += step) CopyThrice(dst, src + 3 * p, p);
  } else if (model150) {
    for (int64_t pair = 0; pair < size / (2 * p); ++pair, dst += p) Copy(dst, src + pair * 2 * p + p, p);
  } else {
    const int64_t plane = step / 4;
    // The back plane is found from the end of the line: with a step of 10 it is bytes 8 and 9, the
    // front takes 0 to 6, and byte 7 goes to neither.
    for (int64_t line = 0; line < size / step; ++line, src += step) CopyThrice(dst, src + step - plane, plane);
  }
  return true;
}

namespace {

// The pieces of a transfer line that make one side line, in order.
struct LinePieces {
  int count = 0;
  int64_t at[3] = {}, size[3] = {};
};

// For a layout SideLineBytes accepts, the sizes add up to its result, which CopySideBytes needs to
// move on by exactly one side line. A grey back plane is listed three times at the same place. The
// model 150 with a step of 12 gives 2-byte pieces at 0, 4 and 8 for the front and at 2, 6 and 10
// for the back.
LinePieces PiecesOf(const SideLayout& l) {
  LinePieces r;
  const int64_t p = l.step / 6;
  const auto add = [&](int64_t at, int64_t size) {
    r.at[r.count] = at;
    r.size[r.count++] = size;
  };
  switch (l.kind) {
    case SideLayout::Kind::Mono:
    case SideLayout::Kind::MonoFast: add(l.front ? 0 : l.step / 2, l.step / 2); break;
    case SideLayout::Kind::Colour:
      if (l.front)
        add(0, 3 * l.step / 4);
      else
        for (int i = 0; i < 3; ++i) add(l.step - l.step / 4, l.step / 4);
      break;
    case SideLayout::Kind::ColourDE:
      for (int i = 0; i < 3; ++i) add(l.front ? 2 * i * p : 3 * p, p);
      break;
    case SideLayout::Kind::Colour150:
      for (int i = 0; i < 3; ++i) add(2 * i * p + (l.front ? 0 : p), p);
      break;
  }
  return r;
}

}  // namespace

int64_t SideLineBytes(const SideLayout& l) {
  if (l.step <= 0) return -1;
  switch (l.kind) {
    case SideLayout::Kind::Mono:
    case SideLayout::Kind::MonoFast: return l.step / 2;
    case SideLayout::Kind::Colour: return l.front ? 3 * l.step / 4 : 3 * (l.step / 4);
    case SideLayout::Kind::ColourDE: return 3 * (l.step / 6);
    case SideLayout::Kind::Colour150: return l.step % 6 ? -1 : l.step / 2;
  }
  return -1;
}

bool CopySideBytes(uint8_t* dst, const uint8_t* src, const SideLayout& layout, uint64_t offset, uint64_t n,
                   bool inverted) {
  const int64_t line = SideLineBytes(layout);
  if (!dst || !src || line <= 0) return false;
  const LinePieces pieces = PiecesOf(layout);
  const int repeat = layout.kind == SideLayout::Kind::MonoFast ? 2 : 1;
  uint64_t sideLine = offset / uint64_t(line);
  int64_t within = int64_t(offset % uint64_t(line));
  while (n > 0) {
    const uint8_t* in = src + (sideLine / repeat) * uint64_t(layout.step);
    // The side is every other run of the stream's bytes, gaps the processor's
    // own prefetching does not follow: the pieces two transfer lines on are
    // asked for now, while they are still needed.
    if (n > uint64_t(2 * repeat * line)) {
      const uint8_t* ahead = in + 2 * uint64_t(layout.step);
      for (int i = 0; i < pieces.count; ++i)
        for (int64_t k = 0; k < pieces.size[i]; k += 64) __builtin_prefetch(ahead + pieces.at[i] + k);
    }
    // The pieces of this line from `within` on, as far as n reaches.
    int64_t start = 0;
    for (int i = 0; i < pieces.count && n > 0; start += pieces.size[i++]) {
      const int64_t end = start + pieces.size[i];
      // All three positions count from the start of the side line. For a model 150 front with a
      // step of 12, within 3 passes over the first piece, reads one byte at 4 + 1 and goes on at
      // 8. After a full take within equals end, so the next skip is 0.
      if (within >= end) continue;
      const int64_t skip = within - start;
      const uint64_t take = std::min<uint64_t>(n, uint64_t(end - within));
      if (inverted)
        sdk::CopyInverted(in + pieces.at[i] + skip, dst, size_t(take));
      else
        std::memcpy(dst, in + pieces.at[i] + skip, size_t(take));
      dst += take;
      n -= take;
      within += int64_t(take);
    }
    ++sideLine;
    within = 0;
  }
  return true;
}

void DoubleLinesInPlace(uint8_t* data, int64_t step, int64_t lines) {
  if (!data || step <= 0 || lines <= 0) return;
  // From the last line back, so that no line is overwritten before it is copied.
  for (int64_t line = lines - 1; line >= 0; --line) {
    std::memmove(data + (2 * line + 1) * step, data + line * step, size_t(step));
    if (line > 0) std::memmove(data + 2 * line * step, data + line * step, size_t(step));
  }
}

void CopyDuplexData(int samplesPerPixel, bool scanFast, uint8_t* front, uint8_t* back, const uint8_t* src,
                    int64_t bytesPerWidth, int64_t sourceSize, bool model150) {
  if (sourceSize < 1) return;
  if (samplesPerPixel == 1) {
    if (scanFast)
      SplitMonoFast(front, back, src, bytesPerWidth, sourceSize);
    else
      SplitMono(front, back, src, bytesPerWidth, sourceSize);
    return;
  }
  SplitColourFront(front, src, bytesPerWidth, sourceSize, false, model150);
  SplitColourBack(back, src, bytesPerWidth, sourceSize, false, model150);
}

// Writes clear bits as well as set ones, so dst need not be zeroed, and bits outside the range
// keep their values. With bitPos 5, the first source bit lands under mask 0x04 of byte 0.
int64_t CopyBits(uint8_t* dst, int64_t bitPos, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const bool bit = (src[i >> 3] >> (7 - (i & 7))) & 1;
    const int64_t d = bitPos + i;
    const uint8_t mask = uint8_t(0x80 >> (d & 7));
    if (bit)
      dst[d >> 3] |= mask;
    else
      dst[d >> 3] &= uint8_t(~mask);
  }
  return count;
}

void SetBits(uint8_t* dst, int64_t bitPos, int64_t count) {
  if (count <= 0) return;
  // The loop below that fills up to a byte boundary does not look at end, so a single bit at
  // position 5 would set bits 5 to 7. From 9 bits on the boundary comes before the end: bits 5 to
  // 24 are set as three bits, two whole bytes and one bit.
  if (count < 9) {
    for (int64_t d = bitPos; d < bitPos + count; ++d) dst[d >> 3] |= uint8_t(0x80 >> (d & 7));
    return;
  }
  int64_t d = bitPos;
  const int64_t end = bitPos + count;
  for (; d & 7; ++d) dst[d >> 3] |= uint8_t(0x80 >> (d & 7));
  const int64_t whole = (end - d) / 8;
  std::memset(dst + (d >> 3), 0xFF, size_t(whole));
  d += whole * 8;
  for (; d < end; ++d) dst[d >> 3] |= uint8_t(0x80 >> (d & 7));
}

namespace {

// Bytes of a row that hold `width` samples.
int64_t RowBytes(const ImageRecord& r) { return (int64_t(r.width) * r.bpp + 7) / 8; }

bool Composable(const ImageRecord* l, const ImageRecord* r) {
  if (!l || !r) return false;
  if (l->bpp != r->bpp || l->spp != r->spp || l->layout != r->layout || l->layout != 1) return false;
  if (l->spp < 1) return false;
  for (const ImageRecord* s : {l, r}) {
    if (s->width < 0 || s->height < 0 || s->sync < 0) return false;
    if (s->height > 0 && (!s->image || RowBytes(*s) > s->sync)) return false;
  }
  return true;
}

}  // namespace

int PutImageOnSide(OwnedImageRecord& dest, const ImageRecord* left, const ImageRecord* right) {
  if (!Composable(left, right)) return kFolioSoftwareError;
  const int bpp = left->bpp;
  if (bpp != 1 && bpp != 8) return kFolioSoftwareError;
  const int64_t width = int64_t(left->width) + right->width;
  // Rows are padded to a multiple of 4 bytes: 33 pixels of 1 bit take (33 + 31) / 32 * 4 = 8.
  const int64_t sync = (width * bpp + 31) / 32 * 4;
  const int64_t height = std::max(left->height, right->height);
  const int64_t spp = left->spp;
  if (sync > INT32_MAX || height * spp > INT32_MAX) return kFolioSoftwareError;

  // The page is built in a record of its own and swapped in last, so the error returns leave dest
  // untouched.
  OwnedImageRecord work;
  if (!work.Allocate(size_t(sync * spp * height))) return kFolioNoMemory;
  const int64_t leftRows = int64_t(left->height) * spp, rightRows = int64_t(right->height) * spp;
  for (int64_t row = 0; row < height * spp; ++row) {
    uint8_t* out = work.record().image + row * sync;
    const uint8_t* l = row < leftRows ? left->image + row * left->sync : nullptr;
    const uint8_t* r = row < rightRows ? right->image + row * right->sync : nullptr;
    if (bpp == 8) {
      if (l) Copy(out, l, left->width);  // the work image starts zeroed
      if (r) Copy(out + left->width, r, right->width);
    } else {
      // The left side has to go first, because its last byte may hold unused bits that belong to
      // the right side. A left width of 10 copies 2 bytes, and the right side then starts at bit
      // 10.
      if (l)
        Copy(out, l, RowBytes(*left));
      else
        std::memset(out, 0xFF, size_t(RowBytes(*left)));
      if (r)
        CopyBits(out, left->width, r, right->width);
      else
        SetBits(out, left->width, right->width);
    }
  }
  ImageRecord& d = work.record();
  d.x_pos = 0;
  d.y_pos = 0;
  d.width = int32_t(width);
  d.height = int32_t(height);
  d.sync = int32_t(sync);
  d.bpp = bpp;
  d.spp = int32_t(spp);
  d.layout = left->layout;
  dest.Swap(work);
  return kFolioOk;
}

int32_t MirroredXPosition(int32_t sheetWidth, int32_t x, int32_t width) {
  const int64_t mirrored = int64_t(sheetWidth) - x - width;
  // On a sheet of 1000, x 100 and width 300 mirror to 600, while x 800 would give -100 and becomes
  // 0. A width beyond the sheet makes last 0.
  const int64_t last = std::max<int64_t>(0, int64_t(sheetWidth) - std::max(0, width));
  return int32_t(std::clamp<int64_t>(mirrored, 0, last));
}

FolioWindows FolioCutWindows(int32_t sideWidth, int32_t x, int32_t width) {
  FolioWindows w;
  sideWidth = std::max(0, sideWidth);
  w.width = std::clamp(width, 0, sideWidth);
  // The width is limited first, so this upper bound is never below 0, as std::clamp requires. Side
  // 1000, x 800 and width 300 give a front at 700 and a back at 0.
  w.frontX = std::clamp(x, 0, sideWidth - w.width);
  w.backX = MirroredXPosition(sideWidth, w.frontX, w.width);
  return w;
}

bool CutSideInPlace(uint8_t* data, int64_t srcLine, int64_t dstLine, int64_t lines, int32_t spp, int32_t bpp, int32_t x,
                    int32_t width) {
  if (!data || spp < 1 || (bpp != 1 && bpp != 8) || lines < 0 || x < 0 || width < 0) return false;
  const int64_t srcPlane = srcLine / spp, dstPlane = dstLine / spp;
  const int64_t bits = int64_t(width) * bpp, first = int64_t(x) * bpp;
  if (first + bits > srcPlane * 8 || (bits + 7) / 8 > dstPlane || dstLine > srcLine) return false;
  // Every piece lands at or before where it is read from, so a forward pass
  // never overwrites data not yet read.
  for (int64_t line = 0; line < lines; ++line)
    for (int32_t p = 0; p < spp; ++p) {
      const uint8_t* in = data + line * srcLine + p * srcPlane;
      uint8_t* out = data + line * dstLine + p * dstPlane;
      if (first % 8 == 0) {
        std::memmove(out, in + first / 8, size_t((bits + 7) / 8));
      } else {
        // Each pass changes a single bit of out. When in and out share a byte, the source bits
        // still to be read stand further on and stay intact.
        for (int64_t i = 0; i < bits; ++i) {
          const int64_t b = first + i;
          const uint8_t mask = uint8_t(0x80u >> (i & 7));
          if ((in[b >> 3] >> (7 - (b & 7))) & 1)
            out[i >> 3] |= mask;
          else
            out[i >> 3] &= uint8_t(~mask);
        }
      }
      const int64_t used = (bits + 7) / 8;
      // For 10 bits the mask 0xFF00 >> 2 ends in 0xC0 and keeps the two valid bits of the second
      // byte. A width of 0 skips this, and the whole plane is cleared.
      if (bits % 8) out[used - 1] &= uint8_t(0xFF00u >> (bits % 8));
      std::memset(out + used, 0, size_t(dstPlane - used));
    }
  return true;
}

}  // namespace vzdev
