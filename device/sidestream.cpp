/*
 * Serves side bytes to data messages from one guarded stream, held either in the page area or in
 * the share's own copy. Refer widens a single range, Detach moves that range out once, and
 * CopySide picks the source by m_detached. The three hold the same mutex, so the area cannot be
 * let go during a copy.
 */
#include "device/sidestream.h"

#include <algorithm>
#include <new>

#include "platform/readprofile.h"

namespace vz {

void StreamShare::Refer(uint64_t at, uint64_t n) {
  std::lock_guard locked(m_lock);
  // One range covers the pieces together, gaps included: 0 to 100 and 300 to 400 give 0 to 400.
  m_from = std::min(m_from, at);
  m_to = std::max(m_to, at + n);
}

bool StreamShare::Detach() {
  std::lock_guard locked(m_lock);
  if (m_detached) return !m_lost;
  m_detached = true;
  if (m_from >= m_to || m_to > m_area.size()) return true;
  // Counted with the READ data copies: the copy the pieces cost when the
  // application falls two sheets behind.
  readprofile::Timer timer(&readprofile::Counters::copyNs);
  readprofile::Count(&readprofile::Counters::copiedBytes, int64_t(m_to - m_from));
  try {
    m_kept.assign(m_area.begin() + std::ptrdiff_t(m_from), m_area.begin() + std::ptrdiff_t(m_to));
  } catch (const std::bad_alloc&) {
    m_lost = true;
  }
  m_area = {};
  return !m_lost;
}

bool StreamShare::CopySide(uint8_t* dst, const vzdev::SideLayout& layout, uint64_t at, uint64_t offset, uint64_t n,
                           bool inverted) const {
  readprofile::Timer timer(&readprofile::Counters::takeSplitNs);
  const int64_t line = vzdev::SideLineBytes(layout);
  if (line <= 0 || layout.step <= 0) return false;
  if (n == 0) return true;
  // The transfer lines the bytes come from must lie within what was referred.
  const uint64_t repeat = layout.kind == vzdev::SideLayout::Kind::MonoFast ? 2 : 1;
  const uint64_t lastLine = (offset + n - 1) / uint64_t(line) / repeat;
  const uint64_t end = at + (lastLine + 1) * uint64_t(layout.step);
  std::lock_guard locked(m_lock);
  if (m_lost || at < m_from || end > m_to) return false;
  // m_kept begins at m_from, not at the start of the area.
  const uint8_t* base = m_detached ? m_kept.data() + (at - m_from) : m_area.data() + at;
  if (!m_detached && end > m_area.size()) return false;
  return vzdev::CopySideBytes(dst, base, layout, offset, n, inverted);
}

void SharedArea::Renew(std::span<const uint8_t> area) {
  Release();
  if (area.empty()) return;
  share = std::make_shared<StreamShare>(area);
  m_over = area.data();
}

void SharedArea::Release() {
  // With no piece holding the share, the copy is skipped.
  if (InUse()) share->Detach();
  share.reset();
  m_over = nullptr;
}

}  // namespace vz
