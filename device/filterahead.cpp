/*
 * Filters the sides of a held sheet on worker threads and gives them back in the order they were
 * queued. HandOver queues jobs, each with a buffer from the pool. A worker freezes the job's
 * settings into its own host, then splits the side into that buffer and filters it there. Next
 * takes the result, and LendServed passes its bytes on to readers, after which the buffer can
 * return to the pool. The workers' hosts reach the driver under one common mutex.
 */
#include "device/filterahead.h"

#include <algorithm>
#include <atomic>

#include "platform/readprofile.h"

namespace vzdev {

bool FrozenFilterHost::FilterLogOn() {
  std::lock_guard lock(m_lock);
  return m_driver.FilterLogOn();
}

void FrozenFilterHost::FilterLogLine(const std::string& line) {
  std::lock_guard lock(m_lock);
  m_driver.FilterLogLine(line);
}

int32_t FrozenFilterHost::FilterIniInt(const char* section, const char* key, int32_t fallback) {
  std::lock_guard lock(m_lock);
  return m_driver.FilterIniInt(section, key, fallback);
}

bool FrozenFilterHost::CalibrationLoaded() {
  std::lock_guard lock(m_lock);
  return m_driver.CalibrationLoaded();
}

// The lock covers the lookup only, so the table must stay in place while a filter reads it through
// the pointer.
const uint8_t* FrozenFilterHost::ContrastTable(int level, int slot) {
  std::lock_guard lock(m_lock);
  return m_driver.ContrastTable(level, slot);
}

const uint8_t* FrozenFilterHost::BrightnessTable(int code) {
  std::lock_guard lock(m_lock);
  return m_driver.BrightnessTable(code);
}

const uint8_t* FrozenFilterHost::ThresholdTable(int side) {
  std::lock_guard lock(m_lock);
  return m_driver.ThresholdTable(side);
}

int32_t FrozenFilterHost::LimitImageWidth(int32_t width) {
  // Answered from the job without the lock, so the function handed over must be fit to run on a
  // worker thread. Without one the width passes unchanged.
  return m_frozen.limitImageWidth ? m_frozen.limitImageWidth(width) : width;
}

int32_t FrozenFilterHost::GetXPositionWithMargin(int32_t marginMm) {
  return m_frozen.xPositionWithMargin ? m_frozen.xPositionWithMargin(marginMm) : 0;
}

bool FrozenFilterHost::ReadRegistryText(const std::string& key, const char* name, std::string& text) {
  std::lock_guard lock(m_lock);
  return m_driver.ReadRegistryText(key, name, text);
}

void FrozenFilterHost::AppendSkewLog(const std::string& line) {
  std::lock_guard lock(m_lock);
  m_driver.AppendSkewLog(line);
}

void FrozenFilterHost::DumpTextInput(const uint8_t* data, size_t size) {
  std::lock_guard lock(m_lock);
  m_driver.DumpTextInput(data, size);
}

FilteredSide FilterHeldSide(const HeldSideJob& job, CImageFilters& filters, std::vector<uint8_t> buffer) {
  FilteredSide side;
  side.front = job.front;
  const uint32_t lines = job.sheet.SideLines();
  const size_t bytes = size_t(job.sheet.sideLine) * lines;
  // Grown only: a buffer that held a side before is reused as it is.
  if (buffer.size() < bytes) buffer.resize(bytes);
  // A reused buffer can be longer than this side, so the filtered length is side.bytes and not the
  // size of data.
  side.data = std::move(buffer);
  vz::CopyHeldSide(job.sheet, job.front, 0, lines, side.data.data());
  side.result =
      filters.FilterProc(job.mask, job.front, side.data.data(), job.width, int32_t(lines), job.samplesPerPixel,
                         job.bitsPerSample, job.bytesPerWidth, job.brightness, job.contrast, job.extra, &side.out);
  if (side.out.length > 0 && side.out.bytesPerWidth > 0)
    side.bytes = uint64_t(side.out.length) * uint64_t(side.out.bytesPerWidth);
  const int s = job.front ? 0 : 1;
  // Copied out now, since the next side on this thread goes through the same filters object.
  side.deskewedWidth = filters.m_nDeskewedWidth;
  side.deskewedLength = filters.m_nDeskewedLength;
  side.deskewedWidthSide = filters.m_nDeskewedWidthSide[s];
  side.deskewedLengthSide = filters.m_nDeskewedLengthSide[s];
  side.skewAngle = filters.m_dSkewAngle;
  side.lastDeskewResult = filters.m_nLastDeskewResult;
  return side;
}

struct SideFilterThreads::Worker {
  Worker(FilterHost& driver, std::mutex& lock) : host(driver, lock), filters(host, FilterLibs{}) {}
  // Declared before filters, which is constructed from it.
  FrozenFilterHost host;
  CImageFilters filters;
};

SideFilterThreads::SideFilterThreads(int threads, FilterHost& driver) : m_driver(driver), m_workers(threads) {
  for (int i = 0; i < m_workers.Workers(); ++i) m_each.push_back(std::make_unique<Worker>(m_driver, m_driverLock));
}

SideFilterThreads::~SideFilterThreads() { m_workers.Stop(); }

void SideFilterThreads::Submit(HeldSideJob job, std::vector<uint8_t> buffer) {
  // std::function needs a copyable job: the buffer rides in a shared holder.
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(buffer));
  m_workers.Submit([this, job = std::move(job), held](int worker) {
    Worker& w = *m_each[size_t(worker)];
    w.host.Freeze(job.frozen);
    w.filters.SetLibs(job.libs);
    // Each side starts as the page's first would.
    w.filters.ResetBinalizeState();
    readprofile::Timer timer(&readprofile::Counters::filterNs);
    return FilterHeldSide(job, w.filters, std::move(*held));
  });
}

