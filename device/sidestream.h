// A duplex sheet's stream in the page area, shared with the data messages
// that split their side out of it when the application takes them: the
// split and the copy into the application's buffer become one copy, made on
// the application's thread instead of the scan thread.
//
// The stream's bytes stay where the READs put them while a message refers to
// them. Before the page area is written again or given up, Detach keeps the
// bytes the messages still refer to in memory of the share's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "device/duplexsplit.h"
#include "sdklib/sdksource.h"

namespace vz {

class StreamShare {
 public:
  explicit StreamShare(std::span<const uint8_t> area) : m_area(area) {}
  StreamShare(const StreamShare&) = delete;
  StreamShare& operator=(const StreamShare&) = delete;

  // The stream bytes [at, at + n) of the area that a message will read.
  void Refer(uint64_t at, uint64_t n);
  // Takes the referred bytes out of the area; false when the memory for them
  // could not be had (the messages then fail instead of reading the area).
  bool Detach();
  // Side bytes [offset, offset + n) of the side whose first transfer line is
  // at `at`; false when the bytes are gone or outside what was referred.
  bool CopySide(uint8_t* dst, const vzdev::SideLayout& layout, uint64_t at, uint64_t offset, uint64_t n,
                bool inverted = false) const;

 private:
  mutable std::mutex m_lock;
  std::span<const uint8_t> m_area;
  std::vector<uint8_t> m_kept;  // the referred bytes, once detached
  bool m_detached = false, m_lost = false;
  uint64_t m_from = UINT64_MAX, m_to = 0;  // the referred range of the area
};

// The share of a page area's stream. Letting it go (or renewing it) leaves
// the pieces still out with bytes of their own.
class SharedArea {
 public:
  SharedArea() = default;
  ~SharedArea() { Release(); }
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;
  friend void swap(SharedArea& a, SharedArea& b) noexcept {
    std::swap(a.share, b.share);
    std::swap(a.m_over, b.m_over);
  }

  std::shared_ptr<StreamShare> share;
  // Whether a piece still refers to the area's stream. Once none does, the
  // pieces' last reads of the area happened before the area is written again.
  bool InUse() const {
    if (!share) return false;
    if (share.use_count() > 1) return true;
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
  }
  bool Over(std::span<const uint8_t> area) const { return share && m_over == area.data() && !area.empty(); }
  // A fresh share over `area`, the old one let go.
  void Renew(std::span<const uint8_t> area);
  void Release();

 private:
  const uint8_t* m_over = nullptr;
};

// The bytes of one side piece: its side lines from the transfer line at `at`
// in the stream on.
class SidePieceSource final : public SDKDataSourceC {
 public:
  SidePieceSource(std::shared_ptr<const StreamShare> share, const vzdev::SideLayout& layout, uint64_t at)
      : m_share(std::move(share)), m_layout(layout), m_at(at) {}
  bool CopyOut(uint8_t* dst, uint64_t offset, uint64_t n) const override {
    return m_share->CopySide(dst, m_layout, m_at, offset, n);
  }
  bool CopyOutInverted(uint8_t* dst, uint64_t offset, uint64_t n) const override {
    return m_share->CopySide(dst, m_layout, m_at, offset, n, true);
  }

 private:
  std::shared_ptr<const StreamShare> m_share;
  vzdev::SideLayout m_layout;
  uint64_t m_at;
};

}  // namespace vz
