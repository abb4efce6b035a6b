// Memory that READs on the Still Image path fill in place, without a copy.
// A request the caller stops waiting for stays with the device, which may
// still write into its buffer: an area that took such a request is lost to
// its owner, who stops using the memory and takes a fresh area. The memory of
// a lost area is released by the area itself, once the owner and the request
// left behind have both let it go; an area never lost leaves its memory to
// the owner.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

class ReadArea {
 public:
  using Release = std::function<void(uint8_t*)>;
  ReadArea(std::span<uint8_t> memory, Release release) : m_memory(memory), m_release(std::move(release)) {}
  ~ReadArea() {
    if (m_lost.load() && m_release) m_release(m_memory.data());
  }
  ReadArea(const ReadArea&) = delete;
  ReadArea& operator=(const ReadArea&) = delete;

  // [data, data + n) lies wholly inside the area.
  bool Holds(const void* data, size_t n) const {
    const auto* p = static_cast<const uint8_t*>(data);
    const uint8_t* begin = m_memory.data();
    return p && begin && p >= begin && size_t(p - begin) <= m_memory.size() && n <= m_memory.size() - size_t(p - begin);
  }
  bool Lost() const { return m_lost.load(); }
  void MarkLost() { m_lost.store(true); }
  std::span<uint8_t> Memory() const { return m_memory; }

 private:
  std::span<uint8_t> m_memory;
  Release m_release;
  std::atomic<bool> m_lost{false};
};
