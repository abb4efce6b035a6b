// The framework's scan loop on the scan thread: paper source and sides, the
// device callbacks in their fixed order, window bookkeeping, batch
// separation, control sheets, the replay of end-of-page messages, and the
// default description of each window's image.
#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>

#include "isis/sdkprint.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkscantags.h"

namespace tag = sdk::tag;

// ScanPages is a small state machine: choose a source, start a batch, run pages until the count or
// a callback's answer ends them, then clean up and either report or start over. Device callbacks
// run through Call, so an exception arrives as a return code and the matching finish callbacks
// still follow. HandleBatchSep and HandleControlSheet don't touch the loop's control flow
// directly; they set member flags such as m_bReadPage, m_bSimulateNopage and m_bControlSheet,
// which the loop tests at fixed points. Their messages go straight to the scan queue or wait in
// m_qNextPage until ScanReplayNextPage runs at the next sheet. ScanForwardTags describes a window
// before its data is read.
#define TRACE(...) SDKDebugPrint(SDK_DEBUG_SCAN_THRD, __VA_ARGS__)

namespace {

// A batch start that keeps reporting separator sheets is given up after
// this many tries.
constexpr int kMaxBatchSepRetries = 16;

// A callback's result: its answer, or the code it threw. A callback that
// runs out of memory (or throws anything else) ends the batch like an error
// code, so that its page and batch are still finished.
template <class F>
int32_t Call(F&& f) {
  try {
    return f();
  } catch (...) {
    return SDKCurrentErrorCode();
  }
}

// The value is pointer-sized because ScanForwardTags also sends an object's address through it; a
// 32-bit type would cut that address on 64-bit builds.
SDKMsgPtr TagLong(uint16_t t, intptr_t v) { return std::make_unique<SDKMsgTagLongC>(t, v); }

// Longest pause between two reads that brought nothing.
constexpr uint32_t kEmptyReadMaxPauseMs = 20;

// A run of reads that brought nothing: its start, and the pause before the
// next read, which grows so that a silent device costs no processor.
class EmptyReads {
 public:
  // limitMs: how long such a run may last; none reads on for ever.
  explicit EmptyReads(std::optional<uint32_t> limitMs) : m_limitMs(limitMs) {}
  uint32_t LimitMs() const { return m_limitMs.value_or(0); }
  // Clearing the flag is enough, since Wait sets the start time and the pause afresh when the next
  // run begins.
  void Reset() { m_running = false; }
  // Pauses before the next read; false once the run has lasted the limit.
  // The pause ends early when `stop` turns true.
  template <class Stop>
  bool Wait(Stop&& stop) {
    const uint32_t now = GetTickCount();
    if (!m_running) {
      m_running = true;
      m_start = now;
      m_pauseMs = 1;
    } else if (m_limitMs && now - m_start >= *m_limitMs) {
      return false;
    }
    // Sleeping in steps of 1 ms lets `stop` be asked between them, so a cancel does not have to
    // wait out the whole pause.
    for (uint32_t waited = 0; waited < m_pauseMs && !stop(); ++waited) Sleep(1);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms, where they stay.
    m_pauseMs = std::min(m_pauseMs * 2, kEmptyReadMaxPauseMs);
    return true;
  }

 private:
  std::optional<uint32_t> m_limitMs;
  bool m_running = false;
  uint32_t m_start = 0;
  uint32_t m_pauseMs = 1;
};

}  // namespace

