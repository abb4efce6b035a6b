/*
 * Runs the message loops that sit between an input queue and an output queue during a scan. One
 * loop drives a filter chain: a window's tags and data go into a zone on the chain, while window
 * ends and some long tags go to the output queue directly. The other loop checks nearly the same
 * message order but forwards the messages themselves. Both keep their state in locals and return
 * only on a final message, a failure or a message out of place. Two helpers choose the chain
 * description and cut finished bytes into data messages.
 */
#include "sdklib/filterstage.h"

#include <algorithm>
#include <cstring>

#include "isis/sdkisis.h"
#include "isis/sdkprint.h"
#include "isis/tagnumbers.h"

namespace {

// Both loops move Start, Tags, Data, AfterWindow and, on a next-page message, back to Start. A
// batch separation that arrives before any data jumps from Tags straight to AfterWindow.
enum class State { Start, Tags, Data, AfterWindow };

SDKMsgPtr NewError(std::int32_t code) { return std::make_unique<SDKMsgErrorC>(code); }

// Sends one tag message to the zone or to the chain.
void SendTag(SDKFilterChainPort& chain, SDKMsgC& msg, bool zone) {
  switch (msg.GetType()) {
    case SDK_MSG_TAG_LONG: {
      auto& m = MsgAs<SDKMsgTagLongC>(msg);
      zone ? chain.ZoneTagLong(m.m_wTag, m.m_lValue) : chain.ChainTagLong(m.m_wTag, m.m_lValue);
      break;
    }
    case SDK_MSG_TAG_ASCII: {
      auto& m = MsgAs<SDKMsgTagAsciiC>(msg);
      zone ? chain.ZoneTagAscii(m.m_wTag, m.GetValue()) : chain.ChainTagAscii(m.m_wTag, m.GetValue());
      break;
    }
    // Whatever is neither a long nor an ASCII tag is cast to a rational one, so a caller must let
    // only tag messages in; both call sites test SDKIsTagMsgType first.
    default: {
      auto& m = MsgAs<SDKMsgTagRatC>(msg);
      zone ? chain.ZoneTagRational(m.m_wTag, m.m_lNumerator, m.m_lDenominator)
           : chain.ChainTagRational(m.m_wTag, m.m_lNumerator, m.m_lDenominator);
    }
  }
}

// Answers 0, or the first negative code, after which the rest of the message is not sent. A
// message of 40000 bytes goes out as 16384, 16384 and 7232; an empty one makes no call.
std::int32_t SendData(SDKFilterChainPort& chain, SDKMsgDataC& data) {
  const std::uint8_t* p = data.GetData();
  std::uint32_t left = data.GetLength();
  while (left > 0) {
    const std::uint32_t n = std::min(left, SDK_FILTER_ZONE_SEND);
    // The cast loses nothing, because n is at most 16384 and fits in 16 bits.
    const std::int32_t r = chain.ZoneData(p, static_cast<std::uint16_t>(n));
    if (r < 0) return r;
    p += n;
    left -= n;
  }
  return 0;
}

}  // namespace

// The compression matters only when exactly one of rotate and filtersOn is set: with both set the
// list is the same for G4 or not, and with neither the answer is null even for G4.
const char* SDKFilterListFor(bool rotate, bool filtersOn, bool compressionG4) {
  if (filtersOn) {
    if (rotate) return "PIXROT,1|PIXIP";
    return compressionG4 ? "G42RUN|RUN2RAS|PIXIP" : "PIXIP";
  }
  if (!rotate) return nullptr;
  return compressionG4 ? "PIXROT" : "PIXROT,1";
}

