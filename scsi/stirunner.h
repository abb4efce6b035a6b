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
// A page's READs follow each other without a pause on the device: a caller
// that knows the READ it will ask for next hands it over with the current one,
// and the thread sends it right behind, only when the current one ended good
// (so no READ goes past the end of a page, and the sense of a READ that ended
// otherwise is the scanner's answer to that READ). One that then ends
// otherwise has its sense asked for at once, before any other request can
// reach the scanner. When the caller asks for it, it takes the answer, done or
// under way; a caller that goes another way drops what was queued and not
// sent. A READ sent this way fills its area in place, and an area taken back
// while such a READ is out is lost as for a request given up on.
//
// The hand-over waits in the process (a slim lock and its condition
// variable) and, while the process may use more than one processor, both
// sides first look for each other's answer for a short while before they
// sleep.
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

  // The READ a caller will ask for after the one it hands over: data in,
  // its data inside `area`; `senseLength` bytes of sense are asked for at
  // once when it ends otherwise than good.
  struct FollowingRead {
    StiScsiRequest request{};
    std::shared_ptr<ReadArea> area;
    uint32_t senseLength = 0;
  };
  // What the device answered a request that came back.
  struct Answer {
    HRESULT result = S_OK;
    // The request ran queued, ended otherwise than good, and its sense is
    // already in the status block's sense bytes.
    bool senseTaken = false;
  };

  // Escape 1 with the request; on Done its status block and (for data in)
  // its data are filled and `answer` holds the escape's answer. Once
  // `abandon` is set (by another thread) the request is waited for at most
  // graceMs more and then left to the thread (Abandoned), and nothing queued
  // is sent any more. With `area` (which holds the request's data) the
  // device writes the data in place. With `next`, that READ is queued
  // behind the request.
  Outcome Run(StiScsiRequest& request, uint32_t waitMs, Answer& answer, const std::atomic<bool>* abandon = nullptr,
              uint32_t graceMs = 0, std::shared_ptr<ReadArea> area = nullptr, const FollowingRead* next = nullptr);
  // The calling thread queued this READ and has not taken its answer yet.
  bool Queued(const StiScsiRequest& request) const;
  // The area's owner takes it back: queued READs into it are not sent, and
  // one under way takes it along (lost).
  void TakeBack(const ReadArea* area);
  // A request given up on, or a queued one, is still with the device.
  bool Busy() const;

  struct Job;     // one request on its way through the thread
  struct Shared;  // what the thread and the runner share

 private:
  std::shared_ptr<Shared> m_shared;
  HANDLE m_hThread = nullptr;
};