// Chooses the paper source and sides; answers a code that ends the batch, or 0.
int32_t SDKDriverBaseC::ScanChooseSource(bool& fallback, uint32_t flags) {
  int32_t type = ScanTagGet(tag::kScanType, tag::kScanAutomatic);
  // Second attempt: an earlier call chose the feeder with `fallback` set, and the device then
  // reported no page. A scan started from a stack message ends here instead of moving to the
  // flatbed.
  if (type == tag::kScanFeeder && fallback) {
    if (flags & SDK_SCAN_FROM_STACK) {
      TRACE("ScanPages() not trying flatbed because it's only a stack message\n");
      return PIX_ERR_NOPAGE;
    }
    TRACE("ScanPages() trying flatbed\n");
    type = tag::kScanFlatbed;
  }
  if (type == tag::kScanAutomatic) {
    TRACE("ScanPages() entered with ScanType == AUTOMATIC\n");
    const int32_t feeder = ScanTagGet(tag::kFeeder, 0);
    const bool hasFeeder = feeder & tag::kFeederPresent, hasFlatbed = feeder & tag::kFlatbedPresent;
    // With both sources present but no paper sensor, the type stays automatic and only the page
    // count is limited to 1.
    if (hasFeeder && hasFlatbed && !(feeder & tag::kFeederSensesPaper)) {
      m_iNumberOfPages = 1;
    } else if (hasFeeder && hasFlatbed && (feeder & tag::kFeederPreferred)) {
      TRACE("ScanPages() had automatic; going to try feeder\n");
      // Arms the retry: PIX_ERR_NOPAGE from ScanBatchStart or ScanPageStart now leads back here
      // rather than ending the scan.
      fallback = true;
      type = tag::kScanFeeder;
    } else if (hasFeeder && hasFlatbed) {
      bool loaded = false;
      try {
        loaded = ScanPageLoaded(flags);
      } catch (const SDKErrorC& e) {
        // PIX_ERR_NOPAGE thrown by the check means the same as "not loaded" and leaves `loaded`
        // false; any other code ends the scan.
        if (e.code != PIX_ERR_NOPAGE) return e.code;
      }
      if (loaded) {
        TRACE("ScanPages() had automatic; but page loaded so switching to FEEDER\n");
        type = tag::kScanFeeder;
      } else {
        if (flags & SDK_SCAN_FROM_STACK) return PIX_ERR_NOPAGE;
        TRACE("ScanPages() had automatic; no page loaded, so going to FLATBED\n");
        type = tag::kScanFlatbed;
      }
    } else if (hasFeeder) {
      TRACE("ScanPages() had automatic; but no flatbed so switching to FEEDER\n");
      type = tag::kScanFeeder;
    } else if (hasFlatbed) {
      TRACE("ScanPages() had automatic; but no feeder so switching to FLATBED\n");
      type = tag::kScanFlatbed;
    }
  }
  if (type == tag::kScanFlatbed) {
    TRACE("ScanPages() scanning from flatbed, so adjusting m_iNumberOfPages to 1\n");
    m_iNumberOfPages = 1;
  }
  ScanTagSet(tag::kScanType, type, false);
  m_bDuplex = type == tag::kScanDuplexFront || type == tag::kScanDuplexBack;
  m_bFront = type != tag::kScanDuplexBack && type != tag::kScanBackOnly;
  // Window numbers carry the side in their sign: front windows count up from 1, back windows down
  // from -1. A driver without multiple windows uses 0 throughout.
  const int32_t window = !m_bMultiWindow ? 0 : m_bFront ? 1 : -1;
  ScanTagSet(tag::kWindow, window, false);
  m_iCurrentWindow = window;
  // A duplex sheet uses two pages of the count, so an odd request is rounded up to whole sheets: 3
  // becomes 4. The value -1 means no limit and must stay as it is.
  if (m_bDuplex && m_iNumberOfPages != -1 && (m_iNumberOfPages % 2) != 0) ++m_iNumberOfPages;
  return 0;
}

