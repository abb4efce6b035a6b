// A held side whose page size the deskew library measures: the side is taken
// out of the held sheet and straightened before its tags go out, so that the
// page announces the size it is delivered with, and is then served as it is.
// Runs on the scan thread.
#include <algorithm>
#include <cstring>
#include <new>

#include "device/cscanner.h"
#include "device/deskewsize.h"
#include "device/pagereader.h"
#include "device/transfersizes.h"

namespace {

long Long(SDKTagBaseC& tag) { return tag.GetLong(0); }
int32_t Resolution(SDKTagBaseC& tag) { return static_cast<int32_t>(tag.GetRational(0)); }

}  // namespace

// Filters a copy of the current side in m_Sheet.deskewed.data and takes the page size from the
// result, which ServeDeskewedSide then serves. Without a held side or the deskew filter it returns
// false and leaves width and length untouched.
bool CScannerDriver::MeasureHeldSideByDeskew(int32_t& width, int32_t& length) {
  auto& t = m_TagMembers;
  // Cleared before any return or error, so that the result of an earlier side cannot be served for
  // this one.
  m_Sheet.deskewed.ready = false;
  const vz::HeldSheet& held = m_Sheet.held;
  const uint32_t mask = m_dwFilterType & vz::kFilterWholeMask;
  if (!held.data || held.sideLine == 0 || !(mask & vzdev::filter::kDeskew)) return false;
  const int32_t spp = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  const int32_t bits = static_cast<int32_t>(Long(t.m_BitsPerSample));
  const int32_t scannerBits = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  const bool fast = vz::IsFastMode(Resolution(t.m_XResolution), Long(t.m_ScanningSpeed));
  const bool front = m_Sheet.currentFront;
  const uint32_t line = held.sideLine;
  const uint32_t lines = held.SideLines();
  // The side's width as scanned, within what one of its lines holds.
  const int64_t linePixels = int64_t(line / uint32_t(std::max(1, spp))) * 8 / std::max(1, scannerBits);
  // An original width of 0 falls back to the whole line, and a larger one is cut to it: 7650 bytes
  // with 3 samples of 8 bits give 2550 pixels.
  const int32_t sideWidth = static_cast<int32_t>(std::min<int64_t>(
      m_Sizes.originalWidthForDetectPageSize ? m_Sizes.originalWidthForDetectPageSize : linePixels, linePixels));
  // In the fast mode every line read stands for two.
  const uint32_t readLines = fast ? 2 * lines : lines;
  if (sideWidth <= 0 || readLines == 0) return false;

  auto fail = [&](int32_t code) {
    LogThrow("MeasureHeldSideByDeskew", code);
    SDKThrow(code);
  };
  std::vector<uint8_t>& data = m_Sheet.deskewed.data;
  try {
    // Sized for the doubled lines from the start, as the fast mode spreads them within this same
    // buffer.
    data.assign(size_t(line) * readLines, 0);
  } catch (const std::bad_alloc&) {
    fail(PIX_ERR_MEMORY);
  }
  vz::CopyHeldSide(held, front, 0, lines, data.data());
  if (fast)
    for (uint32_t i = lines; i-- > 0;) {
      std::memmove(data.data() + size_t(2 * i + 1) * line, data.data() + size_t(i) * line, line);
      std::memmove(data.data() + size_t(2 * i) * line, data.data() + size_t(i) * line, line);
    }

  vz::ScanWindowInputs wi;
  wi.deskewThreshold = m_nDeskewThreshold;
  const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
  vzdev::FilterOutput out;
  const DeskewWidthScope measuring(*this, DeskewWidth::Measured);
  const int32_t rc = FilterProc(mask, front, data.data(), sideWidth, static_cast<int32_t>(readLines), spp, bits,
                                static_cast<int32_t>(line), static_cast<int32_t>(Long(t.m_Brightness)),
                                static_cast<int32_t>(Long(t.m_Contrast)), window.deskew[front ? 0 : 1], &out);
  // Length and angle are read back from the filter object, so this has to follow FilterProc.
  const vzdev::CImageFilters& f = Filters();
  vz::DeskewMeasure m;
  m.readLines = static_cast<int32_t>(readLines);
  m.yResolution = Resolution(t.m_YResolution);
  m.marginYLength = m_nMarginYLength;
  m.filteredWidth = out.width;
  m.filteredLines = out.length;
  m.deskewResult = rc;
  m.measuredLength = f.m_nDeskewedLength;
  m.angle = f.m_dSkewAngle;
  const vz::DeskewedPageSize size = vz::PageSizeByDeskew(m);
  // The filters never claim more than the side's buffer holds.
  if (out.bytesPerWidth <= 0 || uint64_t(out.bytesPerWidth) * uint32_t(size.length) > data.size())
    fail(PIX_ERR_SOFTWARE);
  // The angle is in radians and logged in degrees: 0.0175 shows as 1.003.
  LogPrintf("MeasureHeldSideByDeskew; bFront = %d, result = %d, %d x %d, angle = %.3f", front ? 1 : 0, rc, size.width,
            size.length, m.angle * 180 / 3.141593);
  m_Sheet.deskewed.width = size.width;
  m_Sheet.deskewed.length = size.length;
  m_Sheet.deskewed.line = static_cast<uint32_t>(out.bytesPerWidth);
  // A length of 0 passes the buffer check above, since it claims no bytes, but leaves the side not
  // ready; width and length are still handed back with the false result.
  m_Sheet.deskewed.ready = size.width > 0 && size.length > 0;
  width = size.width;
  length = size.length;
  return m_Sheet.deskewed.ready;
}

