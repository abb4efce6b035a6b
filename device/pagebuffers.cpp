#include "device/pagebuffers.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {
void* Commit(size_t size) {
#ifdef _WIN32
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  return std::calloc(size ? size : 1, 1);
#endif
}
void Release(void* p) {
#ifdef _WIN32
  VirtualFree(p, 0, MEM_RELEASE);
#else
  std::free(p);
#endif
}
}  // namespace

bool CVirtualBuffer::Allocate(size_t size) {
  Free();
  void* p = Commit(size);
  if (!p) return false;
  m_pData = static_cast<uint8_t*>(p);
  m_size = size;
  return true;
}

void CVirtualBuffer::Swap(CVirtualBuffer& other) noexcept {
  std::swap(m_pData, other.m_pData);
  std::swap(m_size, other.m_size);
  std::swap(dwOffset, other.dwOffset);
  std::swap(dwUsedSize, other.dwUsedSize);
}

void CVirtualBuffer::Free() {
  if (m_pData) Release(m_pData);
  Abandon();
}

void CVirtualBuffer::Abandon() {
  m_pData = nullptr;
  m_size = 0;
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
