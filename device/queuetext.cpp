/*
 * Turns a queue message into log text: one function gives a one-line description chosen by the
 * message's type, the other a hex dump of a data message's first bytes. Both only read the message
 * and keep no state, so PutBufferTraced can call them just before it moves the message into the
 * queue.
 */
#include "device/queuetext.h"

#include <algorithm>
#include <cstdio>

#include "device/isisnames.h"
#include "sdklib/sdkmsg.h"

namespace vz {

std::string DescribeMessage(const SDKMsgC* message) {
  if (!message) return "unknown message";
  char text[512];
  switch (message->GetType()) {
    case SDK_MSG_WINDOW_START: return "SDKMsgWindowStartC()";
    case SDK_MSG_WINDOW_DONE: return "SDKMsgWindowDoneC()";
    case SDK_MSG_TAG_LONG: {
      const auto* m = static_cast<const SDKMsgTagLongC*>(message);
      std::snprintf(text, sizeof text, "SDKMsgTagLongC(%s, %d)", TagName(m->m_wTag).c_str(),
                    static_cast<int>(m->m_lValue));
      return text;
    }
    case SDK_MSG_DATA: {
      // The const is cast away only to call the accessors; the bytes themselves are not printed
      // here, just their address and count.
      auto* m = const_cast<SDKMsgDataC*>(static_cast<const SDKMsgDataC*>(message));
      std::snprintf(text, sizeof text, "SDKMsgDataC(0x%08llx, %u bytes)",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m->GetData())), m->GetLength());
      return text;
    }
    case SDK_MSG_ERROR:
      std::snprintf(text, sizeof text, "SDKMsgErrorC(%d)", static_cast<const SDKMsgErrorC*>(message)->m_lError);
      return text;
    case SDK_MSG_SCAN_DONE: return "SDKMsgScanDoneC()";
    case SDK_MSG_TAG_ASCII: {
      const auto* m = static_cast<const SDKMsgTagAsciiC*>(message);
      // Capping the value at 300 characters leaves 190 of the 512 bytes for the tag name, after 21
      // fixed characters and the terminator.
      std::snprintf(text, sizeof text, "SDKMsgTagAsciiC(%s, \"%.300s\")", TagName(m->m_wTag).c_str(),
                    m->GetValue() ? m->GetValue() : "(null)");
      return text;
    }
    case SDK_MSG_TAG_RAT: {
      const auto* m = static_cast<const SDKMsgTagRatC*>(message);
      std::snprintf(text, sizeof text, "SDKMsgTagRatC(%s, %d/%d)", TagName(m->m_wTag).c_str(), m->m_lNumerator,
                    m->m_lDenominator);
      return text;
    }
    case SDK_MSG_BARDATAREADY: return "SDKMsgBardataReadyC()";
    case SDK_MSG_NEXTPAGE: return "SDKMsgNextPageC()";
    default: return "unknown message";
  }
}

std::string DataHexLine(const SDKMsgC* message) {
  // An empty result tells PutBufferTraced to write no hex line.
  if (!message || message->GetType() != SDK_MSG_DATA) return {};
  auto* m = const_cast<SDKMsgDataC*>(static_cast<const SDKMsgDataC*>(message));
  const uint8_t* data = m->GetData();
  if (!data) return {};
  const size_t n = std::min<size_t>(m->GetLength(), kTracedDataBytes);
  std::string line;
  line.reserve(n * 3);
  // Two hex digits, the space and the terminator fill this exactly.
  char byte[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, "%02X ", data[i]);
    line += byte;
  }
  return line;
}

}  // namespace vz
