#include "device/duplexfilters.h"

#include <climits>
#include <cmath>
#include <limits>
#include <new>

#include "device/pagebuffers.h"
#include "isis/sdktype.h"
#include "platform/readprofile.h"

namespace vzdev {

namespace {

// The driver as a filter thread sees it, its log lines kept for the scan
// thread to write when the side is served.
class KeptLogHost final : public FrozenFilterHost {
 public:
  using FrozenFilterHost::FrozenFilterHost;
  void KeepIn(DuplexFilteredSide* side) { m_side = side; }
  void FilterLogLine(const std::string& line) override {
    if (m_side) m_side->log.push_back({false, line});
  }
  void AppendSkewLog(const std::string& line) override {
    if (m_side) m_side->log.push_back({true, line});
  }
  // The dump's file is named by the time it is written: it is written when
  // the side is served, in the sides' order.
  void DumpTextInput(const uint8_t* data, size_t size) override {
    if (!m_side) return;
    m_side->textInput.assign(data, data + size);
    m_side->textInputKept = true;
  }

 private:
  DuplexFilteredSide* m_side = nullptr;
};

// What the deskew measures stays in the filters from call to call, and a
// call may leave some of it as it found it. A worker starts each side with
// these marks, so that only what the side's own call set goes to the scan
// thread's filters, which keep the rest from their own last side.
constexpr int32_t kUnset = INT32_MIN;

void MarkDeskewUnset(CImageFilters& f, bool front) {
  const int s = front ? 0 : 1;
  f.m_nDeskewedWidth = f.m_nDeskewedLength = kUnset;
  f.m_nDeskewedWidthSide[s] = f.m_nDeskewedLengthSide[s] = kUnset;
  f.m_dSkewAngle = std::numeric_limits<double>::quiet_NaN();
  f.m_nLastDeskewResult = kUnset;
}

void KeepDeskew(int32_t& to, int32_t from) {
  if (from != kUnset) to = from;
}

struct Worker {
  Worker(FilterHost& driver, std::mutex& lock) : host(driver, lock), filters(host, FilterLibs{}) {}
  KeptLogHost host;
  CImageFilters filters;
};

}  // namespace

struct DuplexSideFilters::Threads {
  Threads(int threads, FilterHost& d) : driver(d), workers(threads) {
    for (int i = 0; i < workers.Workers(); ++i) each.push_back(std::make_unique<Worker>(driver, driverLock));
  }
  ~Threads() { workers.Stop(); }
  FilterHost& driver;
  std::mutex driverLock;
  std::vector<std::unique_ptr<Worker>> each;
  OrderedWorkers<DuplexFilteredSide> workers;  // last: its threads end before the rest goes
};

DuplexSideFilters::DuplexSideFilters() = default;
DuplexSideFilters::~DuplexSideFilters() = default;

namespace {
// Sheets differ by a few lines: a side buffer is made with room to spare.
size_t SideCapacity(uint64_t sideBytes) { return size_t(sideBytes + sideBytes / 16); }
}  // namespace

void DuplexSideFilters::MakeThreads(int threads, FilterHost& driver) {
  if (!m_threads || m_threads->workers.Workers() != threads || &m_threads->driver != &driver) {
    m_prefilling = 0;
    m_threads = std::make_unique<Threads>(threads, driver);
  }
}

void DuplexSideFilters::Prefill(int threads, FilterHost& driver, uint64_t sideBytes) {
  if (threads <= 0 || sideBytes == 0 || m_prefilling != 0 || m_lastTicket != 0 || !m_pool.Empty() ||
      m_served.data.capacity() != 0)
    return;
  MakeThreads(threads, driver);
  for (int side = 0; side < 2; ++side) {
    m_threads->workers.Submit([capacity = SideCapacity(sideBytes)](int) {
      DuplexFilteredSide buffer;
      buffer.data.reserve(capacity);
      BringInPages(buffer.data.data(), buffer.data.capacity());
      return buffer;
    });
    ++m_prefilling;
  }
}

void DuplexSideFilters::TakePrefilled() {
  for (; m_prefilling > 0 && m_threads; --m_prefilling) {
    try {
      if (std::optional<DuplexFilteredSide> made = m_threads->workers.Take()) m_pool.Keep(std::move(made->data));
    } catch (const std::bad_alloc&) {
      // That side gets its memory when it is filtered, as without Prefill.
    }
  }
  m_prefilling = 0;
}

uint64_t DuplexSideFilters::HandOver(int threads, FilterHost& driver, const DuplexSideCall& call,
                                     const FilterLibs& libs, const FrozenFilterHost::Frozen& frozen,
                                     const BinariseState& binarise, uint64_t sideBytes,
                                     const std::function<void(bool, uint8_t*)>& split) {
  TakePrefilled();
  Cancel();
  // The filters read exactly the side's lines: a call that reads more than
  // the split wrote stays with the scan thread.
  const int32_t inputLine =
      CImageFilters::InputLineBytes(call.mask, call.width, call.samplesPerPixel, int32_t(call.bytesPerLine));
  if (threads <= 0 || sideBytes == 0 || inputLine <= 0 || sideBytes != uint64_t(call.lines) * uint64_t(inputLine))
    return 0;
  m_pool.Keep(std::move(m_served.data));
  m_served = {};
  // Each side in a buffer of its own, split out of the sheet on the side's
  // thread, so that the scan thread goes on to the next sheet at once; the
  // sheet's area is not read into again before its sides are taken or
  // dropped (Cancel waits for the threads).
  std::vector<uint8_t> sides[2];
  try {
    for (std::vector<uint8_t>& side : sides) side = m_pool.Take();
    MakeThreads(threads, driver);
  } catch (const std::bad_alloc&) {
    for (std::vector<uint8_t>& side : sides) m_pool.Keep(std::move(side));
    return 0;
  }
  m_call = call;
  m_lastTicket = ++m_ticket;
  for (const bool front : {true, false}) {
    auto held = std::make_shared<std::vector<uint8_t>>(std::move(sides[front ? 0 : 1]));
    Threads* t = m_threads.get();
    t->workers.Submit([t, front, held, call, libs, frozen, binarise, split, sideBytes](int worker) {
      Worker& w = *t->each[size_t(worker)];
      DuplexFilteredSide side;
      side.front = front;
      side.data = std::move(*held);
      // Grown only: memory once had is reused from sheet to sheet. A buffer
      // grows with room to spare, and never by copying the last sheet's
      // side it still holds.
      if (side.data.capacity() < sideBytes) {
        std::vector<uint8_t>().swap(side.data);
        side.data.reserve(SideCapacity(sideBytes));
        BringInPages(side.data.data(), side.data.capacity());
      }
      if (side.data.size() < sideBytes) side.data.resize(size_t(sideBytes));
      split(front, side.data.data());
      w.host.Freeze(frozen);
      w.host.KeepIn(&side);
      struct Unkeep {
        KeptLogHost& host;
        ~Unkeep() { host.KeepIn(nullptr); }
      } unkeep{w.host};
      w.filters.SetLibs(libs);
      MarkDeskewUnset(w.filters, front);
      // The side's binarisation goes on from the side's last page.
      w.filters.SetBinariseState(binarise);
      readprofile::Timer timer(&readprofile::Counters::filterNs);
      side.result = w.filters.FilterProc(call.mask, front, side.data.data(), call.width, int32_t(call.lines),
                                         call.samplesPerPixel, call.bitsPerSample, int32_t(call.bytesPerLine),
                                         call.brightness, call.contrast, call.extra, &side.out);
      if (side.out.length > 0 && side.out.bytesPerWidth > 0)
        side.bytes = uint64_t(side.out.length) * uint64_t(side.out.bytesPerWidth);
      const int s = front ? 0 : 1;
      side.deskewedWidth = w.filters.m_nDeskewedWidth;
      side.deskewedLength = w.filters.m_nDeskewedLength;
      side.deskewedWidthSide = w.filters.m_nDeskewedWidthSide[s];
      side.deskewedLengthSide = w.filters.m_nDeskewedLengthSide[s];
      side.skewAngle = w.filters.m_dSkewAngle;
      side.lastDeskewResult = w.filters.m_nLastDeskewResult;
      side.binarise = w.filters.BinariseStateNow();
      return side;
    });
  }
  return m_lastTicket;
}

const DuplexFilteredSide* DuplexSideFilters::Take(uint64_t ticket, bool front, const DuplexSideCall& now,
                                                  CImageFilters& scanFilters) {
  if (ticket == 0 || ticket != m_lastTicket || !m_threads || !(now == m_call)) return nullptr;
  std::optional<DuplexFilteredSide> side;
  try {
    readprofile::Timer wait(&readprofile::Counters::filterWaitNs);
    side = m_threads->workers.Take();
    // The back asked for while the front was never served: the front goes.
    if (side && side->front && !front) {
      m_pool.Keep(std::move(side->data));
      side = m_threads->workers.Take();
    }
  } catch (const SDKErrorC&) {
    side.reset();
  } catch (const std::bad_alloc&) {
    side.reset();
  }
  if (!side || side->front != front || side->bytes > side->data.size()) {
    Cancel();
    return nullptr;
  }
  m_pool.Keep(std::move(m_served.data));
  m_served = std::move(*side);
  {
    std::lock_guard lock(m_threads->driverLock);
    for (const DuplexFilteredSide::Line& line : m_served.log)
      line.skew ? m_threads->driver.AppendSkewLog(line.text) : m_threads->driver.FilterLogLine(line.text);
    if (m_served.textInputKept) m_threads->driver.DumpTextInput(m_served.textInput.data(), m_served.textInput.size());
  }
  m_served.log.clear();
  std::vector<uint8_t>().swap(m_served.textInput);
  m_served.textInputKept = false;
  if (m_call.mask & filter::kCarriedState) {
    // Only this side's state: the other side's is the scan thread's own.
    const int s = front ? 1 : 0;
    BinariseState state = scanFilters.BinariseStateNow();
    state.linePosition[s] = m_served.binarise.linePosition[s];
    state.carriedThreshold[s] = m_served.binarise.carriedThreshold[s];
    scanFilters.SetBinariseState(state);
  }
  if (m_call.mask & filter::kDeskew) {
    const int s = front ? 0 : 1;
    KeepDeskew(scanFilters.m_nDeskewedWidth, m_served.deskewedWidth);
    KeepDeskew(scanFilters.m_nDeskewedLength, m_served.deskewedLength);
    KeepDeskew(scanFilters.m_nDeskewedWidthSide[s], m_served.deskewedWidthSide);
    KeepDeskew(scanFilters.m_nDeskewedLengthSide[s], m_served.deskewedLengthSide);
    if (!std::isnan(m_served.skewAngle)) scanFilters.m_dSkewAngle = m_served.skewAngle;
    KeepDeskew(scanFilters.m_nLastDeskewResult, m_served.lastDeskewResult);
  }
  return &m_served;
}

std::shared_ptr<const std::vector<uint8_t>> DuplexSideFilters::LendServed() {
  if (m_served.data.empty()) return nullptr;
  return m_pool.Lend(std::move(m_served.data));
}

void DuplexSideFilters::Cancel() {
  if (m_threads) m_threads->workers.Cancel();
  m_lastTicket = 0;
  m_prefilling = 0;
}

void DuplexSideFilters::Stop() {
  m_threads.reset();
  m_lastTicket = 0;
  m_prefilling = 0;
  m_served = {};
  m_pool.Clear();
}

}  // namespace vzdev
