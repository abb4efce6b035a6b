/*
 * Checks the caller's image blocks and hands them to the docimage rotation as views, for 1, 8 and
 * 24 bits per pixel. Each entry point passes its work as a lambda to one shared guard, which
 * refuses unusable arguments, copies the source if it overlaps the destination, and turns a failed
 * allocation into a return code. The lambdas must therefore read pixels through the block they are
 * given, not through the source pointer of the caller.
 */
#include "platform/imgrot/imgrot.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/docimage/paperbox.h"
#include "platform/docimage/rotate.h"

namespace {

constexpr int kDone = 0, kBadArguments = -1, kNoMemory = -2;

// Checks a block for the given bits per pixel; height may not exceed the
// buffer's lines.
bool Usable(const RotateImageBlock* b, int bitsPerPixel) {
  if (!b || !b->bits || b->width <= 0 || b->height <= 0 || b->lines < b->height) return false;
  // Computed in 64 bits so that a large width cannot overflow. A width of 1001 needs 126 bytes per
  // line at 1 bit and 3003 at 24 bits. As the need is at least 1, a zero or negative line distance
  // is refused too.
  const long long needed = (static_cast<long long>(b->width) * bitsPerPixel + 7) / 8;
  return b->bytesPerLine >= needed;
}

// Compares the byte ranges spanned by the lines to rotate, not by the whole buffers. The ends are
// exclusive, so blocks that merely touch do not count as overlapping. Call it only after both
// blocks have passed Usable, since it dereferences them and multiplies their sizes.
bool Overlap(const RotateImageBlock* a, const RotateImageBlock* b) {
  const unsigned char* aEnd = a->bits + static_cast<std::size_t>(a->bytesPerLine) * static_cast<std::size_t>(a->height);
  const unsigned char* bEnd = b->bits + static_cast<std::size_t>(b->bytesPerLine) * static_cast<std::size_t>(b->height);
  return a->bits < bEnd && b->bits < aEnd;
}

docimage::Turn TurnOf(RotatePoint from, RotatePoint to, double angle) {
  return {double(from.x), double(from.y), double(to.x), double(to.y), angle};
}

// A copy of the source when it shares memory with the destination.
struct SourceCopy {
  std::vector<unsigned char> bytes;
  RotateImageBlock block{};
  // The result points either to the caller's block or to the member block, whose pixels live in
  // bytes, so this object must outlive its use. Without the copy, turned pixels could overwrite
  // source pixels that are still to be read.
  const RotateImageBlock* Of(const RotateImageBlock* source, const RotateImageBlock* destination) {
    if (!Overlap(source, destination)) return source;
    block = *source;
    bytes.assign(source->bits, source->bits + static_cast<std::size_t>(source->bytesPerLine) *
                                                  static_cast<std::size_t>(source->height));
    // Only the pixel pointer changes; the copy keeps the line distance and so any padding between
    // lines.
    block.bits = bytes.data();
    return &block;
  }
};

// Runs body once both blocks and the angle have passed the checks, so body needs none of its own.
// An infinite or NaN angle is refused. The copy lives in the try block, which covers its own
// allocation as well as those made by body.
template <class Body>
int Guarded(const RotateImageBlock* source, const RotateImageBlock* destination, int bitsPerPixel, double angle,
            Body body) {
  if (!Usable(source, bitsPerPixel) || !Usable(destination, bitsPerPixel) || !std::isfinite(angle))
    return kBadArguments;
  try {
    SourceCopy copy;
    body(*copy.Of(source, destination));
    return kDone;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace

extern "C" int free_rotate1(const RotateImageBlock* source, const RotateImageBlock* destination,
                            RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return Guarded(source, destination, 1, angle, [&](const RotateImageBlock& src) {
    const docimage::BitView in{src.bits, src.width, src.height, src.bytesPerLine};
    const docimage::BitView out{destination->bits, destination->width, destination->height, destination->bytesPerLine};
    // The border level is taken from the source view, before or apart from any destination pixel,
    // because in refers to the copy when the blocks overlap.
    docimage::RotateBits(in, out, TurnOf(sourceCentre, destinationCentre, angle), docimage::BorderLevel(in));
  });
}

extern "C" int free_rotate8(const RotateImageBlock* source, const RotateImageBlock* destination,
                            RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return Guarded(source, destination, 8, angle, [&](const RotateImageBlock& src) {
    const docimage::GrayView in{src.bits, src.width, src.height, src.bytesPerLine};
    const docimage::GrayView out{destination->bits, destination->width, destination->height, destination->bytesPerLine};
    docimage::RotateGray(in, out, TurnOf(sourceCentre, destinationCentre, angle), docimage::BorderLevel(in));
  });
}

extern "C" int free_rotate24(const RotateImageBlock* source, const RotateImageBlock* destination,
                             RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return Guarded(source, destination, 24, angle, [&](const RotateImageBlock& src) {
    // Each of the three samples is turned as its own grey plane.
    const int sw = src.width, sh = src.height, dw = destination->width, dh = destination->height;
    // Both planes are allocated once and reused for the three samples; they have no padding, so
    // their lines are exactly sw and dw bytes apart.
    docimage::GrayImage plane(sw, sh), turned(dw, dh);
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < sh; ++y) {
        const unsigned char* row = src.bits + std::ptrdiff_t(y) * src.bytesPerLine;
        // Sample c of pixel x is byte 3 * x + c of the line: sample 2 of pixel 4 is byte 14.
        for (int x = 0; x < sw; ++x) plane.pixels[std::size_t(y) * sw + x] = row[3 * x + c];
      }
      // The border level is worked out per sample, so a coloured backing keeps its colour in the
      // uncovered area.
      docimage::RotateGray(plane.View(), turned.View(), TurnOf(sourceCentre, destinationCentre, angle),
                           docimage::BorderLevel(plane.View()));
      for (int y = 0; y < dh; ++y) {
        unsigned char* row = destination->bits + std::ptrdiff_t(y) * destination->bytesPerLine;
        // Writes just the bytes of sample c, so the three passes complete one another and bytes
        // past 3 * dw in a line stay as they were.
        for (int x = 0; x < dw; ++x) row[3 * x + c] = turned.pixels[std::size_t(y) * dw + x];
      }
    }
  });
}

extern "C" int free_rotate1s(const RotateImageBlock* source, const RotateImageBlock* destination,
                             RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return free_rotate1(source, destination, sourceCentre, destinationCentre, angle);
}
extern "C" int free_rotate8s(const RotateImageBlock* source, const RotateImageBlock* destination,
                             RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return free_rotate8(source, destination, sourceCentre, destinationCentre, angle);
}
extern "C" int free_rotate24s(const RotateImageBlock* source, const RotateImageBlock* destination,
                              RotatePoint sourceCentre, RotatePoint destinationCentre, double angle) {
  return free_rotate24(source, destination, sourceCentre, destinationCentre, angle);
}
