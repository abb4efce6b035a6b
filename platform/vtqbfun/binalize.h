// The binarisation behind vtqbfun.dll's entry points, free of Windows so
// that the native tests run the same code the library exports.
#pragma once

namespace vtqbfun {

// Modes 0 fixed threshold, 1 error diffusion from a fresh start, 2 error
// diffusion continuing a page. `width` result pixels of `height` lines from
// grey lines of `srcStride` bytes; result lines of
// ((width + 7) / 8 + 3) / 4 * 4 bytes, a set bit black. 1 done, 0 refused.
int Binalize(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold, int line,
             int* pCarried, int srcStride);

}  // namespace vtqbfun
