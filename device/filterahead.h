// The sides of a held sheet filtered on the filter threads while the scan
// thread serves them one by one: each thread has its own filters, given the
// driver's settings as the scan thread read them when the side was handed
// over, so that a side comes out byte for byte as the scan thread would
// have filtered it. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/filterproc.h"
#include "device/orderedworkers.h"
#include "device/wholesheet.h"

namespace vzdev {

// The driver's filter host as one filter thread sees it: the tag values and
// the scan geometry frozen when the side was handed over, everything else
// (log, settings keys, tables, registry) asked of the driver one thread at
// a time.
class FrozenFilterHost : public FilterHost {
 public:
  struct Frozen {
    FilterSettings settings;
    std::function<int32_t(int32_t)> limitImageWidth;
    std::function<int32_t(int32_t)> xPositionWithMargin;
  };
  FrozenFilterHost(FilterHost& driver, std::mutex& driverLock) : m_driver(driver), m_lock(driverLock) {}
  void Freeze(Frozen frozen) { m_frozen = std::move(frozen); }

  bool FilterLogOn() override;
  void FilterLogLine(const std::string& line) override;
  int32_t FilterIniInt(const char* section, const char* key, int32_t fallback) override;
  bool CalibrationLoaded() override;
  const uint8_t* ContrastTable(int level, int slot) override;
  const uint8_t* BrightnessTable(int code) override;
  const uint8_t* ThresholdTable(int side) override;
  FilterSettings FilterSettingsNow() override { return m_frozen.settings; }
  int32_t LimitImageWidth(int32_t width) override;
  int32_t GetXPositionWithMargin(int32_t marginMm) override;
  bool ReadRegistryText(const std::string& key, const char* name, std::string& text) override;
  void AppendSkewLog(const std::string& line) override;
  void DumpTextInput(const uint8_t* data, size_t size) override;

 private:
  FilterHost& m_driver;
  std::mutex& m_lock;
  Frozen m_frozen;
};

// Side buffers kept from sheet to sheet: spare ones, and those lent to the
// pieces that take a served side out, which come back once no piece refers
// to them. Used on one thread.
class SideBufferPool {
 public:
  // A spare buffer (its memory reused), or an empty one.
  std::vector<uint8_t> Take();
  // A buffer back for a later side.
  void Keep(std::vector<uint8_t>&& buffer);
  // The buffer lent to pieces that read it on other threads.
  std::shared_ptr<const std::vector<uint8_t>> Lend(std::vector<uint8_t>&& buffer);
  void Clear();
  // Whether the pool holds no buffer, spare or lent.
  bool Empty() const { return m_spare.empty() && m_lent.empty(); }

 private:
  std::vector<std::vector<uint8_t>> m_spare;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> m_lent;
  // Lent buffers no piece refers to any more become spare ones.
  void Reclaim();
};

// One side of a held sheet and the filter call the scan thread would make
// on it.
struct HeldSideJob {
  vz::HeldSheet sheet;
  bool front = true;
  FilterLibs libs;
  FrozenFilterHost::Frozen frozen;
  uint32_t mask = 0;
  int32_t width = 0, samplesPerPixel = 1, bitsPerSample = 8, bytesPerWidth = 0;
  int32_t brightness = 128, contrast = 4, extra = 0;
};

// The side as the filters left it, with what the deskew measured.
struct FilteredSide {
  bool front = true;
  std::vector<uint8_t> data;  // the side's buffer, reused from side to side
  uint64_t bytes = 0;         // length x bytes per line after the filters; 0: none
  FilterOutput out;
  int32_t result = 0;
  int32_t deskewedWidth = 0, deskewedLength = 0, deskewedWidthSide = 0, deskewedLengthSide = 0;
  double skewAngle = 0;
  int32_t lastDeskewResult = 0;
};

// The filter threads of one driver: their own filters each, the sides in
// the order they were handed over.
class SideFilterThreads {
 public:
  SideFilterThreads(int threads, FilterHost& driver);
  ~SideFilterThreads();

  int Workers() const { return m_workers.Workers(); }
  // Hands a side over; `buffer` becomes the side's (its memory reused).
  void Submit(HeldSideJob job, std::vector<uint8_t> buffer);
  // The oldest side handed over, once filtered; nothing when none is
  // pending. A side the filters refused throws its code here.
  std::optional<FilteredSide> Take() { return m_workers.Take(); }
  bool Pending() const { return m_workers.Pending(); }
  // Drops every side not taken; returns once no thread reads a held sheet.
  void Cancel() { m_workers.Cancel(); }
  // Cancel, and the threads end.
  void Stop() { m_workers.Stop(); }

 private:
  struct Worker;
  FilterHost& m_driver;
  std::mutex m_driverLock;
  std::vector<std::unique_ptr<Worker>> m_each;
  OrderedWorkers<FilteredSide> m_workers;  // last: its threads end before the rest goes
};

// The held sheet's sides on the filter threads and the side being served
// from them: sides are taken in the order they were handed over, a front
// handed over before the tests found it blank is passed over, and a side's
// memory stays until the next side is taken.
class HeldSideFilters {
 public:
  // Hands the sides over (the front first when both go), on `threads`
  // threads made for the driver's filter host; the job's `front` is set for
  // each side.
  void HandOver(int threads, FilterHost& driver, HeldSideJob job, bool front, bool withBack);
  bool HandedOver() const { return m_handedOver; }
  void MarkHandedOver() { m_handedOver = true; }
  bool Pending() const { return m_threads && m_threads->Pending(); }
  // The filtered side to serve as the held side `front`: null when none is
  // pending or the oldest is another side (the scan thread then filters the
  // side itself). A code the filters threw is thrown here.
  const FilteredSide* Next(bool front);
  // The bytes of the side Next gave, lent to the pieces that take it out:
  // its buffer comes back for a later side once no piece refers to it.
  std::shared_ptr<const std::vector<uint8_t>> LendServed();
  // Drops the sides not served, once no thread reads the held sheet; the
  // next sheet is handed over afresh.
  void Cancel();
  // And the threads end (with the driver).
  void Stop();

 private:
  std::unique_ptr<SideFilterThreads> m_threads;
  bool m_handedOver = false;
  FilteredSide m_served;  // the side being served
  SideBufferPool m_pool;  // side buffers for the next sides
};

// The filtering itself, on the calling thread: the side split out of the
// sheet into `buffer` and filtered there by `filters`.
FilteredSide FilterHeldSide(const HeldSideJob& job, CImageFilters& filters, std::vector<uint8_t> buffer);

}  // namespace vzdev
