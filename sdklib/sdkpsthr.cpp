/*
 * Watches the scan's message stream, remembers the tags that describe the image and the request,
 * and runs the window's data through the thresholder library. The choice is made at the first data
 * message of a window: StartJob opens the library if needed and writes that block, and WriteData
 * feeds the later ones. Nothing is read back until the window is done; then FinishWindow drains
 * the library into the hold list, tags first, data next, window-done last. Tag values outlive a
 * window, while the job and the window flags do not.
 */
#include "sdklib/sdkpsthr.h"

#include "isis/sdktype.h"
#include "sdklib/sdkqtrace.h"
#include "sdklib/sdkscantags.h"

namespace tag = sdk::tag;
using sdk::Trace;

namespace {

[[noreturn]] void Fail() { SDKThrow(PIX_ERR_SOFTWARE); }

}  // namespace

// Two steps are handed to the hold: the first fetches the next message from the base stage, the
// second lets Process pass it on or consume it.
SDKMsgPtr SDKThreshStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  return m_hold.Run([&] { return SDKWindowHoldStageC::GetBuffer(timeout, yield, category); },
                    [&](SDKMsgPtr m) { return Process(std::move(m)); });
}

// The answer adds the held messages to those the base stage dropped. Settings taken from tags are
// kept.
std::size_t SDKThreshStageC::ClearAll() {
  ResetWindow();
  return m_hold.Clear() + SDKWindowHoldStageC::ClearAll();
}

// Drops the job and the per-window flags only; the requested type, thresholder address and image
// values stay for the next window.
void SDKThreshStageC::ResetWindow() {
  m_bActive = false;
  m_bFirstDataPending = false;
  m_bOutputTagsPending = false;
  m_hold.dropWindow = false;
  m_pJob.reset();
}

// Answering the message passes it on; answering null consumes it. Image tags are recorded and
// passed on, whereas the tags that steer thresholding are consumed.
SDKMsgPtr SDKThreshStageC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_TAG_RAT:
      if (sdk::TagOf(*m) == tag::kXResolution) {
        const auto& r = MsgAs<SDKMsgTagRatC>(*m);
        // Whole-number division: 600/2 gives 300, and a fraction is cut off. A zero denominator
        // keeps the previous resolution.
        if (r.m_lDenominator != 0) m_lResolution = r.m_lNumerator / r.m_lDenominator;
      }
      return m;
    case SDK_MSG_TAG_LONG: {
      const std::int32_t v = sdk::LongValue(*m);
      switch (sdk::TagOf(*m)) {
        case tag::kImageWidth: m_lWidth = v; return m;
        case tag::kCompression: m_lCompression = v; return m;
        case tag::kImageLength:
          m_lLength = v;
          // A length that arrives after the job has started is copied into the running job, which
          // was filled from the older value.
          if (m_bActive && m_pJob) m_pJob->dwSrcLength = static_cast<std::uint32_t>(v);
          return m;
        case tag::kBrightness: m_lBrightness = v; return nullptr;
        case tag::kContrast: m_lContrast = v; return nullptr;
        case tag::kThresholdType:
          // Only a known, loaded thresholder can take the request; otherwise
          // the application gets the tag and the scanned data unchanged.
          if (m_pThresholder == nullptr || !m_pThresholder->IsLoaded()) return m;
          // 0 and -1 both switch the request off and leave the last requested type as it was.
          m_bRequested = v != 0 && v != -1;
          if (m_bRequested) m_lRequestedType = v;
          return nullptr;
        case tag::kThresholder:
          m_pThresholder = reinterpret_cast<SDKThresholderC*>(MsgAs<SDKMsgTagLongC>(*m).m_lValue);
          return nullptr;
        case tag::kThreshSeparate: m_bSeparateWindow = v != 0; return nullptr;
        case tag::kThreshWindow: m_lWindowValue = v; return nullptr;
        case tag::kThreshPhotometric: m_lOutPhotometric = v; return nullptr;
        default: return m;
      }
    }
    case SDK_MSG_WINDOW_START:
      m_bFirstDataPending = true;
      m_bActive = false;
      m_pJob.reset();
      return m;
    case SDK_MSG_DATA: {
      auto& data = MsgAs<SDKMsgDataC>(*m);
      // Decided once per window. A request that arrives after the first data block takes effect
      // with the next window, as m_bActive is not raised anywhere else.
      if (m_bFirstDataPending) {
        m_bFirstDataPending = false;
        if (m_bRequested && m_pThresholder != nullptr && m_pThresholder->IsLoaded()) {
          m_bActive = true;
          m_bOutputTagsPending = true;
          StartJob(data);
        }
      } else if (m_bActive) {
        WriteData(data, false);
      }
      // With a separate window the scanned data also goes to the application; otherwise it is
      // swallowed here and the thresholded data takes its place.
      if (!m_bActive || m_bSeparateWindow) return m;
      return nullptr;
    }
    case SDK_MSG_WINDOW_DONE:
      if (!m_bActive) return m;
      // The message moves into the hold list behind the output, so the window's end cannot
      // overtake its data.
      FinishWindow(std::move(m));
      return nullptr;
    case SDK_MSG_ERROR:
    case SDK_MSG_SCAN_DONE:
      m_bActive = false;
      // When the message ends the scan, output still held for it is discarded along with the
      // window state.
      if (sdk::EndsScan(*m)) {
        m_hold.list.Clear();
        ResetWindow();
      }
      return m;
    default: return m;
  }
}

