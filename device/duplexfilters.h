// Both sides of a duplex sheet read whole as one stream, filtered on the
// filter threads while the scan thread delivers them: the sides go over at
// once, the front is served as soon as its own side is done and the back is
// filtered while the front goes out. A side is served only when the scan
// thread would make the very same filter call on it now; the filters' log
// lines are kept with the side and written when it is taken, where the scan
// thread would have written them. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/filterahead.h"
#include "device/filterproc.h"
#include "device/orderedworkers.h"

namespace vzdev {

// The filter call the scan thread makes on one side, all but its data.
struct DuplexSideCall {
  uint32_t mask = 0;
  int32_t width = 0;  // pixels
  uint32_t lines = 0;
  uint32_t bytesPerLine = 0;
  int32_t samplesPerPixel = 1, bitsPerSample = 8;
  int32_t brightness = 128, contrast = 4, extra = 0;
  FilterSettings settings;  // the tag values the filters read
  bool operator==(const DuplexSideCall&) const = default;
};

// A side as the filters left it, with the filters' lines in order: to the
// driver log, or (skew) to the skew log.
struct DuplexFilteredSide : FilteredSide {
  struct Line {
    bool skew = false;
    std::string text;
  };
  std::vector<Line> log;
  std::vector<uint8_t> textInput;  // with the log on: the text engine's input, dumped when served
  bool textInputKept = false;
  BinariseState binarise;  // the filters' binarisation state after the side
};

class DuplexSideFilters {
 public:
  DuplexSideFilters();
  ~DuplexSideFilters();

  // Both sides of a sheet, `sideBytes` each, written by `split(front, dst)`
  // on the side's thread (a copy of it, called until the side is taken or
  // dropped), go to `threads` threads made for `driver` (the
  // front first); a sheet's sides not served yet are dropped. Answers the
  // sheet's ticket, 0 when the sides cannot be held (the scan thread then
  // filters them). Each side starts from `binarise`, the scan thread's
  // binarisation state after the sides before it; a side taken hands its
  // own side's state on to the scan thread's filters, as if they had
  // binarised it.
  uint64_t HandOver(int threads, FilterHost& driver, const DuplexSideCall& call, const FilterLibs& libs,
                    const FrozenFilterHost::Frozen& frozen, const BinariseState& binarise, uint64_t sideBytes,
                    const std::function<void(bool front, uint8_t* dst)>& split);
  // Before a sheet's sides are handed over (a batch's first sheet): when no
  // side buffer exists yet, two of about `sideBytes` are made and brought
  // into memory on the threads, for the sides handed over next. Fresh
  // memory costs a fault per page where faults are dear; taken while the
  // scanner reads the sheet, not while the scanner waits for its sides.
  void Prefill(int threads, FilterHost& driver, uint64_t sideBytes);
  // The side `front` of the sheet `ticket`, when the threads filtered it
  // with `now`, the call the scan thread would make: its log lines written
  // to the driver first. Null when they did not, when it failed (the scan
  // thread filters it again and fails where it always has), or when the
  // ticket is not the sheet handed over last. What the deskew measured goes
  // to `scanFilters`, the scan thread's filters, as if they had filtered the
  // side. The side stays until the next call.
  const DuplexFilteredSide* Take(uint64_t ticket, bool front, const DuplexSideCall& now, CImageFilters& scanFilters);
  // The bytes of the side Take gave, lent to the pieces that take it out:
  // its buffer comes back for a later sheet once no piece refers to it.
  std::shared_ptr<const std::vector<uint8_t>> LendServed();
  // The sides not served are dropped; returns once no thread filters.
  void Cancel();
  // And the threads end (with the driver).
  void Stop();

 private:
  struct Threads;
  // The threads for `driver`, made anew when their count or driver differs.
  void MakeThreads(int threads, FilterHost& driver);
  // The buffers Prefill had made, into the pool.
  void TakePrefilled();
  std::unique_ptr<Threads> m_threads;
  int m_prefilling = 0;  // Prefill's jobs, the oldest on the threads
  uint64_t m_ticket = 0, m_lastTicket = 0;
  DuplexSideCall m_call;
  DuplexFilteredSide m_served;
  SideBufferPool m_pool;
};

}  // namespace vzdev
