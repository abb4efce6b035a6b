// Carries the SCSI requests of one open Still Image device on a thread of its
// own, so that the caller waits for each within a bound. An escape call has
// no time-out: a scanner that never completes a command would otherwise hold
// the caller (and the application behind it) for as long as the device
// driver below keeps the call.
//
// Nothing of the caller is written after the caller gave up on a request. A
// READ into a ReadArea is filled in place: given up on, the area is marked
// lost and held by the request until the device gives it back. Any other
// data travels through the runner's own buffer, copied in and out. Until a
// request given up on comes back the runner is busy and refuses new ones at
// once.
//
// The hand-over waits in the process (a slim lock and its condition
// variable) and, while the process may use more than one processor, both
// sides first look for each other's answer for a short while before they
// sleep: a sheet's READs follow each other closely, and a thread woken from
// sleep costs more than the look.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sti.h>

#include "scsi/readarea.h"
#include "scsi/stiscsi.h"

class StiEscapeRunner {
 public:
  // Holds a reference on the device for as long as the thread may use it.
  explicit StiEscapeRunner(IStiDevice* device);
  ~StiEscapeRunner();
  StiEscapeRunner(const StiEscapeRunner&) = delete;
  StiEscapeRunner& operator=(const StiEscapeRunner&) = delete;

  enum class Outcome { Done, TimedOut, Busy, Abandoned };
  // Escape 1 with the request; on Done its status block and (for data in)
  // its data are filled and result holds the escape's answer. Once
  // `abandon` is set (by another thread) the request is waited for at most
  // graceMs more and then left to the thread (Abandoned). With `area` (which
  // holds the request's data) the device writes the data in place.
  Outcome Run(StiScsiRequest& request, uint32_t waitMs, HRESULT& result, const std::atomic<bool>* abandon = nullptr,
              uint32_t graceMs = 0, std::shared_ptr<ReadArea> area = nullptr);
  // A request that timed out has not come back yet.
  bool Busy() const;

  struct Shared;  // what the thread and the runner share

 private:
  std::shared_ptr<Shared> m_shared;
  HANDLE m_hThread = nullptr;
};
