// Application side of a scan: the scan state machine answering
// PIX_DRV_SPAGE, PIX_DRV_STACK, PIX_DRV_FORWARD, PIX_DRV_DATA, the end of a
// stack and PIX_DRV_SCANAHEADCLEAR, and the scan thread's frame.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "isis/sdkprint.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkscantags.h"

namespace tag = sdk::tag;

// Runs the application side of a scan as a state machine over queued messages. StartPage clears
// the queues, chains the optional filter threads between the scan thread and the application, and
// moves m_ScanState from ScanIdle to ScanStart and, at a window start, to ScanTags. Forward and
// PutData then take the window through ScanData back to ScanStart, and DrainUntilScanEnds reads on
// to the next page mark or the end of the scan. Clearing and shutdown cancel the scan first and
// wait for its threads afterwards. The running flags, changed under m_ScanEndMutex when a thread
// ends, tell when the scan side's values may change hands.
#define TRACE(...) SDKDebugPrint(SDK_DEBUG_SCAN_APP, __VA_ARGS__)

namespace {

// In milliseconds; used when the scan tags hold no timeout of their own, both for ageing an
// out-of-paper error and for repeating an out-of-paper answer.
constexpr int32_t kDefaultNopageTimeout = 250;
constexpr int32_t kDefaultWindowLimit = 5;     // default-value key 11000
constexpr int32_t kDefaultByteLimitKb = 2048;  // default-value key 11001

}  // namespace

// ------------------------------------------------------------ queue reads

void SDKDriverBaseC::TraceAppMessage(const SDKMsgC& msg) {
  if (!SDKDebugEnabled(SDK_DEBUG_SCAN_APP)) return;
  TRACE("%s got %s", "AppQueue", SDKMsgTypeName(msg.GetType()));
  if (msg.GetType() == SDK_MSG_TAG_LONG) {
    const auto& t = static_cast<const SDKMsgTagLongC&>(msg);
    TRACE("%s set tag %d to %ld", "AppQueue", t.m_wTag, static_cast<long>(t.m_lValue));
  } else if (msg.GetType() == SDK_MSG_ERROR) {
    TRACE("%s got error %d", "AppQueue", static_cast<const SDKMsgErrorC&>(msg).m_lError);
  }
}

// The yield procedure is passed on only when the caller wants it and one is set; otherwise the
// queue gets an empty function and waits without calling back. Null means that the timeout ran
// out, which can only happen with a timeout above 0.
SDKMsgPtr SDKDriverBaseC::TakeAppMessage(SDKQueueC& queue, int32_t timeout, bool yield) {
  SDKYieldProc proc;
  if (yield && m_pYieldProc != nullptr) {
    auto* fn = reinterpret_cast<int32_t (*)()>(m_pYieldProc);
    proc = [fn] { return fn(); };
  }
  SDKMsgPtr msg = queue.GetBuffer(timeout, proc, SDK_DEBUG_SCAN_APP);
  if (msg) TraceAppMessage(*msg);
  return msg;
}

SDKMsgPtr SDKDriverBaseC::NextAppMessage() {
  // A cancel from another thread of the application may have taken the
  // scan's last message: once the cancelled scan's threads have ended and
  // the queue stays empty, this request is answered with the cancel instead
  // of waiting for a message that never comes.
  constexpr int32_t kSliceMs = 100;
  // A negative answer of the yield procedure comes out of the queue as a thrown SDKErrorC. The
  // scan is cleared before the error goes on, so callers that catch it find the state already
  // idle.
  const auto take = [this](int32_t timeout) {
    try {
      return TakeAppMessage(*m_pAppQueue, timeout, true);
    } catch (const SDKErrorC&) {
      // The application's yield callback cancelled: the scan ahead is dropped.
      ScanAheadClearInternal();
      throw;
    }
  };
  const auto cancelledAndEnded = [this] {
    return m_bScanCancel && !m_bScanRunning && !m_bFilterThreadRunning && !m_bCustomFilterThreadRunning &&
           !m_bPostFilterThreadRunning;
  };
  for (;;) {
    // Waiting in slices lets the loop look at the end condition between them; one unlimited wait
    // would never notice that another thread had taken the last message.
    if (SDKMsgPtr msg = take(kSliceMs)) return msg;
    if (!cancelledAndEnded()) continue;
    // The last message may have been queued after the slice ran out but before the flags were
    // read. With the threads ended nothing can follow it, so one more short look settles the
    // matter. The timeout is 1 because 0 would wait without limit.
    if (SDKMsgPtr msg = take(1)) return msg;
    TRACE("NextAppMessage: the scan was cancelled and has ended; throwing PIX_ERR_CANCEL");
    SDKThrow(PIX_ERR_CANCEL);
  }
}

// Messages that carry no tag are ignored. The page functions pass forward as true, the
// end-of-stack drain passes false.
void SDKDriverBaseC::ApplyTagMessage(const SDKMsgC& msg, bool forward) {
  switch (msg.GetType()) {
    case SDK_MSG_TAG_LONG: HandleTagLongMessage(static_cast<const SDKMsgTagLongC&>(msg), forward); break;
    case SDK_MSG_TAG_RAT: HandleTagRatMessage(static_cast<const SDKMsgTagRatC&>(msg), forward); break;
    case SDK_MSG_TAG_ASCII: HandleTagAsciiMessage(static_cast<const SDKMsgTagAsciiC&>(msg), forward); break;
    default: break;
  }
}

