// Traced hand-over of messages to the driver's queues, the device driver's
// custom filter thread, and the file helpers of image dumps.
#include <windows.h>

#include <string>

#include "device/cscanner.h"
#include "device/driverlog.h"
#include "device/queuetext.h"
#include "isis/sdkprint.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdkqueue.h"

namespace {
// Poll slice of the custom filter thread's wait, so it sees the producer end.
constexpr int32_t kCustomFilterSliceMs = 100;
}  // namespace

const char* CScannerDriver::QueueName(const SDKQueueC& queue) const {
  if (&queue == &m_qScan) return "m_qScan";
  if (&queue == &m_qDriver) return "m_qDriver";
  if (&queue == &m_qExtra) return "m_qExtra";
  if (&queue == &m_qPost) return "m_qPost";
  if (&queue == &m_qNextPage) return "m_qNextPage";
  return "unknown queue";
}

int32_t CScannerDriver::PutBufferTraced(SDKQueueC& queue, SDKMsgPtr message) {
  if (GetDriverLogLevel() != 0) {
    LogPrintf("%s.PutBuffer(%s)", QueueName(queue), vz::DescribeMessage(message.get()).c_str());
    const std::string hex = vz::DataHexLine(message.get());
    if (!hex.empty()) vz::DriverLog().WriteRaw(hex);
  }
  return queue.PutBuffer(std::move(message));
}

void CScannerDriver::CustomFilterPages() {
  m_bCustomFilterThreadRunning = true;
  SDKQueueC* input = m_pCustomFilterInput;
  while (input) {
    SDKMsgPtr message = input->GetBuffer(kCustomFilterSliceMs, {}, SDK_DEBUG_FILT_THRD);
    if (!message) {
      // Nothing will come once the producers have ended and the queue is dry.
      if (!m_bScanRunning && !m_bFilterThreadRunning && input->IsEmpty()) {
        LogText("CustomFilterPages: producer ended");
        break;
      }
      continue;
    }
    const int kind = message->GetType();
    const bool last = kind == SDK_MSG_SCAN_DONE ||
                      (kind == SDK_MSG_ERROR && static_cast<SDKMsgErrorC&>(*message).m_lError != PIX_ERR_BATCHSEP);
    PutBufferTraced(m_qExtra, std::move(message));
    if (last) break;
  }
  m_bCustomFilterThreadRunning = false;
}