// Returns 0 when the request is done and reports other outcomes through SDKThrow, after cleanup.
// `pages` is a number of sides, with -1 for no limit. The started flags record which finish
// callbacks are still owed, and `pending` holds the code to report once they have run.
int32_t SDKDriverBaseC::ScanPages(int32_t pages, uint32_t flags) {
  TRACE("Called ScanPages(%d)\n", pages);
  const bool stopSupported = (ScanTagGet(tag::kFeeder, 0) & tag::kFeederCanStop) != 0;
  bool batchStarted = false, pageStarted = false, cancelCalled = false, stopCalled = false, fallback = false;
  m_bSimulateNopage = false;
  m_bControlSheet = false;
  m_qNextPage.Clear();
  m_iNumberOfPages = pages;
  DisableValueCache();

  auto sidesOfSheet = [this] { return m_bDuplex ? 2 : 1; };
  bool moreThanOneSheet = false;
  int32_t pending = 0;
  enum class Step { Source, Batch, Pages, Cleanup } step = Step::Source;

  for (;;) {
    switch (step) {
      case Step::Source:
        pending = ScanChooseSource(fallback, flags);
        if (pending != 0) {
          step = Step::Cleanup;
          break;
        }
        // Decides in Cleanup whether a control sheet used up the entire request. Two pages in
        // duplex are one sheet, so this is false; two pages in simplex are two sheets, so it is
        // true.
        moreThanOneSheet = m_iNumberOfPages == -1 || m_iNumberOfPages > sidesOfSheet();
        m_nDetectJobSep = ScanTagGet(tag::kDetectJobSep, 0);
        TRACE("ScanPages set Window=%d, bFront=%d, bDuplex=%d, m_iNumberOfPages=%d", m_iCurrentWindow, m_bFront,
              m_bDuplex, m_iNumberOfPages);
        step = Step::Batch;
        break;

      case Step::Batch: {
        m_bContinueBatch = true;
        int32_t r = 0;
        for (int attempt = 1;; ++attempt) {
          TRACE("Calling ScanBatchStart(m_iNumberOfPages=%d,dwFlags=0x%x)", m_iNumberOfPages, flags);
          // Set before the call, so ScanBatchFinish runs even when ScanBatchStart fails.
          batchStarted = true;
          // The value cache is on only while callbacks run and is switched off again before the
          // loop changes tags itself.
          EnableValueCache();
          r = Call([&] { return ScanBatchStart(flags); });
          DisableValueCache();
          if (r != PIX_ERR_BATCHSEP) break;
          if (attempt >= kMaxBatchSepRetries) {
            TRACE("ScanBatchStart() kept returning PIX_ERR_BATCHSEP; giving up");
            r = PIX_ERR_SOFTWARE;
            break;
          }
        }
        if (r == PIX_ERR_NOPAGE && fallback) {
          TRACE("ScanBatchStart() returned PIX_ERR_NOPAGE, trying flatbed\n");
          step = Step::Source;
          break;
        }
        if (r == PIX_ERR_NOPAGE)
          TRACE("ScanBatchStart() returns PIX_ERR_NOPAGE");
        else if (r != 0)
          TRACE("ScanBatchStart() returns %d", r);
        else
          TRACE("ScanBatchStart() returns PIX_SUCCESS");
        pending = r;
        // On a failed start Cleanup still runs the batch's finish callback before the code is
        // thrown.
        step = r != 0 ? Step::Cleanup : Step::Pages;
        break;
      }

      case Step::Pages: {
        // Cleanup is the default way out of the page loop; only the flatbed retry below overrides
        // it.
        step = Step::Cleanup;
        // Passes a cancel or stop request on to the device, each at most once per ScanPages call.
        // Error answers count only during reading; with inRead false they are ignored and the
        // result is true. Both requests clear `fallback`, so a later PIX_ERR_NOPAGE cannot restart
        // the scan on the flatbed.
        auto cancelAndStop = [&](bool inRead) -> bool {  // false: the batch ends with pending
          if (m_bScanCancel && !cancelCalled) {
            TRACE("Calling ScanCancel(0x%x)", flags);
            cancelCalled = true;
            fallback = false;
            const int32_t r = Call([&] { return ScanCancel(flags); });
            if (inRead && r < 0) {
              TRACE("ScanCancel() returned %d", r);
              pending = r;
              return false;
            }
          }
          if (m_bScanStop && !stopCalled && stopSupported) {
            TRACE("Calling ScanStop(0x%x)", flags);
            // Keeps the old value, because PIX_ERR_NOPAGE from ScanStop is an error only if the
            // flatbed retry was still armed: at this point the scan can no longer go back to
            // choose a source.
            const bool armed = fallback;
            fallback = false;
            const int32_t r = Call([&] { return ScanStop(flags); });
            stopCalled = true;
            if (inRead && r == PIX_ERR_NOPAGE && armed) {
              TRACE(
                  "ScanStopTags() returned PIX_ERR_NOPAGE, PIX_ERR_NOPAGE must be detected in ScanBatchStart or "
                  "ScanPageStart\n");
              pending = PIX_ERR_SOFTWARE;
              return false;
            }
            if (inRead && r < 0) {
              TRACE("ScanStop() returned %d", r);
              pending = r;
              return false;
            }
          }
          return true;
        };

        // Each pass handles one window, or one separator or control sheet. A count of -1 never
        // reaches 0, so such a scan runs until a callback's answer or a flag ends it.
        while (m_bContinueBatch && m_iNumberOfPages != 0) {
          // Both flags are reset before the callbacks, since ScanPageStart and ScanForwardTags may
          // change them through HandleBatchSep and HandleControlSheet.
          m_bJobSepAtPageStart = false;
          m_bReadPage = true;
          cancelAndStop(false);
          bool separated = false;
          EnableValueCache();
          TRACE("Calling ScanPageStart(0x%x)", flags);
          // Set before the call, so that ScanPageFinish also follows a failed ScanPageStart.
          pageStarted = true;
          // The flag is saved and then cleared, because this page's own callbacks may set it again
          // if the page is another control sheet.
          const bool afterControlSheet = m_bControlSheet;
          m_bControlSheet = false;
          int32_t r = Call([&] { return ScanPageStart(flags); });
          if (r == PIX_ERR_BATCHSEP) {
            TRACE("ScanPageStart() returns PIX_ERR_BATCHSEP.  illegal.  throwing PIX_ERR_SOFTWARE");
            pending = PIX_ERR_SOFTWARE;
            break;
          }
          if (r == PIX_ERR_NOPAGE && fallback) {
            TRACE("ScanPageStart() returned PIX_ERR_NOPAGE, trying flatbed\n");
            step = Step::Source;
            break;
          }
          if (r != 0) {
            if (r == PIX_ERR_NOPAGE)
              TRACE("ScanPageStart() returns PIX_ERR_NOPAGE");
            else
              TRACE("ScanPageStart() returns %d", r);
            pending = r;
            break;
          }
          TRACE("ScanPageStart() returns PIX_SUCCESS");
          // A control sheet leaves the window it started open: it queues neither a batch separator
          // nor a next-page message. The page after it continues that window, and a second start
          // message would split it.
          if (!afterControlSheet) QueueScanMessage(std::make_unique<SDKMsgWindowStartC>(1));
          if (m_bReadPage) {
            TRACE("Calling ScanForwardTags(0x%x)", flags);
            r = Call([&] { return ScanForwardTags(flags); });
            if (r == PIX_ERR_NOPAGE && fallback) {
              TRACE(
                  "ScanForwardTags() returned PIX_ERR_NOPAGE, PIX_ERR_NOPAGE must be detected in ScanBatchStart or "
                  "ScanPageStart\n");
              pending = PIX_ERR_SOFTWARE;
              break;
            }
            if (r != 0) {
              if (r == PIX_ERR_NOPAGE)
                TRACE("ScanForwardTags() returns PIX_ERR_NOPAGE");
              else
                TRACE("ScanForwardTags() returns %d", r);
              pending = r;
              break;
            }
            TRACE("ScanForwardTags() returns PIX_SUCCESS");
          }
          // A separator sheet at the page start: its page gives no window.
          // The page count goes down once for it, below.
          if (m_bJobSepAtPageStart) {
            // An ordinary separator is announced downstream as a batch separation, while a control
            // sheet passes without one. Both skip the read loop but still get their ScanPageFinish
            // call.
            if (!m_bControlSheet) QueueScanMessage(std::make_unique<SDKMsgErrorC>(PIX_ERR_BATCHSEP));
            m_bReadPage = false;
            separated = true;
          }
          bool first = true;
          // A device that keeps bringing nothing would hold the page for
          // ever: a driver with a no-page time-out gives it up after that.
          EmptyReads empty(ScanTagHas(tag::kNoPageTimeout)
                               ? std::optional(static_cast<uint32_t>(ScanTagGet(tag::kNoPageTimeout, 0)))
                               : std::nullopt);
          while (m_bReadPage) {
            if (!cancelAndStop(true)) break;
            TRACE("Calling ScanReadData(...,0x%x)", flags);
            SDKMsgC* raw = nullptr;
            r = first ? Call([&] { return ScanReadFirstData(flags, &raw); })
                      : Call([&] { return ScanReadData(flags, &raw); });
            // Takes ownership at once, whatever the answer was, so the message is freed on the
            // paths that do not queue it.
            SDKMsgPtr data(raw);
            const bool isData = data && data->GetType() == SDK_MSG_DATA;
            const uint32_t bytes = isData ? MsgAs<SDKMsgDataC>(*data).GetLength() : 0;
            // The page's first call brings no data by design (the driver's
            // separation check): only the reads after it can show a silent
            // device, and the first of those follows at once.
            const bool broughtNothing = !first && r == 0 && (!data || (isData && bytes == 0));
            first = false;
            // Queued before the answer is examined, so data that comes together with
            // PIX_ERR_ENDZONE or an error code is not lost.
            if (data) QueueScanMessage(std::move(data));
            if (broughtNothing) {
              // A read that brings nothing neither ends the page nor may spin:
              // after a cancel the page ends at once, else the loop pauses
              // and reads on (up to the no-page time-out, when there is one).
              if (m_bScanCancel) {
                TRACE("ScanReadData() brought nothing after a cancel");
                pending = PIX_ERR_CANCEL;
                break;
              }
              if (!empty.Wait([this] { return m_bScanCancel.load(); })) {
                TRACE("ScanReadData() brought nothing for %u ms", empty.LimitMs());
                pending = PIX_ERR_TIMEOUT;
                break;
              }
              continue;
            }
            empty.Reset();
            // The normal end of a window: `pending` stays 0 and the page goes on to
            // ScanPageFinish.
            if (r == PIX_ERR_ENDZONE) {
              TRACE("ScanReadData() returned PIX_ERR_ENDZONE");
              break;
            }
            if (r == PIX_ERR_BATCHSEP) {
              TRACE("ScanReadData() returned PIX_ERR_BATCHSEP");
              // The separator is reported after the data already queued for this page. With
              // `separated` set, no window-done message follows and the window number does not
              // advance.
              QueueScanMessage(std::make_unique<SDKMsgErrorC>(PIX_ERR_BATCHSEP));
              separated = true;
              break;
            }
            if (r != 0) {
              TRACE("ScanReadData() returned %d", r);
              pending = r;
              break;
            }
            TRACE("ScanReadData() returned PIX_SUCCESS");
            if (bytes) TRACE("got %d bytes", static_cast<int>(bytes));
          }
          // pageStarted is still true here, so Cleanup makes the ScanPageFinish call.
          if (pending != 0) break;
          TRACE("Calling ScanPageFinish(0x%x)", flags);
          // Cleared before the call, so Cleanup does not finish the same page again if this call
          // fails.
          pageStarted = false;
          r = Call([&] { return ScanPageFinish(flags); });
          if (r != 0) {
            TRACE("ScanPageFinish() returned %d", r);
            pending = r;
            break;
          }
          TRACE("ScanPageFinish() returned PIX_SUCCESS");
          // Once a page has been finished, PIX_ERR_NOPAGE means the paper has run out and must no
          // longer switch the scan to the flatbed.
          fallback = false;
          DisableValueCache();
          if (separated) {
            // A separator takes its whole sheet off a limited count: in duplex, 4 becomes 2 and 1
            // becomes 0. An unlimited -1 is left alone.
            if (m_iNumberOfPages > 0) m_iNumberOfPages = std::max(0, m_iNumberOfPages - sidesOfSheet());
          } else {
            QueueScanMessage(std::make_unique<SDKMsgWindowDoneC>());
            ScanAdvanceWindow();
          }
          const bool newSheet = m_iCurrentWindow == 0 || m_iCurrentWindow == 1;
          if (newSheet) {
            // Tags held back during a sheet are applied only between sheets. The replay may change
            // the scan type, so the duplex flag is read again after it.
            ScanReplayNextPage();
            m_bDuplex = ScanTagGet(tag::kScanType, 0) == tag::kScanDuplexFront;
          }
          // The message announces a further page, but it is also sent after the last one while a
          // filter thread is running. After a control sheet it is left out, because the next page
          // continues the same window.
          if (!m_bControlSheet && ((m_bContinueBatch && m_iNumberOfPages != 0) || m_bFilterThreadRunning ||
                                   m_bCustomFilterThreadRunning || m_bPostFilterThreadRunning))
            QueueScanMessage(std::make_unique<SDKMsgNextPageC>());
          TRACE("Computed and set Window=%d, bFront=%d, bDuplex=%d, m_iNumberOfPages=%d", m_iCurrentWindow, m_bFront,
                m_bDuplex, m_iNumberOfPages);
          // A simulated end of paper, or a cancel or stop on a device that cannot stop, takes
          // effect only here, between sheets. A device that can stop was told through its
          // callback, and the loop goes on until the count or an answer ends it.
          if (newSheet && (m_bSimulateNopage || (!stopSupported && (m_bScanCancel || m_bScanStop)))) break;
        }
        break;
      }

      // Finishes the page before the batch, then picks one outcome in a fixed order: cancel,
      // simulated end of paper, stop, control sheet, pending code. Changing that order changes
      // what the caller sees; a cancel, for example, hides any device error in `pending`.
      case Step::Cleanup: {
        TRACE("ScanPages about to clean up\n");
        if (pageStarted) {
          TRACE("Calling ScanPageFinish(0x%x)", flags);
          pageStarted = false;
          // The callback runs as an argument of TRACE, so TRACE has to keep evaluating its
          // arguments. The answer is only logged and does not replace `pending`.
          TRACE("returned %d", Call([&] { return ScanPageFinish(flags); }));
        }
        if (batchStarted) {
          TRACE("Calling ScanBatchFinish(0x%x)", flags);
          batchStarted = false;
          TRACE("returned %d", Call([&] { return ScanBatchFinish(flags); }));
        }
        if (m_bScanCancel) {
          TRACE("ScanPages throwing PIX_ERR_CANCEL because m_bScanCancel\n");
          SDKThrow(PIX_ERR_CANCEL);
        }
        if (m_bSimulateNopage) {
          TRACE("ScanPages queing PIX_ERR_NOPAGE(bsimulate==1) because m_bSimulateNopage\n");
          QueueScanMessage(std::make_unique<SDKMsgErrorC>(PIX_ERR_NOPAGE, true));
          SDKThrow(0);
        }
        // A stop is reported as no more pages only if some were still owed: 5 requested and 2
        // scanned leaves 3. An unlimited scan falls through to the checks below.
        if (m_bScanStop && m_iNumberOfPages > 0) {
          TRACE("ScanPages throwing PIX_ERR_NOPAGE because m_bScanStop\n");
          SDKThrow(PIX_ERR_NOPAGE);
        }
        // The request was for a single sheet and the control sheet took it, so the batch starts
        // again with the count of one sheet. m_bControlSheet stays set, which makes the first page
        // of the new batch continue the open window.
        if (m_bControlSheet && !moreThanOneSheet) {
          if (pending != 0) SDKThrow(pending);
          // The control sheet is replaced by the next sheet.
          m_iNumberOfPages = sidesOfSheet();
          step = Step::Batch;
          break;
        }
        if (pending != 0) SDKThrow(pending);
        return 0;
      }
    }
  }
}

