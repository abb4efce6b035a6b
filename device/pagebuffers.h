// CVirtualBuffer: a block of virtual memory reserved and committed in one
// piece, for the driver's page areas (no allocation while pages are read).
#pragma once

#include <cstddef>
#include <cstdint>

class CVirtualBuffer {
 public:
  CVirtualBuffer() = default;
  ~CVirtualBuffer() { Free(); }
  CVirtualBuffer(const CVirtualBuffer&) = delete;
  CVirtualBuffer& operator=(const CVirtualBuffer&) = delete;

  // Reserves and commits size bytes (freeing an earlier block); false when
  // the memory cannot be had.
  bool Allocate(size_t size);
  void Free();
  // Gives the block up without freeing it: for memory a stuck thread may
  // still write into.
  void Abandon();
  uint8_t* GetData() const { return m_pData; }
  uint32_t GetLength() const { return static_cast<uint32_t>(m_size); }
  bool IsEmpty() const { return m_pData == nullptr; }

  uint32_t dwOffset = 0;
  uint32_t dwUsedSize = 0;

 private:
  uint8_t* m_pData = nullptr;
  size_t m_size = 0;
};
