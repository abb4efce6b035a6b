#include "device/pagebuffers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include "platform/processors.h"

namespace {
constexpr size_t kPage = 4096;

void* Commit(size_t size) {
#ifdef _WIN32
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  return std::calloc(size ? size : 1, 1);
#endif
}

// Asks the system for the pages of the range in a few calls instead of one
// fault a page: a locked page is present, and it stays present once unlocked.
// Locks go by pieces that the smallest default working set allows; a piece
// the system refuses leaves the rest to the faults.
void PopulatePages([[maybe_unused]] uint8_t* from, [[maybe_unused]] uint8_t* to) {
#ifdef _WIN32
  constexpr uintptr_t kPiece = 128 * 1024;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(from) & ~(kPage - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(to);
  for (uintptr_t at = begin; at < end; at += kPiece) {
    void* const piece = reinterpret_cast<void*>(at);
    const SIZE_T n = std::min<uintptr_t>(kPiece, end - at);
    if (!VirtualLock(piece, n)) return;
    VirtualUnlock(piece, n);
  }
#endif
}

// One write per page, of the value the byte already has, made atomically so
// that a write beside it is never undone.
void TouchPages(uint8_t* from, uint8_t* to) {
  PopulatePages(from, to);
  const auto touch = [](uint8_t& byte) { std::atomic_ref<uint8_t>(byte).fetch_or(0, std::memory_order_relaxed); };
  if (from >= to) return;
  for (size_t at = 0; at < size_t(to - from); at += kPage) touch(from[at]);
  touch(to[-1]);  // the last page, where the range starts within a page
}

void Release(void* p) {
#ifdef _WIN32
  VirtualFree(p, 0, MEM_RELEASE);
#else
  std::free(p);
#endif
}
}  // namespace

void BringInPages(void* data, size_t bytes) {
  auto* const from = static_cast<uint8_t*>(data);
  if (from && bytes) PopulatePages(from, from + bytes);
}

bool CVirtualBuffer::Allocate(size_t size) {
  Free();
  void* p = Commit(size);
  if (!p) return false;
  m_pData = static_cast<uint8_t*>(p);
  m_size = size;
  return true;
}

void CVirtualBuffer::Prefault(size_t bytes, PrefaultWorkers& workers) {
  bytes = std::min(bytes, m_size);
  if (!m_pData || bytes <= m_prefaulted) return;
  uint8_t* const from = m_pData + m_prefaulted;
  uint8_t* const to = m_pData + bytes;
  m_prefaulted = bytes;
  const unsigned threads = std::min(workers.Threads(), ProcessorsOfProcess());
  if (threads >= 2) {
    WaitPrefault();
    const size_t total = size_t(to - from);
    const size_t share = std::max(kPage, (total / threads + kPage - 1) / kPage * kPage);  // whole pages
    try {
      std::vector<std::function<void()>> jobs;
      for (size_t at = 0; at < total; at += share)
        jobs.emplace_back([first = from + at, last = from + std::min(total, at + share)] { TouchPages(first, last); });
      m_prefaulting = workers.Run(std::move(jobs));
    } catch (const std::exception&) {
    }
    if (m_prefaulting) return;
  }
  // On one processor a fault costs the same wherever it is taken, but the
  // pages asked for at once cost less than their faults.
  PopulatePages(from, to);
}

void CVirtualBuffer::WaitPrefault() noexcept {
  if (m_prefaulting) m_prefaulting->Wait();
  m_prefaulting.reset();
}

void CVirtualBuffer::Swap(CVirtualBuffer& other) noexcept {
  std::swap(m_pData, other.m_pData);
  std::swap(m_size, other.m_size);
  std::swap(m_prefaulted, other.m_prefaulted);
  std::swap(m_prefaulting, other.m_prefaulting);
  std::swap(dwOffset, other.dwOffset);
  std::swap(dwUsedSize, other.dwUsedSize);
}

void CVirtualBuffer::Free() {
  WaitPrefault();
  if (m_pData) Release(m_pData);
  Abandon();
}

void CVirtualBuffer::Abandon() {
  WaitPrefault();  // whoever frees the block later must not find it in use
  m_pData = nullptr;
  m_size = 0;
  m_prefaulted = 0;
  dwOffset = 0;
  dwUsedSize = 0;
}

uint8_t* CVirtualBuffer::Write(size_t offset, const void* source, size_t n) {
  if (!m_pData) {
    if (offset + n < offset || !Allocate(offset + n)) return nullptr;
  }
  if (offset > m_size || n > m_size - offset) return nullptr;
  if (n != 0) std::memcpy(m_pData + offset, source, n);
  return m_pData + offset;
}

void* CVirtualBuffer::Read(void* destination, size_t offset, size_t n) const {
  if (!m_pData || offset > m_size || n > m_size - offset) return nullptr;
  if (n != 0) std::memcpy(destination, m_pData + offset, n);
  return destination;
}