void SDKThreshStageC::StartJob(SDKMsgDataC& data) {
  SDKThresholderC& thr = *m_pThresholder;
  // An open thresholder of the same type is reused from window to window; only a change of type
  // closes and reopens the library.
  if (m_lRequestedType != thr.lOpenType) {
    Trace(sdk::kTraceUnknown, "Thresh: closing current thresholder, old=%08x, new=%08x",
          static_cast<unsigned>(thr.lOpenType), static_cast<unsigned>(m_lRequestedType));
    if (thr.lOpenType != 0 && thr.pfnClose != nullptr) thr.pfnClose(&thr.handle);
    // Forget the closed type first, so a failed open is retried next time
    // instead of being taken for an open thresholder.
    thr.lOpenType = 0;
    const std::uint32_t mode = m_lRequestedType == kThrTypeHighestSpeed ? kThrOpenHighestSpeed : kThrOpenQuality;
    if (thr.pfnOpen == nullptr || thr.pfnOpen(&thr.handle, mode) != 0) {
      m_bActive = false;
      Trace(sdk::kTraceUnknown, "Thresh: failed to open new library");
      Fail();
    }
    thr.lOpenType = m_lRequestedType;
  }
  const std::int32_t generic[8] = {m_lBrightness, m_lContrast, 2, 0, 0, 0, 0, 0};
  Trace(sdk::kTraceUnknown, "Thresh: set generic()");
  sdk::TraceDump(sdk::kTraceUnknown, "SetGeneric", generic, sizeof generic);
  if (thr.handle.pfnSetGeneric == nullptr) Fail();
  if (const int r = thr.handle.pfnSetGeneric(&thr.handle, generic); r != 0) {
    m_bActive = false;
    Trace(sdk::kTraceUnknown, "Thresh: returned %d on ThrSetGeneric call", r);
    Fail();
  }
  m_pJob = std::make_unique<ThrJob>();
  // For JPEG only the source format is filled in, and the size, depth and resolution fields keep
  // their initial values.
  const bool jpeg = m_lCompression == tag::kCompressionJpeg;
  if (jpeg) {
    m_pJob->dwSrcFormat = kThrSourceJpeg;
  } else {
    m_pJob->dwSrcWidth = static_cast<std::uint32_t>(m_lWidth);
    m_pJob->dwSrcLength = static_cast<std::uint32_t>(m_lLength);
    m_pJob->dwSrcBits = 8;
    m_pJob->dwSrcW28 = 3;
    m_pJob->dwSrcW32 = 2;
    m_pJob->dwSrcW36 = 0;
    // Only the X resolution tag is followed by this stage, so its value serves for both axes.
    m_pJob->dwSrcYResolution = static_cast<std::uint32_t>(m_lResolution);
    m_pJob->dwSrcXResolution = static_cast<std::uint32_t>(m_lResolution);
  }
  Trace(sdk::kTraceUnknown, "Thresh: SrcWidth: %d  SrcLength: %d   %s", m_pJob->dwSrcWidth, m_pJob->dwSrcLength,
        jpeg ? "JPeg" : "None");
  m_pJob->dwStart = kThrJobStart;
  WriteData(data, true);
}

