/*
 * Computes an MD5 digest over data that arrives in pieces. Update passes full 64-byte blocks to
 * Block and keeps the rest in m_buffer for the next call. Final adds the padding and length
 * through Update too, then writes out the state low byte first.
 */
#include "dialogs/sdkdigest.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Valid for shifts of 1 to 31, since shifting by 32 is undefined; kShift stays within 4 to 23.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

void SDKDigestC::Init() {
  m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  m_nBytes = 0;
  m_nBuffered = 0;
}

// Reads exactly 64 bytes from p. Words are put together byte by byte, so neither alignment nor the
// host's byte order matters.
void SDKDigestC::Block(const uint8_t* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] =
        uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each later round visits the 16 words in another order: i = 16 gives word 1, i = 17 word 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = t;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void SDKDigestC::Update(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  m_nBytes += n;
  if (m_nBuffered) {
    // Tops up a started block first: with 60 bytes held and 10 new ones, 4 complete the block and
    // 6 remain.
    size_t take = std::min(n, 64 - m_nBuffered);
    std::memcpy(m_buffer.data() + m_nBuffered, p, take);
    m_nBuffered += take;
    p += take;
    n -= take;
    if (m_nBuffered < 64) return;
    Block(m_buffer.data());
    m_nBuffered = 0;
  }
  for (; n >= 64; p += 64, n -= 64) Block(p);
  if (n) std::memcpy(m_buffer.data(), p, n);
  m_nBuffered = n;
}

SDKDigestC::Digest SDKDigestC::Final() {
  // Taken before padding, because Update counts the padding bytes as well.
  const uint64_t bits = m_nBytes * 8;
  uint8_t pad[72] = {0x80};
  // Pads to 8 bytes short of a block end: 3 held bytes need 53, while 60 need 60 and spill into a
  // second block. The largest case, 56 held, needs 64.
  const size_t padLen = (m_nBuffered < 56 ? 56 : 120) - m_nBuffered;
  Update({pad, padLen});
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update({len, 8});
  Digest out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(m_state[i] >> (8 * j));
  return out;
}

SDKDigestC::Digest SDKDigestC::Of(std::span<const uint8_t> bytes) {
  SDKDigestC d;
  d.Update(bytes);
  return d.Final();
}