// Called on the scan thread, which may pause in here: the put returns only when the byte and
// window limits of m_qScan allow it.
void SDKDriverBaseC::QueueScanMessage(SDKMsgPtr msg) { m_qScan.PutBuffer(std::move(msg)); }

// An error that ends the scan thread leaves nothing more to wait for: the
// application side goes idle instead of waiting for messages that never
// come. A batch separation or a window that ran out of memory ends only
// its window.
void SDKDriverBaseC::EndScanAfterError(int32_t code) {
  if (code != PIX_ERR_BATCHSEP && code != PIX_ERR_MEMORY) m_ScanState = ScanIdle;
}

// ------------------------------------------------------------ StartPage

void SDKDriverBaseC::StartPage(bool start) {
  TRACE("StartPage(bStart=%d):\n", start);
  // Cleared even when the page is already open. While set, it makes PutData report a cancelled
  // page instead of a wrong call order.
  m_bPageCut = false;
  if (m_ScanState == ScanTags) {
    TRACE("StartPage returning because state == ScanTags already\n");
    return;
  }
  for (;;) {
    if (m_ScanState == ScanIdle) {
      // A scan thread of an earlier scan must be gone before a new one starts.
      TakeOverScanValues("StartPage");
      m_bScanning = true;
      m_dwScanFlags = start ? SDK_SCAN_FROM_SPAGE : SDK_SCAN_FROM_STACK;
      // Until the scan thread exists, this thread stands in for it while PreScanHook runs. If the
      // hook throws, the id, the scanning flag and the copied values are all taken back, since no
      // scan thread will come to free them.
      m_dwScanThreadId = GetCurrentThreadId();
      try {
        PreScanHook();
      } catch (...) {
        m_dwScanThreadId = 0;
        m_bScanning = false;
        FreeAllScanValues();
        throw;
      }
      // Given up before the new thread starts, because ScanPagesThread enters its own id.
      m_dwScanThreadId = 0;

      // A new scan starts with empty queues and fresh flow-control limits.
      m_pPutDataMsg.reset();
      // ClearAll also ends an abort left by an earlier clear or shutdown; otherwise the byte
      // limits set below would not hold anybody back.
      m_qScan.ClearAll();
      m_qDriver.ClearAll();
      m_qExtra.ClearAll();
      m_qPost.ClearAll();
      // With the default of 5 the scan thread passes 4 window ends freely and pauses at the fifth
      // until the application finishes a window.
      m_qScan.ResetSemaphore(ScanDefaultValue(11000, kDefaultWindowLimit));
      const int64_t kb = ScanDefaultValue(11001, kDefaultByteLimitKb);
      // The product is formed in 64 bits so that it cannot wrap. 2048 KB gives 2097152 bytes;
      // 3000000 KB would give 3072000000 and is cut to 2147483647; zero or a negative value also
      // gives that maximum, in effect no limit.
      const uint32_t bytes = kb <= 0 ? 0x7FFFFFFFu : static_cast<uint32_t>(std::min<int64_t>(kb * 1024, 0x7FFFFFFF));
      m_qScan.SetMaximum(bytes);
      m_qDriver.SetMaximum(bytes);

      // One page unless scan-ahead is exactly 1 and a maximum is present as well. A maximum of 20
      // stays 20, while 0 is handed to the scan thread as -1.
      m_lPagesToScan = 1;
      if (ScanTagHas(tag::kScanAhead) && ScanTagGet(tag::kScanAhead, 0) == 1 && ScanTagHas(tag::kScanAheadMaxPages)) {
        m_lPagesToScan = ScanTagGet(tag::kScanAheadMaxPages, 0);
        if (m_lPagesToScan == 0) m_lPagesToScan = -1;
      }
      m_nDroppedWindows = 0;
      // Must be reset before any thread starts, or the cancel of the last scan would end this one;
      // NextAppMessage reads the same flag to decide whether a quiet queue means a cancelled scan.
      m_bScanCancel = false;
      m_bScanStop = false;
      m_hScanThreadInitEvent = nullptr;

      const char* filters = GetFilterList();
      const bool filterWanted = filters != nullptr && *filters != '\0';
      // The variable end is the queue that the last stage so far writes to. Each enabled stage
      // takes it as input and replaces it with its own output queue. With all three on, data runs
      // m_qScan, m_qExtra, m_qDriver, m_qPost; with only the filter list, the filter reads m_qScan
      // and the application m_qDriver; with none, the application reads m_qScan directly.
      SDKQueueC* end = &m_qScan;
      m_pCustomFilterInput = m_bCustomFilterOn ? std::exchange(end, &m_qExtra) : nullptr;
      m_pFilterInput = filterWanted ? std::exchange(end, &m_qDriver) : nullptr;
      m_pPostFilterInput = m_bPostFilterOn ? std::exchange(end, &m_qPost) : nullptr;
      m_pAppQueue = end;

      // A filter thread's end wakes whoever waits for the scan to end, even
      // when the thread body (a derived filter) only cleared its flag.
      auto ended = [this](std::atomic<bool>& running) {
        {
          // The flag changes under the mutex that the waiter holds while testing it. Without the
          // lock the change could fall between the test and the sleep, and the notification would
          // be lost.
          std::lock_guard lock(m_ScanEndMutex);
          running = false;
        }
        m_ScanEndCv.notify_all();
      };
      // Held to the end of this block, so that no other thread joins or detaches the handles while
      // they are being filled in.
      std::lock_guard threads(m_JoinMutex);
      if (filterWanted) {
        // Both events are manual-reset and start unsignalled, so a thread that begins waiting
        // after the signal still passes. They exist before either thread starts, and the scan
        // thread closes them at its end.
        m_hScanThreadInitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_hIPDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        TRACE("StartPage got filter [%s]; starting filter thread\n", filters);
        m_FilterThreads.emplace_back([this, ended] {
          FilterPages();
          ended(m_bFilterThreadRunning);
        });
      }
      if (m_bCustomFilterOn) {
        TRACE("StartPage starting additional filter thread");
        m_FilterThreads.emplace_back([this, ended] {
          CustomFilterPages();
          ended(m_bCustomFilterThreadRunning);
        });
      }
      if (m_bPostFilterOn) {
        TRACE("StartPage starting post filter thread");
        m_FilterThreads.emplace_back([this, ended] {
          PostFilterPages();
          ended(m_bPostFilterThreadRunning);
        });
      }
      TRACE("StartPage starting scan thread with dwPagesToScan = %d", m_lPagesToScan);
      // Set before the thread exists: a waiter that looked in between would otherwise take the
      // scan for ended.
      m_bScanRunning = true;
      m_ScanThread = std::thread([this] { ScanPagesThread(); });
      m_ScanState = ScanStart;
      // From here on, messages come from a scan started by this very call, which changes how an
      // out-of-paper error and the end of the scan are treated below.
      start = false;
    }
    // Only ScanData gets here, a window whose data is still being read; a new page cannot begin in
    // the middle of it.
    if (m_ScanState != ScanStart) {
      TRACE("StartPage throwing PIX_ERR_SOFTWARE because state != ScanStart\n");
      SDKThrow(PIX_ERR_SOFTWARE);
    }
    SDKMsgPtr msg = NextAppMessage();
    const int kind = msg->GetType();
    if (kind == SDK_MSG_WINDOW_START) {
      TRACE("StartPage got SDK_MSG_WINDOW_START; returning");
      m_ScanState = ScanTags;
      return;
    }
    if (SDKIsTagMsgType(kind)) {
      ApplyTagMessage(*msg, true);
      continue;
    }
    if (kind == SDK_MSG_ERROR) {
      const auto& error = MsgAs<SDKMsgErrorC>(*msg);
      // Set before anything is thrown, so that the next request starts a new scan instead of
      // reading from the one that failed.
      m_ScanState = ScanIdle;
      ScanEndResetWindow();
      TRACE("StartPage got SDK_MSG_ERROR = %d, bSimulateNopage = %d\n", error.m_lError, error.m_bSimulate);
      if (error.m_lError != PIX_ERR_NOPAGE) {
        TRACE("StartPage throwing error %d\n", error.m_lError);
        SDKThrow(error.m_lError);
      }
      TRACE("(it was PIX_ERR_NOPAGE)");
      // Reading the difference as signed makes an error stamped after m_dwMessageStart come out
      // negative, and it then counts as age 0 rather than as a huge one.
      const int32_t age = static_cast<int32_t>(m_dwMessageStart - error.m_dwTimeStamp);
      const uint32_t elapsed = age > 0 ? static_cast<uint32_t>(age) : 0;
      const auto timeout = static_cast<uint32_t>(ScanTagGet(tag::kNoPageTimeout, kDefaultNopageTimeout));
      // If this call has not started a scan and start was asked for, only a non-simulated error
      // can be outdated; in all other cases only a simulated one can.
      const bool kindMatches = start ? !error.m_bSimulate : error.m_bSimulate;
      // An outdated error does not answer the present request: the state is idle by now, so going
      // round starts a new scan. With a timeout of 250, an error 400 ms old is dropped, while one
      // of exactly 250 ms is still reported.
      if (kindMatches && elapsed > timeout) {
        TRACE("StartPage ignoring it because elapsed time = %lu ms\n", static_cast<unsigned long>(elapsed));
        continue;
      }
      break;
    }
    if (kind == SDK_MSG_NEXTPAGE) {
      // The end-of-page mark of the page before: an application that ends
      // its pages with PIX_DRV_EPAGE, or asks for paper before each side,
      // meets it here rather than in the end-of-stack drain.
      TRACE("StartPage got SDK_MSG_NEXTPAGE; going on");
      continue;
    }
    if (kind == SDK_MSG_SCAN_DONE) {
      TRACE("StartPage got SDK_MSG_SCAN_DONE; starting again");
      m_ScanState = ScanIdle;
      ScanEndResetWindow();
      // If start is still true, the scan that ended was an earlier one and the request deserves a
      // new scan. Otherwise the function returns in ScanIdle and leaves the next step to the
      // caller.
      if (start) continue;
      return;
    }
    TRACE("BAD: StartPage got unknown message %d", kind);
    m_ScanState = ScanIdle;
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  // PageLoaded repeats this answer until the timeout has passed, without troubling the device. The
  // flag is needed because the tick value alone cannot say whether such an answer was ever given.
  m_dwLastNopage = GetTickCount();
  m_bNopageAnswered = true;
  TRACE("StartPage throwing error %d\n", PIX_ERR_NOPAGE);
  SDKThrow(PIX_ERR_NOPAGE);
}

// ------------------------------------------------------------ PageLoaded

int32_t SDKDriverBaseC::PageLoaded(uint32_t flags) {
  for (;;) {
    const int32_t feeder = ScanTagGet(tag::kFeeder, 0);
    if ((flags & 1u) == 0 || (feeder & tag::kFeederPresent) == 0) {
      TRACE("PageLoaded returning 0 (UNKNOWN) because no feeder or not asking about feeder\n");
      return PIX_DRV_STACKUNKNOWN;
    }
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const uint32_t elapsed = GetTickCount() - m_dwLastNopage;
    const auto limit = static_cast<uint32_t>(ScanTagGet(tag::kNoPageTimeout, kDefaultNopageTimeout));
    if (m_bNopageAnswered && elapsed < limit) {
      TRACE("PageLoaded returning STACKNOPAGE because elapsed time = %lu ms\n", static_cast<unsigned long>(elapsed));
      return PIX_DRV_STACKNOPAGE;
    }
    const int32_t controlSheet = ScanTagGet(tag::kControlSheet, 0);
    const int32_t detect = ScanTagGet(tag::kDetectJobSep, 1);
    // The direct question is allowed only when no scan is under way and none of these settings
    // rules it out; a single failing condition sends the request through StartPage instead. The
    // default for job separation, 1, passes.
    if (m_ScanState == ScanIdle && (feeder & tag::kFeederPreferred) == 0 && (controlSheet == 0 || controlSheet == 1) &&
        ScanTagGet(tag::kManualFeed, 0) == 0 && detect != 2 && detect != 4 && detect != 5 && detect != 6) {
      // Ask the device directly. A scan thread that queued its last message
      // may still be finishing with the scan side's tag values and the
      // device: it must be gone before this thread takes them over.
      TakeOverScanValues("PageLoaded");
      m_dwScanThreadId = GetCurrentThreadId();
      bool loaded = false;
      int32_t remembered = 0;
      try {
        loaded = ScanPageLoaded(0);
      } catch (...) {
        // Whatever the device threw, this thread stops being the scan
        // thread and the scan side's values go before it is raised.
        const int32_t code = SDKCurrentErrorCode();
        // Out of paper is an ordinary answer here: loaded stays false and the function returns
        // normally. Other codes are kept until the thread id, the values and the queue have been
        // dealt with.
        if (code == PIX_ERR_NOPAGE) {
          TRACE("PageLoaded caught PIX_ERR_NOPAGE error\n");
        } else {
          TRACE("PageLoaded caught error %d, throwing it\n", code);
          remembered = code;
        }
      }
      m_dwScanThreadId = 0;
      FreeAllScanValues();
      // The device may have queued tag changes while answering. They are read straight from
      // m_qScan because no filter thread runs now, and are applied even if an error is about to be
      // raised.
      while (!m_qScan.IsEmpty()) {
        SDKMsgPtr msg = m_qScan.GetBuffer(1, {}, SDK_DEBUG_SCAN_APP);
        if (!msg) break;
        if (SDKIsTagMsgType(msg->GetType())) {
          ApplyTagMessage(*msg, true);
          continue;
        }
        TRACE("BAD: PageLoaded got unknown message %d", msg->GetType());
        m_ScanState = ScanIdle;
        SDKThrow(PIX_ERR_SOFTWARE);
      }
      if (remembered != 0) SDKThrow(remembered);
      if (!loaded) {
        m_dwLastNopage = GetTickCount();
        m_bNopageAnswered = true;
      }
      TRACE("PageLoaded returning %s because ScanPageLoaded returned %d\n",
            loaded ? "PIX_DRV_STACKPAGE" : "PIX_DRV_STACKNOPAGE", loaded);
      return loaded ? PIX_DRV_STACKPAGE : PIX_DRV_STACKNOPAGE;
    }
    // In ScanTags a page is already open and the answer is yes; ScanData ends in the software
    // error at the bottom.
    if (m_ScanState != ScanIdle && m_ScanState != ScanStart) break;
    try {
      StartPage(false);
    } catch (const SDKErrorC& e) {
      if (e.code == PIX_ERR_NOPAGE) {
        TRACE("PageLoaded caught PIX_ERR_NOPAGE; returning PIX_DRV_STACKNOPAGE\n");
        return PIX_DRV_STACKNOPAGE;
      }
      TRACE("PageLoaded caught error %d; throwing", e.code);
      throw;
    }
    // An idle state after a normal return means that the earlier scan ended without another page.
    // The question is asked afresh, and may now go directly to the device.
    if (m_ScanState != ScanIdle) break;
  }
  if (m_ScanState == ScanTags) {
    TRACE("PageLoaded returning PIX_DRV_STACKPAGE");
    return PIX_DRV_STACKPAGE;
  }
  SDKThrow(PIX_ERR_SOFTWARE);
}

// ------------------------------------------------------------ Forward, PutData

void SDKDriverBaseC::Forward(uintptr_t) {
  TRACE("Foward\n");
  if (m_ScanState != ScanTags) {
    TRACE("BAD: Forward got called when ScanState (%d) != ScanTags", m_ScanState.load());
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  for (;;) {
    SDKMsgPtr msg = NextAppMessage();
    switch (msg->GetType()) {
      case SDK_MSG_WINDOW_DONE:
        // A window without data: it has ended, and the next PutData says
        // so. Only the end of the page or the scan can follow, never this
        // window's data.
        TRACE("Forward got SDK_MSG_WINDOW_DONE");
        m_ScanState = ScanStart;
        // Counts the window as delivered, which lets a scan thread paused at the window limit go
        // on.
        m_qScan.FinishedWindow();
        return;
      case SDK_MSG_TAG_LONG:
      case SDK_MSG_TAG_RAT:
      case SDK_MSG_TAG_ASCII: ApplyTagMessage(*msg, true); continue;
      case SDK_MSG_DATA:
        TRACE("Forward got SDK_MSG_DATA");
        m_ScanState = ScanData;
        m_pPutDataMsg = std::move(msg);
        m_dwPutDataOffset = 0;
        return;
      // The error is not thrown here but stored in place of data, so the application learns of it
      // when it asks for data. PutData also counts the window as finished then.
      case SDK_MSG_ERROR:
        ScanEndResetWindow();
        TRACE("Forward got SDK_MSG_ERROR");
        m_ScanState = ScanData;
        m_pPutDataMsg = std::move(msg);
        m_dwPutDataOffset = 0;
        return;
      default:
        TRACE("BAD: Forward got unknown message %d", msg->GetType());
        m_ScanState = ScanIdle;
        SDKThrow(PIX_ERR_SOFTWARE);
    }
  }
}

// Fills the buffer from as many data messages as it takes, forwards it, and returns the number of
// bytes placed. The end of the window is told by PIX_ERR_ENDZONE, thrown by the call after the
// last data. A negative answer to the forwarded data is returned, not thrown.
int32_t SDKDriverBaseC::PutData(void* buffer, uint32_t size) {
  TRACE("PutData\n");
  if (m_ScanState == ScanTags) Forward(0);
  // ScanStart here means that the window has ended, seen either by Forward just now or by the
  // previous call that returned its last bytes.
  if (m_ScanState == ScanStart) {
    TRACE("PutData returning PIX_ERR_ENDZONE");
    ScanPageToAppFinish(PIX_ERR_ENDZONE);
    SDKThrow(PIX_ERR_ENDZONE);
  }
  if (m_ScanState != ScanData && m_bPageCut) {
    TRACE("PutData: the page was cancelled or ended early; throwing PIX_ERR_CANCEL");
    SDKThrow(PIX_ERR_CANCEL);
  }
  if (m_ScanState != ScanData) {
    TRACE("BAD: PutData called when ScanState != ScanData");
    ScanPageToAppFinish(PIX_ERR_SOFTWARE);
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  // Comes before the stored error is looked at, so an empty request does not use it up.
  if (size == 0) return 0;
  if (m_pPutDataMsg && m_pPutDataMsg->GetType() == SDK_MSG_ERROR) {
    const int32_t code = MsgAs<SDKMsgErrorC>(*m_pPutDataMsg).m_lError;
    TRACE("PutData got deferred SDK_MSG_ERROR = %d", code);
    m_pPutDataMsg.reset();
    m_qScan.FinishedWindow();
    ScanEndResetWindow();
    EndScanAfterError(code);
    ScanPageToAppFinish(code);
    SDKThrow(code);
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t placed = 0;
  // A message larger than the space left stays in m_pPutDataMsg with its offset. For a size of
  // 1000 and messages of 600 and 700 bytes, the first call takes 600 and 400, and the next one
  // begins with the remaining 300.
  while (placed < size) {
    if (!m_pPutDataMsg) {
      SDKMsgPtr msg;
      try {
        msg = NextAppMessage();
      } catch (const SDKErrorC&) {
        ScanPageToAppFinish(0);
        throw;
      }
      const int kind = msg->GetType();
      if (kind == SDK_MSG_WINDOW_DONE) {
        TRACE("PutData got SDK_MSG_WINDOW_DONE");
        m_ScanState = ScanStart;
        m_qScan.FinishedWindow();
        // Bytes already placed are still delivered; the new state makes the next call report the
        // end of the window.
        break;
      }
      if (SDKIsTagMsgType(kind)) {
        ApplyTagMessage(*msg, true);
        continue;
      }
      if (kind == SDK_MSG_DATA) {
        TRACE("PutData got SDK_MSG_DATA with %d bytes\n", static_cast<int>(MsgAs<SDKMsgDataC>(*msg).GetLength()));
        m_pPutDataMsg = std::move(msg);
        m_dwPutDataOffset = 0;
      } else if (kind == SDK_MSG_ERROR) {
        const int32_t code = MsgAs<SDKMsgErrorC>(*msg).m_lError;
        ScanEndResetWindow();
        TRACE("PutData got SDK_MSG_ERROR = %d", code);
        m_qScan.FinishedWindow();
        EndScanAfterError(code);
        ScanPageToAppFinish(code);
        SDKThrow(code);
      } else if (kind == SDK_MSG_BARDATAREADY) {
        TRACE("PutData got SDK_MSG_BARDATAREADY");
        // Passed on in the middle of the data without ending the page, unless the receiver answers
        // with anything but 0, which is thrown.
        if (const int32_t r = ForwardMessage(PIX_DRV_BARDATAREADY, 0, nullptr); r != 0) SDKThrow(r);
        continue;
      } else {
        TRACE("BAD: PutData got bad message");
        m_ScanState = ScanIdle;
        ScanPageToAppFinish(PIX_ERR_SOFTWARE);
        SDKThrow(PIX_ERR_SOFTWARE);
      }
    }
    auto& data = MsgAs<SDKMsgDataC>(*m_pPutDataMsg);
    const uint32_t n = std::min(size - placed, data.GetLength() - m_dwPutDataOffset);
    // A duplex side is split out of the sheet's stream here, on the
    // application's thread, straight into its buffer.
    if (!data.CopyOut(out + placed, m_dwPutDataOffset, n)) {
      TRACE("PutData: the data of the message can no longer be had");
      m_pPutDataMsg.reset();
      ScanPageToAppFinish(PIX_ERR_MEMORY);
      SDKThrow(PIX_ERR_MEMORY);
    }
    placed += n;
    m_dwPutDataOffset += n;
    if (m_dwPutDataOffset >= data.GetLength()) m_pPutDataMsg.reset();
  }
  // The loop ends empty-handed only when the window's end came before any data, so the end is
  // reported at once.
  if (placed == 0) {
    TRACE("PutData got no data, will throw PIX_ERR_ENDZONE");
    ScanPageToAppFinish(PIX_ERR_ENDZONE);
    SDKThrow(PIX_ERR_ENDZONE);
  }
  TRACE("Putdata - before send");
  const int32_t r = ForwardMessage(PIX_DRV_DATA, placed & 0xFFFFu, buffer);
  TRACE("Putdata - after send");
  if (r < 0) {
    TRACE("PutData ScanDrvSend got error %d from pipe", r);
    ScanPageToAppFinish(r);
    return r;
  }
  TRACE("PutData returning %d bytes", static_cast<int>(placed));
  return static_cast<int32_t>(placed);
}

// ------------------------------------------------------------ end of stack, clearing

void SDKDriverBaseC::DrainUntilScanEnds() {
  TRACE("ESTACK called\n");
  while (m_ScanState != ScanIdle) {
    SDKMsgPtr msg = NextAppMessage();
    switch (msg->GetType()) {
      case SDK_MSG_TAG_LONG:
      case SDK_MSG_TAG_RAT:
      case SDK_MSG_TAG_ASCII: ApplyTagMessage(*msg, false); break;
      case SDK_MSG_ERROR: {
        const int32_t code = MsgAs<SDKMsgErrorC>(*msg).m_lError;
        TRACE("ESTACK got error %d; throwing\n", code);
        ScanEndResetWindow();
        EndScanAfterError(code);
        SDKThrow(code);
      }
      case SDK_MSG_SCAN_DONE:
        TRACE("EStack got SDK_MSG_SCAN_DONE; cleaning up");
        m_ScanState = ScanIdle;
        ScanEndResetWindow();
        return;
      case SDK_MSG_NEXTPAGE:
        TRACE("ESTACK got SDK_MSG_NEXTPAGE; returning\n");
        m_ScanState = ScanStart;
        return;
      default:
        msg.reset();
        ScanAheadClearInternal();
        SDKThrow(PIX_ERR_SOFTWARE);
    }
  }
}

int32_t SDKDriverBaseC::ScanAheadClear() {
  // Read first because the internal clear sets the counter to 0 and counts anew. The result
  // therefore covers windows dropped earlier, for instance 3 lost when the yield procedure
  // cancelled.
  const int32_t dropped = m_nDroppedWindows;
  m_nDroppedWindows = 0;
  TRACE("ScanAheadClear returning %d", dropped);
  ScanAheadClearInternal();
  m_qScan.ClearPagesScannedAhead();
  return dropped;
}

// Takes messages until the scan's end shows, for at most timeoutMs.
void SDKDriverBaseC::DrainQueue(SDKQueueC& queue, bool finishWindows, bool countWindows, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One fixed deadline for the whole drain, so a steady flow of messages cannot extend it. A limit
  // of 250 ms on a silent queue gives waits of about 100, 100 and 50 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Another thread of the application may take the scan's last message (a
  // page request answered with the cancel): once the scan and filter
  // threads have ended and the queue is empty, nothing more comes.
  constexpr int64_t kSliceMs = 100;
  const auto ended = [this] {
    return !m_bScanRunning && !m_bFilterThreadRunning && !m_bCustomFilterThreadRunning && !m_bPostFilterThreadRunning;
  };
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The yield procedure stays out of this wait: its negative answer would throw and start
    // another clear from inside this one.
    SDKMsgPtr msg =
        left > 0 ? TakeAppMessage(queue, static_cast<int32_t>(std::min<int64_t>(left, kSliceMs)), false) : nullptr;
    if (!msg && left > 0) {
      if (!ended()) continue;
      // A message queued just before the threads ended may have missed the last slice, so the
      // queue is looked at once more before giving up.
      msg = TakeAppMessage(queue, 1, false);
      if (!msg) {
        TRACE("ScanAheadClearInternal: the scan has ended and left nothing more");
        return;
      }
    }
    if (!msg) {
      TRACE("ScanAheadClearInternal: no end of the scan within %lu ms", static_cast<unsigned long>(timeoutMs));
      return;
    }
    switch (msg->GetType()) {
      case SDK_MSG_ERROR: {
        const int32_t code = MsgAs<SDKMsgErrorC>(*msg).m_lError;
        ScanEndResetWindow();
        TRACE("ScanAheadClearInternal got SDK_MSG_ERROR(%d)", code);
        // A batch separation does not end the scan, so more messages can follow it; other errors
        // are the scan thread's last word.
        if (code != PIX_ERR_BATCHSEP) return;
        break;
      }
      case SDK_MSG_SCAN_DONE:
        ScanEndResetWindow();
        TRACE("ScanAheadClearInternal got SDK_MSG_SCAN_DONE");
        return;
      case SDK_MSG_WINDOW_DONE:
        TRACE("ScanAheadClearInternal got SDK_MSG_WINDOW_DONE");
        // Dropped windows must count as finished too, or the scan thread would stay paused at its
        // window limit and never come to its end.
        if (finishWindows) m_qScan.FinishedWindow();
        if (countWindows) ++m_nDroppedWindows;
        break;
      default: TRACE("ScanAheadClearInternal got message=%d", msg->GetType()); break;
    }
  }
}

void SDKDriverBaseC::ScanAheadClearInternal() {
  SDKDebugPrint(SDK_DEBUG_SCAN_APP, "Called ScanAheadClearInternal");
  m_nDroppedWindows = 0;
  m_pPutDataMsg.reset();
  // Remembers that a page was open, so that a later PutData answers with the cancel.
  if (m_ScanState == ScanTags || m_ScanState == ScanData) m_bPageCut = true;
  if (m_ScanState != ScanIdle) {
    // The cancel goes out before the drain, and the drain keeps the queue moving, so that threads
    // paused on a full queue can get far enough to see it.
    SetScanCancel();
    try {
      DrainQueue(*m_pAppQueue, true, true, m_dwScanEndTimeout);
    } catch (...) {
      m_ScanState = ScanIdle;
      throw;
    }
  }
  m_ScanState = ScanIdle;
  // Runs even when the state was idle already, since threads of a scan that ended by itself still
  // have to be joined.
  if (!WaitScanThreadEnd(m_dwScanEndTimeout)) {
    // The scan thread is stuck: release any flow-control wait it sits in and
    // give it one more bounded chance; then leave it rather than hang the
    // application.
    SetScanCancel();
    m_qScan.AbortWaits();
    // These queues have only a byte limit to release; m_qScan has a window limit as well, which
    // AbortWaits covers.
    for (SDKMaxCountQueueC* q : {&m_qDriver, &m_qExtra, &m_qPost}) q->Semaphore().Abort();
    if (!WaitScanThreadEnd(m_dwScanEndTimeout)) TRACE("ScanAheadClearInternal: scan thread did not end; leaving it");
  }
}

void SDKDriverBaseC::ScanAheadClearInternal(SDKQueueC& queue) {
  TRACE("Called ScanAheadClearInternal for a particular queue");
  m_nDroppedWindows = 0;
  // A filter thread gives up on a running scan: it is cancelled even when
  // the application side has not yet marked it started (a chain that fails
  // at once), so the scan thread does not go on feeding a queue nobody reads.
  SetScanCancel();
  // Neither finishes nor counts windows, and does not wait for the threads to end: the caller is
  // one of them and would wait for itself.
  DrainQueue(queue, false, false, m_dwScanEndTimeout);
}

// ------------------------------------------------------------ scan thread

bool SDKDriverBaseC::TakeAppSideTurn(std::unique_lock<std::recursive_timed_mutex>& turn, bool ending) {
  if (turn.try_lock()) return true;
  if (ending && m_bScanRunning) {
    TRACE("Another thread's request holds the scan; cancelling it for this end");
    SetScanCancel();
  }
  if (turn.try_lock_for(std::chrono::milliseconds(m_dwScanEndTimeout))) return true;
  TRACE("Another thread's request still holds the scan after %lu ms", static_cast<unsigned long>(m_dwScanEndTimeout));
  return false;
}

void SDKDriverBaseC::TakeOverScanValues(const char* caller) {
  if (!WaitScanThreadEnd(m_dwScanEndTimeout)) {
    TRACE("%s: the previous scan thread is still running\n", caller);
    SDKThrow(PIX_ERR_DEVICEBUSY);
  }
  // Only after the wait: an ending scan thread frees these values as one of its last steps and
  // would take the new copy with them. Whoever succeeds here owes a FreeAllScanValues, which the
  // scan thread pays once it has been started.
  CopyAllScanValues();
}

// A thread join has no time limit, so the bounded wait is made on the flags and the join follows
// when the threads are about to return. False leaves the threads unjoined. It must not be called
// on one of these threads.
bool SDKDriverBaseC::WaitScanThreadEnd(uint32_t timeoutMs) {
  {
    std::unique_lock lock(m_ScanEndMutex);
    const bool ended = m_ScanEndCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
      return !m_bScanRunning && !m_bFilterThreadRunning && !m_bCustomFilterThreadRunning && !m_bPostFilterThreadRunning;
    });
    if (!ended) return false;
  }
  // m_ScanEndMutex has been released by now. A filter body may clear its flag early and its
  // wrapper then locks that mutex once more, so joining while holding it could block both sides.
  std::lock_guard threads(m_JoinMutex);
  if (m_ScanThread.joinable()) m_ScanThread.join();
  for (std::thread& t : m_FilterThreads)
    if (t.joinable()) t.join();
  m_FilterThreads.clear();
  return true;
}

bool SDKDriverBaseC::ShutdownScan() {
  {
    // Locked only for this look, because WaitScanThreadEnd takes the same mutex itself.
    std::lock_guard threads(m_JoinMutex);
    if (!m_ScanThread.joinable() && m_FilterThreads.empty()) return true;
  }
  SetScanCancel();
  // With nobody reading any more, a thread paused at a limit would not see the cancel; the aborts
  // let it run on. On false the threads are still attached to this object.
  m_qScan.AbortWaits();
  for (SDKMaxCountQueueC* q : {&m_qDriver, &m_qExtra, &m_qPost}) q->Semaphore().Abort();
  if (WaitScanThreadEnd(m_dwScanEndTimeout)) return true;
  TRACE("ShutdownScan: a scan or filter thread did not end within %u ms", static_cast<unsigned>(m_dwScanEndTimeout));
  return false;
}

// Destroying a thread object that is still joinable terminates the process, so threads that will
// not end are let go here. They keep using this object, which therefore has to outlive them.
void SDKDriverBaseC::AbandonScanThreads() {
  std::lock_guard threads(m_JoinMutex);
  if (m_ScanThread.joinable()) m_ScanThread.detach();
  for (std::thread& t : m_FilterThreads)
    if (t.joinable()) t.detach();
  m_FilterThreads.clear();
}

void SDKDriverBaseC::ScanPagesThread() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  m_dwScanThreadId = GetCurrentThreadId();
  ScanThreadInit();
  if (m_hScanThreadInitEvent) SetEvent(static_cast<HANDLE>(m_hScanThreadInitEvent));
  int32_t code = 0;
  bool thrown = false;  // a thrown 0 ends the thread without a last message
  // An exception leaving a thread function would terminate the process, so whatever ScanPages
  // throws is turned into a code and sent as the last message.
  try {
    code = ScanPages(m_lPagesToScan, m_dwScanFlags);
  } catch (...) {
    code = SDKCurrentErrorCode();
    thrown = true;
  }
  // Queueing can throw as well; that must not skip the cleanup below, which the waiting side
  // depends on.
  try {
    if (code == 0 && !thrown) {
      SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "ScanPagesThread finishing with ScanDone message\n");
      QueueScanMessage(std::make_unique<SDKMsgScanDoneC>());
    } else {
      SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "ScanPagesThread finishing with Error %d\n", code);
      if (code != 0) QueueScanMessage(std::make_unique<SDKMsgErrorC>(code));
    }
  } catch (...) {
    SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "ScanPagesThread could not queue its last message (%d)\n",
                  SDKCurrentErrorCode());
  }
  // Set only when StartPage created the filter thread's events. The scan thread waits for the
  // filter's signal before closing both handles, so neither is closed while still needed for it.
  if (m_hScanThreadInitEvent) {
    SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "Scan Thread waiting for IP thread to uninitialize COM");
    WaitForSingleObject(static_cast<HANDLE>(m_hIPDoneEvent), INFINITE);
    SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "Scan Thread done waiting for IP thread to uninitilize COM");
    CloseHandle(static_cast<HANDLE>(m_hScanThreadInitEvent));
    CloseHandle(static_cast<HANDLE>(m_hIPDoneEvent));
    m_hScanThreadInitEvent = nullptr;
    m_hIPDoneEvent = nullptr;
  }
  m_bScanning = false;
  ScanThreadExit();
  m_dwScanThreadId = 0;
  // Has to come before the running flag is cleared: the moment that flag falls, TakeOverScanValues
  // may copy new values for the next scan.
  FreeAllScanValues();
  SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "ScanPagesThread now really returning.\n");
  {
    std::lock_guard lock(m_ScanEndMutex);
    m_bScanRunning = false;
  }
  m_ScanEndCv.notify_all();
}