// Points the job at the message's own bytes without copying them, so the message must stay alive
// during the call. A missing write function counts as failure -1. On failure the job is dropped
// before the throw, so later data of this window passes through unprocessed.
void SDKThreshStageC::WriteData(SDKMsgDataC& data, bool first) {
  ThrHandle& h = m_pThresholder->handle;
  m_pJob->pSrc = data.GetData();
  m_pJob->dwSrcBytes = data.GetLength();
  const int r = h.pfnWrite != nullptr ? h.pfnWrite(&h, m_pJob.get()) : -1;
  if (r != 0) {
    m_bActive = false;
    m_pJob.reset();
    Trace(sdk::kTraceUnknown,
          first ? "Thresh: returned %d on first ThrWrite call" : "Thresh: returned %d on subsequent ThrWrite call", r);
    Fail();
  }
}

void SDKThreshStageC::FinishWindow(SDKMsgPtr windowDone) {
  SDKMsgListC& hold = m_hold.list;
  // Closes the scanned window first, then announces the second one. A window value of 0 or 1
  // becomes 2 and -1 becomes -2; with another value, such as the initial 9999, no window tag is
  // sent.
  if (m_bSeparateWindow) {
    hold.PushBack(std::make_unique<SDKMsgWindowDoneC>());
    if (m_lWindowValue == 0 || m_lWindowValue == 1)
      hold.PushBack(sdk::MakeLong(tag::kWindow, 2));
    else if (m_lWindowValue == -1)
      hold.PushBack(sdk::MakeLong(tag::kWindow, -2));
    hold.PushBack(std::make_unique<SDKMsgNextPageC>());
  }
  ThrHandle& h = m_pThresholder->handle;
  std::uint32_t produced;
  do {
    SDKMsgDataPtr out = AllocateOutput(SDKMsgDataC::kOrdinarySize, false);
    if (!out) {
      // The window ends with the error; the application finishes it there.
      ResetWindow();
      hold.PushBack(OutOfMemoryError());
      return;
    }
    m_pJob->pDst = out->GetData();
    m_pJob->dwDstSize = kThrReadSize;
    m_pJob->dwDstBytes = 0;
    Trace(sdk::kTraceUnknown, "Thresh: entering ThrRead()");
    const int r = h.pfnRead != nullptr ? h.pfnRead(&h, m_pJob.get()) : -1;
    Trace(sdk::kTraceUnknown, "Thresh: out of ThrRead()");
    if (r != 0) {
      m_bActive = false;
      m_pJob.reset();
      Trace(sdk::kTraceUnknown, "Thresholder returned %d on ThrRead call", r);
      Fail();
    }
    // Waits for the first successful read because the output size and resolution are taken from
    // the job after that call. The tags are sent even when the read produced no bytes.
    if (m_bOutputTagsPending) {
      m_bOutputTagsPending = false;
      if (m_bSeparateWindow) hold.PushBack(std::make_unique<SDKMsgWindowStartC>(1));
      hold.PushBack(sdk::MakeLong(tag::kSamplesPerPixel, 1));
      hold.PushBack(sdk::MakeLong(tag::kBitsPerSample, 1));
      hold.PushBack(sdk::MakeLong(tag::kPhotometric, m_lOutPhotometric));
      hold.PushBack(
          std::make_unique<SDKMsgTagRatC>(tag::kXResolution, static_cast<std::int32_t>(m_pJob->dwDstXResolution), 1));
      hold.PushBack(
          std::make_unique<SDKMsgTagRatC>(tag::kYResolution, static_cast<std::int32_t>(m_pJob->dwDstYResolution), 1));
      hold.PushBack(sdk::MakeLong(tag::kImageWidth, m_pJob->dwDstWidth));
      hold.PushBack(sdk::MakeLong(tag::kImageLength, m_pJob->dwDstLength));
      hold.PushBack(sdk::MakeLong(tag::kCompression, tag::kCompressionNone));
      hold.PushBack(sdk::MakeLong(tag::kLineAlignment, 1));
      hold.PushBack(sdk::MakeLong(tag::kPlanarConfiguration, 1));
      Trace(sdk::kTraceUnknown, "Thresh: DstWidth: %d  DstLength: %d ", m_pJob->dwDstWidth, m_pJob->dwDstLength);
    }
    // Limited to the size offered to the library, so the message length cannot exceed the space it
    // was given to fill.
    produced = m_pJob->dwDstBytes > kThrReadSize ? kThrReadSize : m_pJob->dwDstBytes;
    // A full read means there may be more. Output of exactly two full blocks takes a third read
    // that yields 0 bytes: no message is queued for it, and the loop ends.
    if (produced > 0) {
      out->SetLength(produced);
      hold.PushBack(std::move(out));
    }
  } while (produced == kThrReadSize);
  m_pJob.reset();
  hold.PushBack(std::move(windowDone));
  m_bActive = false;
}