void SideBufferPool::Reclaim() {
  std::erase_if(m_lent, [this](std::shared_ptr<std::vector<uint8_t>>& lent) {
    // The pool's own reference counts as one, so anything above that means a piece still holds the
    // buffer.
    if (lent.use_count() > 1) return false;
    // The pieces' last reads of it happened before it is written again.
    std::atomic_thread_fence(std::memory_order_acquire);
    m_spare.push_back(std::move(*lent));
    return true;
  });
}

std::vector<uint8_t> SideBufferPool::Take() {
  Reclaim();
  std::vector<uint8_t> buffer;
  if (!m_spare.empty()) {
    buffer = std::move(m_spare.back());
    m_spare.pop_back();
  }
  return buffer;
}

void SideBufferPool::Keep(std::vector<uint8_t>&& buffer) {
  // A vector without memory, such as the one LendServed leaves behind, gets no place among the
  // spares.
  if (buffer.capacity() != 0) m_spare.push_back(std::move(buffer));
  buffer.clear();
}

std::shared_ptr<const std::vector<uint8_t>> SideBufferPool::Lend(std::vector<uint8_t>&& buffer) {
  auto lent = std::make_shared<std::vector<uint8_t>>(std::move(buffer));
  buffer.clear();
  m_lent.push_back(lent);
  return lent;
}

// Pieces that still hold a lent buffer keep it alive; it is then freed with the last of them
// instead of being reused.
void SideBufferPool::Clear() {
  m_spare.clear();
  m_lent.clear();
}

std::shared_ptr<const std::vector<uint8_t>> HeldSideFilters::LendServed() {
  return m_pool.Lend(std::move(m_served.data));
}

void HeldSideFilters::HandOver(int threads, FilterHost& driver, HeldSideJob job, bool front, bool withBack) {
  // Threads are kept from sheet to sheet, along with the driver they were made for, until a
  // different count is asked for.
  if (!m_threads || m_threads->Workers() != threads) m_threads = std::make_unique<SideFilterThreads>(threads, driver);
  m_handedOver = true;
  auto handOver = [&](bool side) {
    job.front = side;
    m_threads->Submit(job, m_pool.Take());
  };
  handOver(front);
  if (withBack) handOver(false);
}

const FilteredSide* HeldSideFilters::Next(bool front) {
  if (!Pending()) return nullptr;
  std::optional<FilteredSide> side = m_threads->Take();
  // When the back is wanted and a front is first in line, the front is dropped if another side
  // follows, and that one is taken. A side taken here has left the queue even if it turns out not
  // to match and null is returned.
  if (side && side->front && !front && m_threads->Pending()) {
    m_pool.Keep(std::move(side->data));
    side = m_threads->Take();
  }
  if (!side) return nullptr;
  // The pointer an earlier call returned refers to m_served too, so it must not be used for the
  // old side past this point.
  m_pool.Keep(std::move(m_served.data));
  m_served = std::move(*side);
  return m_served.front == front ? &m_served : nullptr;
}

void HeldSideFilters::Cancel() {
  if (m_threads) m_threads->Cancel();
  m_handedOver = false;
}

void HeldSideFilters::Stop() {
  // Destroying the object ends its threads, so no side is being filtered when the buffers are
  // dropped.
  m_threads.reset();
  m_handedOver = false;
  m_served = {};
  m_pool.Clear();
}

}  // namespace vzdev