bool CScannerDriver::ServeDeskewedSide(vz::PageReader& reader, vz::PageReadSetup setup) {
  if (!m_Sheet.deskewed.ready) return false;
  m_Sheet.deskewed.ready = false;  // one page only
  // The side as the filters left it.
  setup.filterType = 0;
  // The reader is given a pointer into deskewed.data, not a copy, so the buffer must stay
  // unchanged until the page has been read.
  ServeImageAsPage(reader, setup, m_Sheet.deskewed.data.data(),
                   m_Sheet.deskewed.line * static_cast<uint32_t>(m_Sheet.deskewed.length), m_Sheet.deskewed.line,
                   static_cast<int32_t>(Long(m_TagMembers.m_SamplesPerPixel)),
                   static_cast<int32_t>(Long(m_TagMembers.m_BitsPerSample)), m_Sheet.deskewed.width, false);
  return true;
}

void CScannerDriver::ServeImageAsPage(vz::PageReader& reader, vz::PageReadSetup setup, const uint8_t* data,
                                      uint32_t bytes, uint32_t line, int32_t samplesPerPixel, int32_t bitsPerSample,
                                      int32_t width, bool folio) {
  vz::HeldSheet page;
  page.data = data;
  page.bytes = bytes;
  // Equal stream and side lines describe an image with one side only, with nothing to split out.
  page.streamLine = page.sideLine = line;
  page.samplesPerPixel = samplesPerPixel;
  page.bitsPerSample = bitsPerSample;
  // setup was passed by value, so these changes do not reach the caller's own setup.
  setup.duplexRead = false;
  setup.readAhead = false;
  setup.simulated = false;
  setup.originalBytesPerTransferWidth = 0;
  setup.bytesPerTransferWidth = line;
  // Whole lines only, and at least one: a limit of 65503 with 1000-byte lines gives 65000, while a
  // 70000-byte line gives 70000. The inner max keeps a line of 0 from dividing by zero.
  setup.bytesPerTransfer = std::max(line, m_dwMaxTransferLength / std::max(1u, line) * line);
  setup.bytesPerWidth = line;
  setup.outputBytesPerLine = line;
  // A side measured in the fast mode already has its lines doubled; leaving this on would ask for
  // that again.
  setup.fastMode = false;
  setup.folioHeld = setup.folioReady = folio;
  setup.smoothing = false;
  m_nLineWidth = width;
  m_dwOutputBytesPerLine = line;
  // The reader takes the setup first, then the page that is served under it.
  reader.BeginSheet(setup);
  reader.ServeHeld(page, true, std::nullopt);
}
