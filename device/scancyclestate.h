// The scan cycle's state between the framework's calls: whether a batch and
// the framework's page loop run, the errors a step kept for a later answer,
// the no-page timer, the batch's page counts, and the scan's set-up (duplex,
// what the last DEFINE SCAN MODE carried, a preview, whether the SCAN went
// out). The driver keeps the order
// of the cycle; this owner keeps what the cycle remembers from step to step.
//
// Portable: the clock and the log are the host's. Scan thread, but for the
// flags the tags and the filter threads read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vz {

class ScanCycleHost {
 public:
  virtual ~ScanCycleHost() = default;
  // The system's tick count in milliseconds (it wraps).
  virtual uint32_t Now() = 0;
  virtual void Log(const char* text) = 0;
};

// The steps whose error a host that asks for it gets later: the batch start,
// the page start and a page's data read.
enum class CycleStep { BatchStart, PageStart, ReadData };

class ScanCycle {
 public:
  explicit ScanCycle(ScanCycleHost& host) : m_host(host) {}
  ScanCycle(const ScanCycle&) = delete;
  ScanCycle& operator=(const ScanCycle&) = delete;

  // ---- Errors kept: a step that fails answers success, a white page stands
  // for the page, and the next page-loaded check throws the error.
  void KeepError(CycleStep step, int32_t code) { m_kept[size_t(step)] = code; }
  int32_t KeptError(CycleStep step) const { return m_kept[size_t(step)]; }
  // The batch or the page start failed: the page has no tags of its own.
  bool StartFailed() const { return KeptError(CycleStep::BatchStart) != 0 || KeptError(CycleStep::PageStart) != 0; }
  // Any step failed: the page's data is the white page.
  bool AnyErrorKept() const { return StartFailed() || KeptError(CycleStep::ReadData) != 0; }
  // The error the page-loaded check throws: the first step's kept error, in
  // the cycle's order, taken once; 0 when none is kept.
  int32_t TakeKeptError();

  // ---- The no-page timer: a no-paper decision answers the page-loaded
  // checks within the timer's length (milliseconds) without asking the
  // scanner.
  uint32_t NoPageTimer() const { return m_dwNoPageTimer; }
  void SetNoPageTimer(uint32_t ms) { m_dwNoPageTimer = ms; }
  // The tick of the last no-paper decision; 0 none.
  void SetNoPageTime(uint32_t tick) { m_dwNoPageTime = tick; }
  void NoPageNow() { m_dwNoPageTime = m_host.Now(); }
  bool NoPageTimerRunning() const { return m_dwNoPageTime != 0 && m_host.Now() - m_dwNoPageTime <= m_dwNoPageTimer; }
  // True while `since` (a tick) is younger than the no-page timer.
  bool WithinNoPageTimer(uint32_t since) const { return m_host.Now() - since < m_dwNoPageTimer; }

  // ---- The batch.
  // Between the batch's start and its finish.
  bool BatchStarted() const { return m_bBatchStarted; }
  void SetBatchStarted(bool started) { m_bBatchStarted = started; }
  // The framework's page loop runs.
  bool InScanPages() const { return m_bInScanPages; }
  void SetInScanPages(bool running) { m_bInScanPages = running; }
  // Pages of the batch, and since the driver's start: from the scanner and
  // taken by the application.
  uint32_t PageCount() const { return m_dwPageCount; }
  void ClearPageCount() { m_dwPageCount = 0; }
  uint32_t TotalPagesFromScanner() const { return m_dwTotalPagesFromScanner; }
  uint32_t TotalPagesToApplication() const { return m_dwTotalPagesToApplication; }
  // A side has been read to its end.
  void SideFromScanner() {
    ++m_dwPageCount;
    ++m_dwTotalPagesFromScanner;
  }
  // The application has taken a page.
  void PageToApplication() { ++m_dwTotalPagesToApplication; }

  // ---- The scan's set-up, as the batch's start, the tags and the panel set
  // ---- it and as the scanner was last told (scan thread, but for the duplex
  // ---- flag a tag write sets outside a scan).
  // Both sides of each sheet are scanned.
  bool Duplex2() const { return m_bDuplex2; }
  void SetDuplex2(bool duplex) { m_bDuplex2 = duplex; }
  // What the last DEFINE SCAN MODE carried: duplex, and the scan-ahead.
  void ScanModeDefined(bool duplex, int32_t scanAhead) {
    m_bDuplexWhenDefineScanMode = duplex;
    m_nScanAheadWhenDefineScanMode = scanAhead;
  }
  bool DuplexWhenDefineScanMode() const { return m_bDuplexWhenDefineScanMode; }
  int32_t ScanAheadWhenDefineScanMode() const { return m_nScanAheadWhenDefineScanMode; }
  // The batch is a preview started from the area dialog.
  bool TwainPreview() const { return m_bTwainPreview; }
  void SetTwainPreview(bool preview);
  // A SCAN (or the CLIP WINDOW after a prescan) went out for the sheet being
  // read: the next page needs no new SCAN. Cleared with the step that
  // cleared it in the log, where one is named.
  bool ScanCommandExecuted() const { return m_bScanCommandExecuted; }
  void ClearScanCommandExecuted(const char* where = nullptr);
  // The fields the scan commands change, lent to their state copy for one
  // command's length (it writes back only what a command changed).
  struct CommandFields {
    bool& scanCommandExecuted;
    uint32_t& noPageTime;
  };
  CommandFields LendToCommands() { return {m_bScanCommandExecuted, m_dwNoPageTime}; }

  // The driver's reset: the kept errors, the no-page decision, the flags,
  // the scan's set-up and the totals (the timer's length comes from the
  // settings at the driver's start; the batch's own count from its start).
  void Reset();

 private:
  ScanCycleHost& m_host;
  std::array<int32_t, 3> m_kept{};  // by CycleStep, in the cycle's order
  uint32_t m_dwNoPageTimer = 3000;
  uint32_t m_dwNoPageTime = 0;
  bool m_bBatchStarted = false, m_bInScanPages = false;
  uint32_t m_dwPageCount = 0;
  uint32_t m_dwTotalPagesFromScanner = 0, m_dwTotalPagesToApplication = 0;
  bool m_bDuplex2 = false;
  bool m_bDuplexWhenDefineScanMode = false;
  int32_t m_nScanAheadWhenDefineScanMode = 0;
  bool m_bTwainPreview = false;
  bool m_bScanCommandExecuted = false;
};

}  // namespace vz