// Moves to the next window and counts a side as done when its last window is left. With two front
// windows and one back window in duplex, the order is 1, 2, -1, 1, and the page count drops on
// leaving 2 and on leaving -1.
void SDKDriverBaseC::ScanAdvanceWindow() {
  int32_t w = ScanTagGet(tag::kWindow, m_iCurrentWindow);
  DisableValueCache();
  const int32_t type = ScanTagGet(tag::kScanType, 0);
  m_bDuplex = type == tag::kScanDuplexFront || type == tag::kScanDuplexBack;
  auto sideDone = [this] {
    if (m_iNumberOfPages != -1) --m_iNumberOfPages;
  };
  if (w >= 1) {
    if (++w > ScanWindowCount(true)) {
      sideDone();
      w = m_bDuplex ? -1 : 1;
    }
  } else if (w <= -1) {
    if (--w < -ScanWindowCount(false)) {
      sideDone();
      w = m_bDuplex ? 1 : -1;
    }
  } else {
    sideDone();
  }
  m_bFront = w >= 0;
  if (!m_bMultiWindow) w = 0;
  ScanTagSet(tag::kWindow, w, false);
  m_iCurrentWindow = w;
  // The first front window is announced as 0, so its messages look the same with and without
  // multiple windows; other numbers are sent unchanged.
  QueueScanMessage(TagLong(tag::kWindow, w == 1 ? 0 : w));
}

