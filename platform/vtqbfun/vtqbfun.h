// vtqbfun.dll: the maker's binarisation that the driver binds by name.
// Modes: 0 fixed threshold (a pixel below the threshold is black), 1 error
// diffusion from a fresh start, 2 error diffusion continuing a page whose
// earlier pieces were already done. Results are 1-bit lines of
// ((width + 7) / 8 + 3) / 4 * 4 bytes, a set bit black.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// `width` result pixels of `height` lines from grey lines of `srcStride`
// bytes (pixels past the grey line are white); `line` is the first line's
// place on the page; the carried threshold for the next piece goes to
// *pCarried. Destination and source may be the same memory. 1 done,
// 0 refused.
int WINAPI BinalizeRect(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold,
                        int line, int* pCarried, int srcStride);
// One line in mode 0 or 1.
int WINAPI BinalizeLine(int mode, unsigned char* dst, int width, const unsigned char* src, int threshold);
}
