// Sample packer: copies the samples of one line from one bit stream layout to
// another (start bit and stride on each side), most significant bit first.
// The line converters use it to turn colour-plane lines into interleaved
// samples.
#pragma once

#include <cstddef>
#include <cstdint>

class SDKSamplePackC {
 public:
  // Copies `count` samples of `bits` bits (1..16). Destination bits between
  // the samples are left as they are.
  static void Pack(const std::uint8_t* src, std::size_t srcStartBit, std::size_t srcStrideBits, std::uint8_t* dst,
                   std::size_t dstStartBit, std::size_t dstStrideBits, std::uint32_t count, std::uint32_t bits);
};
