// Threads kept for bringing fresh page memory in while sheets are read. They
// are started with the driver, not with each fresh page area: a thread
// started in the middle of a sheet holds the scan thread up for a
// millisecond or more, several while other threads take page faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class PrefaultWorkers {
 public:
  // The jobs handed over in one call: done once every one of them has run.
  class Batch {
   public:
    void Wait() noexcept;

   private:
    friend class PrefaultWorkers;
    void Done() noexcept;
    std::mutex m_lock;
    std::condition_variable m_done;
    size_t m_left = 0;
  };

  PrefaultWorkers() = default;
  ~PrefaultWorkers() { Stop(); }
  PrefaultWorkers(const PrefaultWorkers&) = delete;
  PrefaultWorkers& operator=(const PrefaultWorkers&) = delete;

  // Beyond four threads the page faults gained no more on the machines measured.
  static constexpr unsigned kMostThreads = 4;

  // Starts workers until `threads` run, at most kMostThreads (fewer where the
  // system refuses one).
  void Start(unsigned threads);
  // The workers run what is still queued, then end.
  void Stop() noexcept;
  unsigned Threads() const noexcept { return m_running.load(std::memory_order_relaxed); }
  // Queues the jobs for the workers; null (nothing queued) when none runs.
  std::shared_ptr<Batch> Run(std::vector<std::function<void()>> jobs);

 private:
  void Work();

  std::mutex m_lock;
  std::condition_variable m_queued;
  std::deque<std::pair<std::function<void()>, std::shared_ptr<Batch>>> m_queue;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
  std::atomic<unsigned> m_running{0};
};
