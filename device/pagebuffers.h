// CVirtualBuffer: a block of virtual memory reserved and committed in one
// piece, for the driver's page areas (no allocation while pages are read).
// Copies in and out stay inside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "device/prefaultworkers.h"

// Brings the pages of fresh memory in at once, in a few calls to the system,
// rather than one fault at a time as they are first written: where faults
// are dear, a fresh buffer of some megabytes costs tens of milliseconds in
// faults. Every byte keeps its value; nothing is done where the system has
// no such call.
void BringInPages(void* data, size_t bytes);

class CVirtualBuffer {
 public:
  CVirtualBuffer() = default;
  explicit CVirtualBuffer(size_t size) { Allocate(size); }
  ~CVirtualBuffer() { Free(); }
  CVirtualBuffer(const CVirtualBuffer&) = delete;
  CVirtualBuffer& operator=(const CVirtualBuffer&) = delete;

  // Reserves and commits size bytes (freeing an earlier block, whose content
  // is lost); false when the memory cannot be had.
  bool Allocate(size_t size);
  void Free();
  // Gives the block up without freeing it: for memory a stuck thread may
  // still write into.
  void Abandon();
  // Exchanges the blocks (and the offsets) of two buffers.
  void Swap(CVirtualBuffer& other) noexcept;
  // Starts bringing the block's first `bytes` into memory on the workers
  // and returns: fresh memory costs a page fault per page on first write,
  // and faults taken one by one by the reading thread hold the scanner up.
  // Every byte keeps its value (the reading thread and the READs write into
  // the block meanwhile). The pages are first asked for from the system in a
  // few calls, which costs less than their faults. Where only one processor
  // runs, or no worker, only that is done, on the calling thread: there the
  // faults cost the same wherever they are taken. The block is freed or
  // given up only once the workers are done with it.
  void Prefault(size_t bytes, PrefaultWorkers& workers);
  // Waits until the workers are done with the last Prefault.
  void WaitPrefault() noexcept;
  uint8_t* GetData() const { return m_pData; }
  uint32_t GetLength() const { return static_cast<uint32_t>(m_size); }
  bool IsEmpty() const { return m_pData == nullptr; }
  std::span<uint8_t> Span() const { return {m_pData, m_size}; }

  // Copies n bytes to offset, making a block of offset + n bytes first when
  // none exists; null when the range is not inside the block (nothing copied).
  uint8_t* Write(size_t offset, const void* source, size_t n);
  // Copies n bytes from offset; null when the range passes the block's end.
  void* Read(void* destination, size_t offset, size_t n) const;

  uint32_t dwOffset = 0;
  uint32_t dwUsedSize = 0;

 private:
  uint8_t* m_pData = nullptr;
  size_t m_size = 0;
  size_t m_prefaulted = 0;                                // the first bytes brought in, or being brought in
  std::shared_ptr<PrefaultWorkers::Batch> m_prefaulting;  // the workers' jobs doing it
};