// Empties m_qNextPage in order. Each tag message is first stored in the driver's own tags, where
// the driver has that tag, and then every message is passed on to the scan queue. The stored
// values therefore apply from the next page's callbacks onwards.
void SDKDriverBaseC::ScanReplayNextPage() {
  TRACE("ScanPages replaying end of page messages\n");
  while (!m_qNextPage.IsEmpty()) {
    SDKMsgPtr msg = m_qNextPage.GetBuffer(1, {}, SDK_DEBUG_SCAN_THRD);
    if (!msg) break;
    switch (msg->GetType()) {
      case SDK_MSG_TAG_LONG: {
        TRACE("ScanPages replaying end of page SDK_MSG_TAG_LONG\n");
        const auto& t = MsgAs<SDKMsgTagLongC>(*msg);
        if (ScanTagHas(t.m_wTag)) ScanTagSet(t.m_wTag, static_cast<int32_t>(t.m_lValue), false);
        break;
      }
      case SDK_MSG_TAG_RAT: {
        TRACE("ScanPages replaying end of page SDK_MSG_TAG_RAT\n");
        const auto& t = MsgAs<SDKMsgTagRatC>(*msg);
        if (ScanTagHas(t.m_wTag)) ScanTagSetRational(t.m_wTag, t.m_lNumerator, t.m_lDenominator, false);
        break;
      }
      case SDK_MSG_TAG_ASCII: {
        TRACE("ScanPages replaying end of page SDK_MSG_TAG_ASCII\n");
        const auto& t = MsgAs<SDKMsgTagAsciiC>(*msg);
        if (ScanTagHas(t.m_wTag)) ScanTagSetAscii(t.m_wTag, t.GetValue(), false);
        break;
      }
      default: break;
    }
    QueueScanMessage(std::move(msg));
  }
}

