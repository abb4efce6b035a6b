// Both sides of a duplex sheet read whole (the whole-side filters of a
// duplex scan) filtered on the filter threads: handed over as soon as the
// sheet is held, the front served once its own side is filtered, the back
// filtered meanwhile. Only sides the threads filter byte for byte as the
// scan thread would go there; any other side, and one the threads could
// not filter, is filtered on the scan thread as before. Runs on the scan
// thread.
#include <new>

#include "device/cscanner.h"
#include "device/driverfilterlibs.h"
#include "device/formattext.h"
#include "device/tagvalue.h"

vzdev::DuplexSideCall CScannerDriver::DuplexSideCallNow(const vz::FilterCall& call) {
  auto& t = m_TagMembers;
  vzdev::DuplexSideCall c;
  c.mask = call.mask;
  c.width = call.width;
  c.lines = call.lines;
  c.bytesPerLine = call.bytesPerLine;
  c.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  c.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  c.brightness = static_cast<int32_t>(Long(t.m_Brightness));
  c.contrast = static_cast<int32_t>(Long(t.m_Contrast));
  c.extra = m_nDeskewThreshold;
  Filters();
  c.settings = m_pFilterHost->FilterSettingsNow();
  return c;
}

bool CScannerDriver::DuplexSidesAheadAllowed(uint32_t mask) {
  // The table binarisation leaves the grey copy behind, a composed folio
  // page and a size measured by the deskew read the scan thread's filters:
  // those stay there. The other binarisations go on from the state the
  // scan thread's filters hold when the sheet is handed over.
  if (mask == 0 || (mask & vzdev::filter::kTableBinarize) || m_Sheet.folioReady ||
      Long(m_TagMembers.m_DetectPageSize) == 1 || m_bSizeByDeskew)
    return false;
  vzdev::CImageFilters& filters = Filters();
  if (!filters.Gray().IsEmpty(true) || !filters.Gray().IsEmpty(false)) return false;
  // The text enhancement starts afresh on each page: it goes to the threads
  // unless it leaves the grey copy behind for the scan thread's readers.
  if ((mask & vzdev::filter::kTextEnhance) && vzdev::CImageFilters::TextKeepsGrey(m_pFilterHost->FilterSettingsNow()))
    return false;
  return FilterThreadCount() != 0;
}

void CScannerDriver::PrepareDuplexSidesAhead(const vz::FilterCall& call, uint64_t sideBytes) {
  if (!DuplexSidesAheadAllowed(call.mask)) return;
  try {
    m_DuplexFilterThreads.Prefill(FilterThreadCount(), *m_pFilterHost, sideBytes);
  } catch (const std::bad_alloc&) {
    // The sides get their memory when they are handed over, as without this.
  }
}

uint64_t CScannerDriver::FilterDuplexSidesAhead(const vz::FilterCall& call, uint64_t sideBytes,
                                                const std::function<void(bool, uint8_t*)>& split) {
  if (!DuplexSidesAheadAllowed(call.mask)) return 0;
  const int32_t threads = FilterThreadCount();
  uint64_t ticket = 0;
  try {
    ticket = m_DuplexFilterThreads.HandOver(threads, *m_pFilterHost, DuplexSideCallNow(call), BoundDriverFilterLibs(),
                                            FrozenFilterState(), Filters().BinariseStateNow(), sideBytes, split);
  } catch (const SDKErrorC&) {
    CancelDuplexSidesAhead();
    return 0;
  } catch (const std::bad_alloc&) {
    CancelDuplexSidesAhead();
    return 0;
  }
  if (ticket != 0) LogPrintf("FilterDuplexSidesAhead; 2 side(s) to %d filter threads", threads);
  return ticket;
}

std::optional<std::span<const uint8_t>> CScannerDriver::DuplexSideFilteredAhead(uint64_t ticket,
                                                                                const vz::FilterCall& call) {
  const vzdev::DuplexFilteredSide* side =
      m_DuplexFilterThreads.Take(ticket, call.front, DuplexSideCallNow(call), Filters());
  if (!side) {
    LogText("DuplexSideFilteredAhead; side not as handed over, filtered here");
    return std::nullopt;
  }
  return std::span<const uint8_t>(side->data.data(), size_t(side->bytes));
}

void CScannerDriver::CancelDuplexSidesAhead() { m_DuplexFilterThreads.Cancel(); }

void CScannerDriver::StopDuplexFilterThreads() { m_DuplexFilterThreads.Stop(); }
