/*
 * Copies samples between two bit-stream layouts one bit at a time, with a plain byte copy when
 * everything lies on byte boundaries.
 */
#include "sdklib/sdkpack.h"

void SDKSamplePackC::Pack(const std::uint8_t* src, std::size_t srcStartBit, std::size_t srcStrideBits,
                          std::uint8_t* dst, std::size_t dstStartBit, std::size_t dstStrideBits, std::uint32_t count,
                          std::uint32_t bits) {
  // Starts and strides must be whole bytes here, since the divisions by 8 below would drop a
  // remainder.
  if (bits == 8 && srcStartBit % 8 == 0 && dstStartBit % 8 == 0 && srcStrideBits % 8 == 0 && dstStrideBits % 8 == 0) {
    const std::uint8_t* s = src + srcStartBit / 8;
    std::uint8_t* d = dst + dstStartBit / 8;
    const std::size_t ss = srcStrideBits / 8, ds = dstStrideBits / 8;
    for (std::uint32_t i = 0; i < count; ++i, s += ss, d += ds) *d = *s;
    return;
  }
  std::size_t sb = srcStartBit, db = dstStartBit;
  for (std::uint32_t i = 0; i < count; ++i, sb += srcStrideBits, db += dstStrideBits) {
    for (std::uint32_t b = 0; b < bits; ++b) {
      const std::size_t si = sb + b, di = db + b;
      // Stream bit 0 is the top bit of byte 0: si = 10 reads byte 1 shifted right by 5.
      const unsigned bit = (src[si / 8] >> (7 - si % 8)) & 1u;
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (di % 8));
      // Zero bits are written too, so old destination contents never show through a sample.
      if (bit)
        dst[di / 8] |= mask;
      else
        dst[di / 8] &= static_cast<std::uint8_t>(~mask);
    }
  }
}
