// MD5 message digest (RFC 1321): start, add bytes in pieces of any size,
// finish into 16 bytes. Used for the certification stamp's checksum only,
// never for anything that must resist a forger.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class SDKDigestC {
 public:
  using Digest = std::array<uint8_t, 16>;

  SDKDigestC() { Init(); }
  void Init();
  void Update(std::span<const uint8_t> bytes);
  void Update(const void* data, size_t n) { Update({static_cast<const uint8_t*>(data), n}); }
  // Finishes the digest; the object must be started again before reuse.
  Digest Final();

  static Digest Of(std::span<const uint8_t> bytes);

 private:
  void Block(const uint8_t* p);

  std::array<uint32_t, 4> m_state{};
  uint64_t m_nBytes = 0;
  std::array<uint8_t, 64> m_buffer{};
  size_t m_nBuffered = 0;
};