// Turns the separator mode, read once per source choice, into flags and messages. Modes 1 and 3
// keep the page and delay the message to the sheet's end; 2 and 4 drop the page; 5 and 6 throw.
// Modes 3, 4 and 6 also simulate the end of paper.
void SDKDriverBaseC::HandleBatchSep() {
  auto detected = [] { return TagLong(tag::kJobSepDetected, 1); };
  switch (m_nDetectJobSep) {
    case 1:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_NOEJECT\n");
      m_qNextPage.PutBuffer(detected());
      return;
    case 2:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_EJECT\n");
      QueueScanMessage(detected());
      m_bJobSepAtPageStart = true;
      return;
    case 3:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_STOP_NOEJECT\n");
      m_qNextPage.PutBuffer(detected());
      m_bSimulateNopage = true;
      return;
    case 4:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_STOP_EJECT\n");
      QueueScanMessage(detected());
      m_bJobSepAtPageStart = true;
      m_bSimulateNopage = true;
      return;
    case 5:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_EJTSCAN\n");
      QueueScanMessage(detected());
      // Call turns this into the callback's answer. Thrown from a read, it ends the page as a
      // separator; from ScanPageStart, the loop would report PIX_ERR_SOFTWARE instead.
      SDKThrow(PIX_ERR_BATCHSEP);
    case 6:
      TRACE("HandleBatchSep got TAG_DETECTJOBSEP_STOP_EJTSCAN\n");
      QueueScanMessage(detected());
      m_bSimulateNopage = true;
      // Mode 6 ends the page loop after this page, even if the current window is not at a sheet
      // boundary.
      m_bContinueBatch = false;
      SDKThrow(PIX_ERR_BATCHSEP);
    default: return;
  }
}

