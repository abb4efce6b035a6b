#include "device/pagebuffers.h"

#include <windows.h>

bool CVirtualBuffer::Allocate(size_t size) {
  Free();
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) return false;
  m_pData = static_cast<uint8_t*>(p);
  m_size = size;
  return true;
}

void CVirtualBuffer::Free() {
  if (m_pData) VirtualFree(m_pData, 0, MEM_RELEASE);
  Abandon();
}

void CVirtualBuffer::Abandon() {
  m_pData = nullptr;
  m_size = 0;
  dwOffset = 0;
  dwUsedSize = 0;
}
