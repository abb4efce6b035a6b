/*
 * Dispatches the messages of a filter chain to the hooks of a driver and passes on what the hooks
 * do not take. The next driver's link must be set before anything can be forwarded. Drivers send
 * their own tags and data through the same link, using the helpers at the end.
 */
#include "platform/isisfilter/filterdriver.h"

#include <algorithm>

namespace vz::isisfilter {

int32_t FilterDriver::Handle(uint32_t message, uintptr_t lParam1, void* lParam2) {
  switch (message) {
    case PIX_DRV_SDRIVER: OnStart(lParam1); return 0;
    case PIX_DRV_EDRIVER: return 0;
    case PIX_DRV_SETNEXT:
      if (lParam1)
        m_next = *reinterpret_cast<const SDKDriverLink*>(lParam1);
      else
        m_next = SDKDriverLink{};
      return 0;
    case PIX_DRV_GETNEXT:
      if (lParam2) *static_cast<SDKDriverLink*>(lParam2) = m_next;
      return 0;
    case PIX_DRV_NSTACK:
    case PIX_DRV_NPAGE:
    case PIX_DRV_NZONE: {
      if (message == PIX_DRV_NZONE) OnZoneStart();
      // The next driver answers its own level link; ours stays the caller's.
      SDKDriverLink next{};
      return SendNext(message, lParam1, &next);
    }
    case PIX_DRV_EZONE: {
      // The driver sends its held data first, so that it reaches the next driver inside the zone.
      // The end is passed on even if that failed, but the driver's own error takes precedence.
      const int32_t flushed = OnZoneEnd();
      const int32_t passed = SendNext(message, lParam1, lParam2);
      return flushed < 0 ? flushed : passed;
    }
    case PIX_TAG_SET_LONG:
      // The value travels in the pointer argument itself, whereas a rational tag points to two
      // integers.
      if (OnTagLong(uint16_t(lParam1 & 0xFFFF), static_cast<intptr_t>(reinterpret_cast<uintptr_t>(lParam2)))) return 0;
      return SendNext(message, lParam1, lParam2);
    case PIX_TAG_SET_RATIONAL: {
      const auto* v = static_cast<const int32_t*>(lParam2);
      if (v && OnTagRational(uint16_t(lParam1 & 0xFFFF), v[0], v[1])) return 0;
      return SendNext(message, lParam1, lParam2);
    }
    case PIX_DRV_DATA: return OnData(static_cast<const uint8_t*>(lParam2), lParam2 ? (lParam1 & 0xFFFF) : 0);
    default: return SendNext(message, lParam1, lParam2);
  }
}

int32_t FilterDriver::SendNext(uint32_t message, uintptr_t lParam1, void* lParam2) const {
  // The last driver of a chain has no successor; what it sends is dropped and counts as success.
  if (!m_next.pEntry || !m_next.hDriver) return 0;
  return m_next.pEntry(m_next.hDriver, message, lParam1, lParam2);
}

int32_t FilterDriver::SendTagLong(uint16_t tag, intptr_t value) const {
  return SendNext(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(value));
}

int32_t FilterDriver::SendTagRational(uint16_t tag, int32_t numerator, int32_t denominator) const {
  // The pair lives on the stack, so the receiver must read it during the call.
  int32_t v[2] = {numerator, denominator};
  return SendNext(PIX_TAG_SET_RATIONAL, tag, v);
}

int32_t FilterDriver::SendData(const uint8_t* data, std::size_t count) const {
  for (std::size_t done = 0; done < count;) {
    // 100000 bytes go out as three pieces of 32768 and one of 1696. An empty buffer sends no
    // message, and an error stops the remaining pieces.
    const std::size_t piece = std::min(kSendPiece, count - done);
    const int32_t r = SendNext(PIX_DRV_DATA, piece, const_cast<uint8_t*>(data + done));
    if (r < 0) return r;
    done += piece;
  }
  return 0;
}

}  // namespace vz::isisfilter
