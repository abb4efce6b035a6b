// The scan cycle's state between the framework's calls: whether a batch and
// the framework's page loop run, the errors a step kept for a later answer,
// the no-page timer and the batch's page counts. The driver keeps the order
// of the cycle; this owner keeps what the cycle remembers from step to step.
//
// Portable: the clock and the log are the host's. Scan thread, but for the
// flags the tags and the filter threads read.
#pragma once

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
  void KeepError(CycleStep step, int32_t code) { Slot(step) = code; }
  int32_t KeptError(CycleStep step) const;
  // The batch or the page start failed: the page has no tags of its own.
  bool StartFailed() const { return m_batchStartError != 0 || m_pageStartError != 0; }
  // Any step failed: the page's data is the white page.
  bool AnyErrorKept() const { return StartFailed() || m_readDataError != 0; }
  // The error the page-loaded check throws: the first step's kept error, in
  // the cycle's order, taken once; 0 when none is kept.
  int32_t TakeKeptError();

  // ---- The no-page timer: a no-paper decision answers the page-loaded
  // checks within noPageTimer milliseconds without asking the scanner.
  uint32_t noPageTimer = 3000;
  uint32_t noPageTime = 0;  // tick of the last no-paper decision; 0 none
  void NoPageNow() { noPageTime = m_host.Now(); }
  bool NoPageTimerRunning() const { return noPageTime != 0 && m_host.Now() - noPageTime <= noPageTimer; }
  // True while `since` (a tick) is younger than the no-page timer.
  bool WithinNoPageTimer(uint32_t since) const { return m_host.Now() - since < noPageTimer; }

  // ---- The batch.
  bool batchStarted = false;  // between the batch's start and its finish
  bool inScanPages = false;   // the framework's page loop runs
  // Pages of the batch, and since the driver's start: from the scanner and
  // taken by the application.
  uint32_t pageCount = 0;
  uint32_t totalPagesFromScanner = 0, totalPagesToApplication = 0;
  // Delivery offset and size of a buffered page.
  uint32_t bufferedOffset = 0, bufferedSize = 0;
  // A side has been read to its end.
  void SideFromScanner() {
    ++pageCount;
    ++totalPagesFromScanner;
  }

  // The driver's reset: the kept errors, the no-page decision, the flags and
  // the totals (the timer's length comes from the settings at the driver's
  // start; the batch's own counts from its start).
  void Reset();

 private:
  int32_t& Slot(CycleStep step);

  ScanCycleHost& m_host;
  int32_t m_batchStartError = 0, m_pageStartError = 0, m_readDataError = 0;
};

}  // namespace vz