// Acts on the control sheet tag and returns its value, so the caller can handle the values not
// covered here. Value 2 skips the sheet and lets the next one take its place; value 3 lets the
// page finish and then simulates the end of paper.
int32_t SDKDriverBaseC::HandleControlSheet() {
  const int32_t value = ScanTagGet(tag::kControlSheet, 0);
  switch (value) {
    case 2:
      m_bReadPage = false;
      m_bJobSepAtPageStart = true;
      m_bControlSheet = true;
      break;
    case 3: m_bSimulateNopage = true; break;
    case 4:
      // The throw below ends the page before ScanReplayNextPage could run, so the waiting messages
      // are passed on now. Unlike the replay, this does not store their values in the driver's
      // tags.
      while (!m_qNextPage.IsEmpty())
        if (SDKMsgPtr msg = m_qNextPage.GetBuffer(1, {}, SDK_DEBUG_SCAN_THRD)) QueueScanMessage(std::move(msg));
      SDKThrow(PIX_ERR_NOPAGE);
    default: break;
  }
  return value;
}

// If the remaining count is exactly one sheet, queues nothing and returns that sheet's sides, 1 or
// 2. Otherwise it queues a complete window holding only the separator and returns 0. The page
// count itself is not changed.
int32_t SDKDriverBaseC::QueueJobSepDetected() {
  const int32_t sides = ScanTagGet(tag::kScanType, 0) == tag::kScanDuplexFront ? 2 : 1;
  if (m_iNumberOfPages == sides) return sides;
  QueueScanMessage(std::make_unique<SDKMsgWindowStartC>(1));
  QueueScanMessage(TagLong(tag::kJobSepDetected, 1));
  QueueScanMessage(std::make_unique<SDKMsgErrorC>(PIX_ERR_BATCHSEP));
  QueueScanMessage(std::make_unique<SDKMsgNextPageC>());
  return 0;
}

