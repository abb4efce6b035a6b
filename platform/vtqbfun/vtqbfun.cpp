/*
 * Exports the binarisation under C names and turns any exception into the answer 0.
 */
#include "platform/vtqbfun/vtqbfun.h"

#include "platform/vtqbfun/binalize.h"

extern "C" {

int WINAPI BinalizeRect(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold,
                        int line, int* pCarried, int srcStride) {
  try {
    return vtqbfun::Binalize(mode, dst, width, height, src, threshold, line, pCarried, srcStride);
  } catch (...) {
    return 0;
  }
}

// Treats the line as a block of height 1 whose stride is its width. Mode 2 is refused here,
// although Binalize accepts it.
int WINAPI BinalizeLine(int mode, unsigned char* dst, int width, const unsigned char* src, int threshold) {
  if (mode != 0 && mode != 1) return 0;
  try {
    return vtqbfun::Binalize(mode, dst, width, 1, src, threshold, 0, nullptr, width);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
