// The held sheet's sides filtered on the filter threads: as soon as a sheet
// is read whole, before its sides are tested, its sides go to the threads,
// so that they are filtered while the scan thread tests them; each is then
// served as the threads left it, in the sheet's order. Only sides the
// threads filter byte for byte as the scan thread would go there
// (whole-side filters that keep no state from page to page, the side served
// as held); any other side, and a side the threads could not filter, is
// filtered on the scan thread as before. Runs on the scan thread.
#include <algorithm>

#include "device/cscanner.h"
#include "device/driverfilterlibs.h"
#include "device/pagereader.h"
#include "device/tagvalue.h"
#include "platform/readprofile.h"

namespace {

// Threads unless the driver's settings section says otherwise ("0": the
// scan thread filters every side itself).
constexpr int32_t kDefaultFilterThreads = 2;
constexpr int32_t kMostFilterThreads = 8;

}  // namespace

bool CScannerDriver::HandOverHeldSides(const vz::PageReadSetup& setup, bool front, bool withBack) {
  auto& t = m_TagMembers;
  const vz::HeldSheet& held = m_Sheet.held;
  const uint32_t mask = setup.filterType & vz::kFilterWholeMask;
  // Binarisation and text enhancement carry state from page to page and
  // leave the grey copy behind: those pages stay on the scan thread.
  if (mask == 0 || (mask & vzdev::filter::kStillGrey) || !setup.wholePage || setup.fastMode || setup.folioHeld ||
      setup.folioReady || m_Sheet.folioReady || Long(t.m_DetectPageSize) == 1)
    return false;
  if (!held.data || held.sideLine == 0 || held.sideLine != setup.bytesPerTransferWidth) return false;
  const uint64_t sideBytes = uint64_t(held.sideLine) * held.SideLines();
  const uint64_t transfer = std::max<uint64_t>(setup.bytesPerTransfer, held.sideLine);
  if (sideBytes == 0 || sideBytes + 2 * transfer > m_Sheet.page.Span().size()) return false;
  vzdev::CImageFilters& filters = Filters();
  if (!filters.Gray().IsEmpty(true) || !filters.Gray().IsEmpty(false)) return false;
  const int32_t threads = FilterThreadCount();
  if (threads == 0) return false;

  // The call the page reader would make on the side, with the settings as
  // they are now and the geometry of the session the sheet is read and
  // served in (the area tags stay as they are while it is).
  vzdev::HeldSideJob job;
  job.sheet = held;
  job.libs = BoundDriverFilterLibs();
  job.frozen.settings = m_pFilterHost->FilterSettingsNow();
  const vz::ScanGeometry& g = m_Sheet.Session().sheet.geometry;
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
  m_FilterThreads.HandOver(threads, *m_pFilterHost, std::move(job), front, withBack);
  LogPrintf("HandOverHeldSides; %d side(s) to %d filter threads", withBack ? 2 : 1, threads);
  return true;
}

void CScannerDriver::HandOverReadSheet(const vz::SheetSettings& s) {
  // Within a batch only: a sheet read when the feeder is asked for a page
  // is handed over as its first side is served, with the batch's set-up. A
  // spread sheet's sides make the folio page instead.
  if (!m_Cycle.BatchStarted() || s.spreadSheet) return;
  // Which sides go out is known only after the tests: both are handed over,
  // and a front found blank is passed over when the back is taken.
  HandOverHeldSides(s.page, true, m_Sheet.held.interleaved && (s.blankSkipSheet || s.duplexAtDefine));
}

bool CScannerDriver::ServeThreadFilteredSide(vz::PageReader& reader, const vz::PageReadSetup& setup) {
  vzdev::HeldSideFilters& threads = m_FilterThreads;
  if (!threads.HandedOver()) {
    threads.MarkHandedOver();
    HandOverHeldSides(setup, m_Sheet.currentFront,
                      m_Sheet.currentFront && m_Sheet.backExists && m_Sheet.held.interleaved);
  }
  if (!threads.Pending()) return false;
  const vzdev::FilteredSide* side = nullptr;
  try {
    readprofile::Timer wait(&readprofile::Counters::filterWaitNs);
    side = threads.Next(m_Sheet.currentFront);
  } catch (const SDKErrorC& e) {
    // The scan thread filters the side again and fails where it always has.
    LogPrintf("ServeThreadFilteredSide; the filter threads gave %d", e.code);
    CancelThreadFilteredSides();
    return false;
  }
  // The side served must be the one the threads filtered, at the line the
  // page announced; anything else is filtered on the scan thread.
  const vz::PageSession& page = m_Sheet.Session();
  if (!side || side->bytes == 0 || side->bytes > side->data.size() || side->out.width != page.lineWidth ||
      uint32_t(side->out.bytesPerWidth) != page.bytesPerLine) {
    LogText("ServeThreadFilteredSide; side not as announced, filtered here");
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
  // The side's buffer goes out with its pieces, each copied from it as the
  // application takes it.
  vz::PageReadSetup served = setup;
  served.filterType = 0;
  vz::SheetReader::ServeImageAsPage(reader, served, threads.LendServed(), static_cast<uint32_t>(side->bytes),
                                    static_cast<uint32_t>(side->out.bytesPerWidth));
  return true;
}

void CScannerDriver::CancelThreadFilteredSides() { m_FilterThreads.Cancel(); }

void CScannerDriver::StopFilterThreads() { m_FilterThreads.Stop(); }

int32_t CScannerDriver::FilterThreadCount() {
  // Read once a batch: a settings file read for every sheet costs the
  // scanner a millisecond each time.
  if (m_Cycle.BatchStarted() && m_nFilterThreadsOfBatch >= 0) return m_nFilterThreadsOfBatch;
  const int32_t threads = std::clamp(ReadIniInt("FilterThreads", kDefaultFilterThreads), 0, kMostFilterThreads);
  if (m_Cycle.BatchStarted()) m_nFilterThreadsOfBatch = threads;
  return threads;
}

vzdev::FrozenFilterHost::Frozen CScannerDriver::FrozenFilterState() {
  vzdev::FrozenFilterHost::Frozen frozen;
  Filters();
  frozen.settings = m_pFilterHost->FilterSettingsNow();
  // The sides are filtered in the page's session: its geometry.
  const vz::ScanGeometry& g = m_Sheet.Session().sheet.geometry;
  frozen.limitImageWidth = [g](int32_t width) { return g.LimitImageWidth(width); };
  frozen.xPositionWithMargin = [g](int32_t marginMm) { return g.GetXPositionWithMargin(marginMm); };
  return frozen;
}