int32_t SDKDriverBaseC::ScanForwardTags(uint32_t) {
  // Sends the address of a member, not a copy, so the driver object must outlive every stage that
  // uses this message.
  QueueScanMessage(TagLong(tag::kThresholder, reinterpret_cast<intptr_t>(&m_Thresholder)));
  const int32_t samples = ScanTagGet(tag::kSamplesPerPixel, 1);
  const int32_t bits = ScanTagGet(tag::kBitsPerSample, 1);
  QueueScanMessage(TagLong(tag::kSamplesPerPixel, samples));
  QueueScanMessage(TagLong(tag::kBitsPerSample, bits));
  QueueScanMessage(TagLong(tag::kCompression, ScanTagGet(tag::kCompression, 1)));
  if (ScanTagHas(tag::kGroup3Options))
    QueueScanMessage(TagLong(tag::kGroup3Options, ScanTagGet(tag::kGroup3Options, 0)));
  const int32_t photometric = ScanTagGet(tag::kPhotometric, 0);
  QueueScanMessage(TagLong(tag::kPhotometric, photometric));
  if (ScanTagHas(tag::kPlanarConfiguration) && samples == 3)
    QueueScanMessage(TagLong(tag::kPlanarConfiguration, ScanTagGet(tag::kPlanarConfiguration, 1)));
  QueueScanMessage(TagLong(tag::kFillOrder, ScanTagGet(tag::kFillOrder, 1)));
  QueueScanMessage(TagLong(tag::kLineAlignment, ScanDefaultValue(3300, 1)));

  // Keys absent from the table count as the capabilities' defaults.
  const bool canRotate = ScanDefaultValue(13000, 1) != 0;
  const int32_t softwareRotation = ScanDefaultValue(13001, 1);
  int32_t rotation = ScanRotation();
  // The back of a sheet is seen mirrored, so quarter turns swap direction: 2 becomes 4 and 4
  // becomes 2, while 1 and 3 stay.
  if (m_bDuplex && !m_bFront && (rotation == 2 || rotation == 4)) rotation = 6 - rotation;
  if (canRotate && softwareRotation == 1 && rotation != 1) QueueScanMessage(TagLong(tag::kOrientation, rotation));

  int32_t xn, xd, yn, yd;
  ScanTagGetRational(tag::kXResolution, &xn, &xd);
  ScanTagGetRational(tag::kYResolution, &yn, &yd);
  int32_t width = ScanTagGet(tag::kImageWidth, 0), length = ScanTagGet(tag::kImageLength, 0);
  // Here the announced size already has to be that of the turned image: 2550 by 3300 at 300 by 200
  // becomes 3300 by 2550 at 200 by 300. Without table entries both keys default to 1, so nothing
  // is swapped.
  if (canRotate && softwareRotation == 0 && ScanDefaultValue(13002, 1) != 1 && (rotation == 2 || rotation == 4)) {
    std::swap(width, length);
    std::swap(xn, yn);
    std::swap(xd, yd);
  }
  QueueScanMessage(TagLong(tag::kImageWidth, width));
  QueueScanMessage(TagLong(tag::kImageLength, length));
  QueueScanMessage(std::make_unique<SDKMsgTagRatC>(tag::kXResolution, xn, xd));
  QueueScanMessage(std::make_unique<SDKMsgTagRatC>(tag::kYResolution, yn, yd));

  int32_t reduction = 0;
  if (samples == 1 && (bits == 8 || bits == 4) && photometric == 3)
    reduction = ScanTagHas(tag::kColorReductionMethod) ? ScanTagGet(tag::kColorReductionMethod, 3) : 3;
  // Sent even when it is 0, so that a value from an earlier window does not stay in force.
  QueueScanMessage(TagLong(tag::kColorReductionMethod, reduction));
  QueueScanMessage(TagLong(tag::kNibblePack, samples == 1 && bits == 4 && photometric != 3 && m_b4BitGrayEmulation));
  return 0;
}
