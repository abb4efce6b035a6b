/*
 * Parks the messages of an opening window in m_hold and releases them in arrival order once data,
 * a window or scan end, or a batch separation has joined them. GetBuffer loops, pulling from the
 * queue below only while nothing held may go out.
 */
#include "sdklib/sdkstage.h"

#include <new>

#include "sdklib/sdkqtrace.h"

SDKMsgPtr SDKWindowHoldStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  for (;;) {
    // Draining comes before the next pull, so start, tag and data leave on three calls in that
    // order.
    if (!m_bInWindow && !m_hold.Empty()) return m_hold.PopFront();
    SDKMsgPtr m = SDKScanAheadQueueC::GetBuffer(timeout, yield, category);
    if (!m) return nullptr;
    switch (m->GetType()) {
      case SDK_MSG_WINDOW_START:
        m_bInWindow = true;
        m_hold.PushBack(std::move(m));
        break;
      case SDK_MSG_DATA:
      case SDK_MSG_WINDOW_DONE:
      case SDK_MSG_SCAN_DONE:
        m_bInWindow = false;
        m_hold.PushBack(std::move(m));
        break;
      case SDK_MSG_ERROR:
        if (!m_bInWindow) return m;
        m_bInWindow = false;
        // A batch separation queues behind the held start and tags; other errors discard them.
        if (sdk::IsError(*m, PIX_ERR_BATCHSEP)) {
          m_hold.PushBack(std::move(m));
          break;
        }
        m_hold.Clear();
        return m;
      default:  // tags, bar-code ready, next page
        if (!m_bInWindow) return m;
        m_hold.PushBack(std::move(m));
    }
  }
}

int SDKWindowHoldStageC::PutBuffer(SDKMsgPtr msg) {
  // Traced first, because the move leaves msg empty.
  sdk::Trace(sdk::kTraceUnknown, "QTR:: tqc got msg type %d", msg->GetType());
  return SDKScanAheadQueueC::PutBuffer(std::move(msg));
}

std::size_t SDKWindowHoldStageC::ClearAll() {
  m_bInWindow = false;
  return m_hold.Clear() + SDKScanAheadQueueC::ClearAll();
}

SDKMsgDataPtr SDKWindowHoldStageC::AllocateOutput(std::uint32_t capacity, bool zeroFill) {
  try {
    return std::make_unique<SDKMsgDataC>(0, capacity, zeroFill);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
