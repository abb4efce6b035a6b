// Separating the two sides of duplex transfer lines, for every line layout
// the scanners send, and composing a folio page from a sheet's two sides.
// Plain functions of bytes and lines; the reading code decides which side it
// wants and where the result goes. Destinations may be null (side not made);
// callers pass destinations large enough for the lines they ask for.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/imagerecord.h"
#include "isis/sdkisis.h"

namespace vzdev {

// One sample per pixel: the front is the first step / 2 bytes of each line,
// the back the next step / 2 (an odd last byte belongs to neither).
void SplitMono(uint8_t* front, uint8_t* back, const uint8_t* src, int64_t step, int64_t size);
// As SplitMono, writing each half line twice (fast mode doubles the lines).
void SplitMonoFast(uint8_t* front, uint8_t* back, const uint8_t* src, int64_t step, int64_t size);

// Colour transfer lines, p = step / 6:
//  model 150: blocks front R, back R, front G, back G, front B, back B;
//  revision "DE": front in blocks 0, 2, 4, the back grey in block 3;
//  otherwise: the front's three planes in 3/4 of the line, one back plane in 1/4.
// A single back plane is written into all three planes of the back line.
// The model 150's blocks only line up with the lines when step is a multiple
// of 6: any other step is refused (false, nothing written).
bool SplitColourFront(uint8_t* dst, const uint8_t* src, int64_t step, int64_t size, bool revisionDE, bool model150);
bool SplitColourBack(uint8_t* dst, const uint8_t* src, int64_t step, int64_t size, bool revisionDE, bool model150);
// The bytes of one side line the colour splits write for one transfer line of
// `step` bytes (the front's, which is never less than the back's); -1 for a
// layout they refuse.
int64_t ColourSideLineBytes(int64_t step, bool revisionDE, bool model150);

// One side of a duplex stream as its lines are laid out: which bytes of
// each transfer line of `step` bytes make the side's line.
struct SideLayout {
  enum class Kind { Mono, MonoFast, Colour, ColourDE, Colour150 };
  Kind kind = Kind::Mono;
  bool front = true;
  int64_t step = 0;  // bytes of one transfer line
};
// Bytes of one side line of the layout; -1 for a layout the splits refuse.
// A fast-mode transfer line makes two side lines.
int64_t SideLineBytes(const SideLayout& layout);
// Bytes [offset, offset + n) of the side, split straight out of the
// transfer lines at `src` (which hold every side line up to offset + n): the
// same bytes SplitMono, SplitMonoFast or the colour splits would have put
// there. False, and nothing written, for a refused layout.
bool CopySideBytes(uint8_t* dst, const uint8_t* src, const SideLayout& layout, uint64_t offset, uint64_t n,
                   bool inverted = false);

// Every line of a fast-mode side written twice, in place: the first `lines`
// lines of `data` (which holds twice as many) become 2 x lines, each line
// twice in a row.
void DoubleLinesInPlace(uint8_t* data, int64_t step, int64_t lines);

// The split entry of the reading code: mono (normal or fast) for one sample
// per pixel, else the colour splits of the model 150 or the 3+1 layout.
void CopyDuplexData(int samplesPerPixel, bool scanFast, uint8_t* front, uint8_t* back, const uint8_t* src,
                    int64_t bytesPerWidth, int64_t sourceSize, bool model150);

// Copies `count` bits, most significant first, from bit 0 of `src` into `dst`
// from bit `bitPos` on. Returns count.
int64_t CopyBits(uint8_t* dst, int64_t bitPos, const uint8_t* src, int64_t count);
// Sets `count` bits of `dst` from bit `bitPos` on.
void SetBits(uint8_t* dst, int64_t bitPos, int64_t count);

// Result codes of the folio composition.
inline constexpr int kFolioOk = 0;
inline constexpr int kFolioSoftwareError = PIX_ERR_SOFTWARE;  // precondition or unsupported depth
inline constexpr int kFolioNoMemory = PIX_ERR_MEMORY;

// Places `left` (front) and `right` (back) side by side into `dest`: width the
// sum, height the larger, the rows a shorter side lacks filled dark (0 for
// 8-bit, set bits for 1-bit), as the scanner's backing shows. Both records need equal bpp, spp and layout 1, bpp 1 or
// 8, and rows that hold their width. On any failure `dest` keeps its previous content.
int PutImageOnSide(OwnedImageRecord& dest, const ImageRecord* left, const ImageRecord* right);

// The back side's X position when a front crop (x, width) is mirrored onto a
// sheet `sheetWidth` wide: never negative, and the crop stays on the sheet.
int32_t MirroredXPosition(int32_t sheetWidth, int32_t x, int32_t width);

// Where an automatically sized folio page is cut: the detected span on the
// front and its mirror image on the back (the back camera sees the sheet
// from its other side), both held within the side's width.
struct FolioWindows {
  int32_t frontX = 0, backX = 0, width = 0;
};
FolioWindows FolioCutWindows(int32_t sideWidth, int32_t x, int32_t width);

// Cuts pixels [x, x + width) out of each of `lines` lines of `data` in place.
// Source lines are `srcLine` bytes of `spp` planes, the result's lines
// `dstLine` bytes of `spp` planes, each plane's unused tail cleared; 1-bit
// data are cut bit by bit. Returns false and leaves `data` as it was when the
// window does not lie within a source plane, a result plane cannot hold it or
// a result line is longer than a source line (the data hold `lines` source
// lines only).
bool CutSideInPlace(uint8_t* data, int64_t srcLine, int64_t dstLine, int64_t lines, int32_t spp, int32_t bpp, int32_t x,
                    int32_t width);

}  // namespace vzdev