SDKMsgPtr SDKRunFilterStates(SDKFilterStageIO& io) {
  constexpr int kCat = SDK_DEBUG_FILT_THRD;
  // A failed send or zone end, or a message out of place: the scan is
  // stopped and its rest deleted, and the application gets the error.
  auto fail = [&io](std::int32_t code) {
    // The callback may be left empty; calling an empty std::function would throw.
    if (io.clearInput) io.clearInput();
    return NewError(code);
  };
  // Takes the message over, so the rejected one is freed here and only the new error reaches the
  // caller.
  auto unexpected = [&](SDKMsgPtr) {
    SDKDebugPrint(kCat, "unexpected message; throwing PIX_ERR_SOFTWARE\n");
    return fail(PIX_ERR_SOFTWARE);
  };

  State state = State::Start;
  // The end of a window in the tags or data state: a batch separation, and
  // once data has come the window-done message, ends the zone and goes on to
  // the output; any other error is the scan's final message; anything else
  // is out of place. Answers the final message, or null when the stage goes
  // on after the window.
  auto endOfWindow = [&](SDKMsgPtr msg, bool windowDoneEnds) -> SDKMsgPtr {
    const int kind = msg->GetType();
    const bool batchSep = kind == SDK_MSG_ERROR && MsgAs<SDKMsgErrorC>(*msg).m_lError == PIX_ERR_BATCHSEP;
    if (batchSep || (windowDoneEnds && kind == SDK_MSG_WINDOW_DONE)) {
      // The zone is ended before the window's last message is passed on; if that fails, the
      // message is dropped and the output sees only the error.
      if (const std::int32_t r = io.chain.EndZone(); r < 0) return fail(r);
      io.output.PutBuffer(std::move(msg));
      state = State::AfterWindow;
      return nullptr;
    }
    if (kind == SDK_MSG_ERROR) return msg;
    return unexpected(std::move(msg));
  };

  SDKMsgPtr pending;  // data waiting to be sent to the zone
  for (;;) {
    switch (state) {
      case State::Start: {
        SDKDebugPrint(kCat, "Waiting in start state for WINDOW_START or SCAN_DONE\n");
        SDKMsgPtr msg = io.input.GetBuffer(0, {}, kCat);
        const int kind = msg->GetType();
        if (kind == SDK_MSG_WINDOW_START) {
          if (const std::int32_t r = io.chain.StartZone(); r < 0) return fail(r);
          state = State::Tags;
        } else if (kind == SDK_MSG_TAG_LONG) {
          // No zone is open yet, so long tags bypass the chain. ASCII and rational tags are
          // refused in this state.
          io.output.PutBuffer(std::move(msg));
        } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
          return msg;
        } else {
          return unexpected(std::move(msg));
        }
        break;
      }
      case State::Tags: {
        SDKDebugPrint(kCat, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
        SDKMsgPtr msg = io.input.GetBuffer(0, {}, kCat);
        const int kind = msg->GetType();
        if (SDKIsTagMsgType(kind)) {
          SendTag(io.chain, *msg, true);
        } else if (kind == SDK_MSG_DATA) {
          pending = std::move(msg);
          state = State::Data;
        } else if (SDKMsgPtr final = endOfWindow(std::move(msg), false)) {
          return final;
        }
        break;
      }
      case State::Data: {
        SDKDebugPrint(kCat, "FilterPages:  waiting in data state for DATA or WINDOW_DONE\n");
        // The held message is sent before the next one is fetched, which keeps the data in order
        // and never holds more than one. It is also released before the wait, not kept through it.
        if (pending) {
          const std::int32_t r = SendData(io.chain, MsgAs<SDKMsgDataC>(*pending));
          pending.reset();
          if (r < 0) return fail(r);
        }
        SDKMsgPtr msg = io.input.GetBuffer(0, {}, kCat);
        const int kind = msg->GetType();
        if (kind == SDK_MSG_DATA) {
          pending = std::move(msg);
        } else if (kind == SDK_MSG_TAG_LONG) {
          // The chain reports the zone's own size; late size corrections of
          // the scan side do not apply to its output.
          const std::uint16_t tag = MsgAs<SDKMsgTagLongC>(*msg).m_wTag;
          if (tag != TAG_IMAGEWIDTH && tag != TAG_IMAGELENGTH) io.output.PutBuffer(std::move(msg));
        } else if (SDKMsgPtr final = endOfWindow(std::move(msg), true)) {
          return final;
        }
        break;
      }
      case State::AfterWindow: {
        SDKDebugPrint(kCat, "Waiting in tags state for TAG_LONG, TAG_RAT, TAG_ASCII\n");
        SDKMsgPtr msg = io.input.GetBuffer(0, {}, kCat);
        const int kind = msg->GetType();
        if (SDKIsTagMsgType(kind)) {
          SendTag(io.chain, *msg, false);
        } else if (kind == SDK_MSG_NEXTPAGE) {
          SDKDebugPrint(kCat, "got NEXTPAGE message in ScanNext state (good)\n");
          // The next-page message is consumed here and told to the chain; it is not put into the
          // output.
          io.chain.NextPage();
          state = State::Start;
        } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
          return msg;
        } else {
          return unexpected(std::move(msg));
        }
        break;
      }
    }
  }
}

