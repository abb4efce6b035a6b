// The next sheet of a duplex batch fed and read while the filter threads
// work on the sides of the sheet being delivered, so that the scanner does
// not wait for the filters. Only where the page start of the next sheet
// would feed it the same way: the scanner set for scan-ahead, the standard
// feed, no prescan, no separation or patch codes, no page limit, and no
// cancel, stop or end seen before the sheet is fed. The page start then
// takes the feed's outcome (IsNextPageExist) and the page reader the sheet
// as it was read. Runs on the scan thread.
#include <mutex>

#include "device/cscanner.h"
#include "device/tagvalue.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

}  // namespace

bool CScannerDriver::NextSheetAheadAllowed() {
  auto& t = m_TagMembers;
  const vz::SheetReader& sheet = m_Sheet;
  if (sheet.next.fed || sheet.next.stopped || sheet.mode != ReadMode::Direct || !sheet.reader) return false;
  const vz::PageReadSetup& setup = sheet.reader->Setup();
  if (!setup.wholePage || !setup.duplexRead || !setup.front || setup.simulated || setup.folioHeld || setup.folioReady ||
      sheet.folioReady)
    return false;
  // The scanner keeps feeding, and the page loop goes on to another sheet.
  if (Long(t.m_ScanAhead) == 0 || m_Cycle.ScanAheadWhenDefineScanMode() == 0 || m_iNumberOfPages != -1 ||
      !m_bContinueBatch || m_bControlSheet || m_bSimulateNopage)
    return false;
  // The next page start would only feed: no wait for paper, no new SCAN.
  if (GetManualFeed() != 0 || m_PrescanStatus != 0 || !m_Cycle.ScanCommandExecuted() || IsSimulated()) return false;
  bool separation = false;
  {
    std::lock_guard lock(m_BatchSep.Lock());
    separation = m_BatchSep.State().batchSepStatus != 0 || m_BatchSep.State().thisPageIsJobSeparator;
  }
  if (separation || IsPatchcodeOn() || m_bBlankSkipSheet || m_bSpreadSheet || m_Cycle.TwainPreview() ||
      m_bSizeByDeskew || m_bDetectPageSizeRead || Long(t.m_DetectPageSize) == 1)
    return false;
  if (m_Cycle.AnyErrorKept()) return false;
  // The operator's Stop is looked for as the page start looks for it; a
  // cancel, stop or end seen now keeps the sheet in the feeder.
  CheckPanelStopWhenDue();
  return !m_bScanCancel && !m_bScanStop && !m_Panel.Stopped() && !m_bEndDriver;
}

void CScannerDriver::ReadNextSheetWhileFiltering() {
  if (!NextSheetAheadAllowed()) return;
  LogText("ReadNextSheetWhileFiltering");
  vz::SheetReader& sheet = m_Sheet;
  sheet.next.fed = true;
  try {
    ExecObjectPositionCommand();
  } catch (const SDKErrorC& e) {
    // The page start meets it where it would have fed the sheet.
    sheet.next.feedError = e.code;
    return;
  }
  const uint64_t expected = uint64_t(m_Sizes.expectedPageSize) + 2 * uint64_t(m_Sizes.bytesPerRead);
  if (!sheet.ReadNextSheet(SheetHost(), sheet.reader->Setup(), expected))
    LogText("ReadNextSheetWhileFiltering; no spare page area, the sheet is read at its page start");
}
