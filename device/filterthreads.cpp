// The held sheet's sides filtered on the filter threads: when the first side
// of a sheet held whole is served, every side still to be served goes to
// the threads at once, and each is then served as the threads left it, in
// the sheet's order. Only sides the threads filter byte for byte as the scan
// thread would go there (whole-side filters that keep no state from page to
// page, the side served as held); any other side, and a side the threads
// could not filter, is filtered on the scan thread as before. Runs on the
// scan thread.
#include <algorithm>

#include "device/cscanner.h"
#include "device/driverfilterlibs.h"
#include "device/pagereader.h"

namespace {

long Long(SDKTagBaseC& tag) { return tag.GetLong(0); }

// Threads unless the driver's settings section says otherwise ("0": the
// scan thread filters every side itself).
constexpr int32_t kDefaultFilterThreads = 2;
constexpr int32_t kMostFilterThreads = 8;

}  // namespace

void CScannerDriver::HandOverHeldSides(const vz::PageReadSetup& setup) {
  auto& t = m_TagMembers;
  const vz::HeldSheet& held = m_Sheet.held;
  const uint32_t mask = setup.filterType & vz::kFilterWholeMask;
  // Binarisation and text enhancement carry state from page to page and
  // leave the grey copy behind: those pages stay on the scan thread.
  if (mask == 0 || (mask & vzdev::filter::kStillGrey) || !setup.wholePage || setup.fastMode || setup.folioHeld ||
      setup.folioReady || m_Sheet.folioReady || Long(t.m_DetectPageSize) == 1)
    return;
  if (!held.data || held.sideLine == 0 || held.sideLine != setup.bytesPerTransferWidth) return;
  const uint64_t sideBytes = uint64_t(held.sideLine) * held.SideLines();
  const uint64_t transfer = std::max<uint64_t>(setup.bytesPerTransfer, held.sideLine);
  if (sideBytes == 0 || sideBytes + 2 * transfer > m_Sheet.page.Span().size()) return;
  vzdev::CImageFilters& filters = Filters();
  if (!filters.Gray().IsEmpty(true) || !filters.Gray().IsEmpty(false)) return;
  const int32_t threads = std::clamp(ReadIniInt("FilterThreads", kDefaultFilterThreads), 0, kMostFilterThreads);
  if (threads == 0) return;
  if (!m_FilterThreads.threads || m_FilterThreads.threads->Workers() != threads)
    m_FilterThreads.threads = std::make_unique<vzdev::SideFilterThreads>(threads, *m_pFilterHost);

  // The call the page reader would make on the side, with the settings and
  // the geometry as they are now.
  vzdev::HeldSideJob job;
  job.sheet = held;
  job.libs = BoundDriverFilterLibs();
  job.frozen.settings = m_pFilterHost->FilterSettingsNow();
  const vz::ScanGeometry g = Geometry();
  job.frozen.limitImageWidth = [g](int32_t width) { return g.LimitImageWidth(width); };
  job.frozen.xPositionWithMargin = [g](int32_t marginMm) { return g.GetXPositionWithMargin(marginMm); };
  job.mask = mask;
  job.width = setup.filterWidth;
  job.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  job.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  job.bytesPerWidth = static_cast<int32_t>(setup.filterBytesPerWidth);
  job.brightness = static_cast<int32_t>(Long(t.m_Brightness));
  job.contrast = static_cast<int32_t>(Long(t.m_Contrast));
  job.extra = m_nDeskewThreshold;

  auto handOver = [&](bool front) {
    job.front = front;
    std::vector<uint8_t> buffer;
    if (!m_FilterThreads.spare.empty()) {
      buffer = std::move(m_FilterThreads.spare.back());
      m_FilterThreads.spare.pop_back();
    }
    m_FilterThreads.threads->Submit(job, std::move(buffer));
  };
  const bool withBack = m_Sheet.currentFront && m_Sheet.backExists && held.interleaved;
  handOver(m_Sheet.currentFront);
  if (withBack) handOver(false);
  LogPrintf("HandOverHeldSides; %d side(s) to %d filter threads", withBack ? 2 : 1, threads);
}

bool CScannerDriver::ServeThreadFilteredSide(vz::PageReader& reader, const vz::PageReadSetup& setup) {
  FilterThreadsState& state = m_FilterThreads;
  if (!state.handedOver) {
    state.handedOver = true;
    HandOverHeldSides(setup);
  }
  if (!state.threads || !state.threads->Pending()) return false;
  std::optional<vzdev::FilteredSide> side;
  try {
    side = state.threads->Take();
  } catch (const SDKErrorC& e) {
    // The scan thread filters the side again and fails where it always has.
    LogPrintf("ServeThreadFilteredSide; the filter threads gave %d", e.code);
    CancelThreadFilteredSides();
    return false;
  }
  // The side served must be the one the threads filtered, at the line the
  // page announced; anything else is filtered on the scan thread.
  if (!side || side->front != m_Sheet.currentFront || side->bytes == 0 || side->bytes > side->data.size() ||
      side->out.width != m_nLineWidth || uint32_t(side->out.bytesPerWidth) != m_dwOutputBytesPerLine) {
    LogText("ServeThreadFilteredSide; side not as announced, filtered here");
    if (side) state.spare.push_back(std::move(side->data));
    CancelThreadFilteredSides();
    return false;
  }
  // What the deskew measured, as the scan thread's own filters would hold it.
  if (setup.filterType & vzdev::filter::kDeskew) {
    vzdev::CImageFilters& f = Filters();
    const int s = side->front ? 0 : 1;
    f.m_nDeskewedWidth = side->deskewedWidth;
    f.m_nDeskewedLength = side->deskewedLength;
    f.m_nDeskewedWidthSide[s] = side->deskewedWidthSide;
    f.m_nDeskewedLengthSide[s] = side->deskewedLengthSide;
    f.m_dSkewAngle = side->skewAngle;
    f.m_nLastDeskewResult = side->lastDeskewResult;
  }
  if (!state.served.data.empty()) state.spare.push_back(std::move(state.served.data));
  state.served = std::move(*side);
  vz::PageReadSetup served = setup;
  served.filterType = 0;
  ServeImageAsPage(reader, served, state.served.data.data(), static_cast<uint32_t>(state.served.bytes),
                   static_cast<uint32_t>(state.served.out.bytesPerWidth),
                   static_cast<int32_t>(Long(m_TagMembers.m_SamplesPerPixel)),
                   static_cast<int32_t>(Long(m_TagMembers.m_BitsPerSample)), state.served.out.width, false);
  return true;
}

void CScannerDriver::CancelThreadFilteredSides() {
  if (m_FilterThreads.threads) m_FilterThreads.threads->Cancel();
  m_FilterThreads.handedOver = false;
}

void CScannerDriver::StopFilterThreads() {
  m_FilterThreads.threads.reset();
  m_FilterThreads.handedOver = false;
  m_FilterThreads.served = {};
  m_FilterThreads.spare.clear();
}