void SDKRunPassThrough(SDKQueueC& input, SDKQueueC& output, const char* who, const std::function<void()>& clearInput) {
  constexpr int kCat = SDK_DEBUG_FILT_THRD;
  State state = State::Start;
  for (;;) {
    SDKMsgPtr msg = input.GetBuffer(0, {}, kCat);
    const int kind = msg->GetType();
    // A branch that only changes the state leaves both flags alone, so its message is forwarded
    // and the loop goes on.
    bool accepted = true, last = false;
    if (kind == SDK_MSG_TAG_LONG) {
      auto& m = MsgAs<SDKMsgTagLongC>(*msg);
      SDKDebugPrint(kCat, "%s got longtag %d set to %d", who, int(m.m_wTag), int(m.m_lValue));
    } else if (kind == SDK_MSG_TAG_RAT) {
      auto& m = MsgAs<SDKMsgTagRatC>(*msg);
      SDKDebugPrint(kCat, "%s got rattag %d set to %d/%d", who, int(m.m_wTag), int(m.m_lNumerator),
                    int(m.m_lDenominator));
    } else if (kind == SDK_MSG_TAG_ASCII) {
      auto& m = MsgAs<SDKMsgTagAsciiC>(*msg);
      SDKDebugPrint(kCat, "%s got asciitag %d set to [%s]", who, int(m.m_wTag), m.GetValue());
    }
    // A batch separation is itself an error message, so Tags and Data must test for it before the
    // general error case, which would end the stage.
    const bool batchSep = kind == SDK_MSG_ERROR && MsgAs<SDKMsgErrorC>(*msg).m_lError == PIX_ERR_BATCHSEP;
    switch (state) {
      case State::Start:
        if (kind == SDK_MSG_WINDOW_START)
          state = State::Tags;
        else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE)
          last = true;
        else
          accepted = kind == SDK_MSG_TAG_LONG;
        break;
      case State::Tags:
        if (kind == SDK_MSG_DATA)
          state = State::Data;
        else if (batchSep)
          state = State::AfterWindow;
        else if (kind == SDK_MSG_ERROR)
          last = true;
        else
          accepted = SDKIsTagMsgType(kind);
        break;
      case State::Data:
        if (kind == SDK_MSG_WINDOW_DONE || batchSep)
          state = State::AfterWindow;
        else if (kind == SDK_MSG_ERROR)
          last = true;
        else
          accepted = kind == SDK_MSG_DATA || kind == SDK_MSG_TAG_LONG;
        break;
      case State::AfterWindow:
        if (kind == SDK_MSG_NEXTPAGE) {
          SDKDebugPrint(kCat, "got NEXTPAGE message in ScanNext state (good)\n");
          state = State::Start;
        } else if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) {
          last = true;
        } else {
          accepted = SDKIsTagMsgType(kind);
        }
        break;
    }
    if (!accepted) {
      SDKDebugPrint(kCat, "unexpected message; throwing PIX_ERR_SOFTWARE\n");
      // The rejected message is freed and never forwarded; the input is cleared before the error
      // goes out.
      msg.reset();
      if (clearInput) clearInput();
      output.PutBuffer(NewError(PIX_ERR_SOFTWARE));
      return;
    }
    // The final message is forwarded as well, which is why last is tested only after the put.
    output.PutBuffer(std::move(msg));
    if (last) return;
  }
}

// Copies the bytes, so the caller's buffer is free again on return. With 4096-byte pieces, 10000
// bytes become messages of 4096, 4096 and 1808; a count of 0 puts nothing.
void SDKFiltMiniPutData(SDKQueueC& output, const void* data, std::uint32_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const std::uint32_t n = std::min(count, SDKMsgDataC::kFilterSize);
    auto piece = std::make_unique<SDKMsgDataC>(0, SDKMsgDataC::kFilterSize);
    std::memcpy(piece->GetData(), p, n);
    // Each piece is created at full size, so the length must be cut to the bytes really copied.
    piece->SetLength(n);
    output.PutBuffer(std::move(piece));
    p += n;
    count -= n;
  }
}
