#include "device/prefaultworkers.h"

#include <algorithm>
#include <exception>

void PrefaultWorkers::Batch::Wait() noexcept {
  std::unique_lock locked(m_lock);
  m_done.wait(locked, [this] { return m_left == 0; });
}

void PrefaultWorkers::Batch::Done() noexcept {
  std::lock_guard locked(m_lock);
  if (--m_left == 0) m_done.notify_all();
}

void PrefaultWorkers::Start(unsigned threads) {
  std::lock_guard locked(m_lock);
  m_stop = false;
  threads = std::min(threads, kMostThreads);
  while (m_threads.size() < threads) {
    try {
      m_threads.emplace_back(&PrefaultWorkers::Work, this);
    } catch (const std::exception&) {
      break;  // the pages are brought in by fewer threads, or by their READs
    }
  }
  m_running.store(unsigned(m_threads.size()), std::memory_order_relaxed);
}

void PrefaultWorkers::Stop() noexcept {
  std::vector<std::thread> ending;
  {
    std::lock_guard locked(m_lock);
    m_stop = true;
    m_running.store(0, std::memory_order_relaxed);
    ending.swap(m_threads);
  }
  m_queued.notify_all();
  for (std::thread& thread : ending) thread.join();
}

std::shared_ptr<PrefaultWorkers::Batch> PrefaultWorkers::Run(std::vector<std::function<void()>> jobs) {
  auto batch = std::make_shared<Batch>();
  {
    std::lock_guard locked(m_lock);
    if (m_stop || m_threads.empty()) return nullptr;
    // No worker takes a job before the lock is let go: the count is whole
    // by then. A job that cannot be queued is left out (its pages are
    // faulted in by their first write).
    try {
      for (auto& job : jobs) {
        m_queue.emplace_back(std::move(job), batch);
        ++batch->m_left;
      }
    } catch (const std::exception&) {
    }
  }
  m_queued.notify_all();
  return batch;
}

void PrefaultWorkers::Work() {
  for (;;) {
    std::pair<std::function<void()>, std::shared_ptr<Batch>> next;
    {
      std::unique_lock locked(m_lock);
      m_queued.wait(locked, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopped, with nothing left to run
      next = std::move(m_queue.front());
      m_queue.pop_front();
    }
    next.first();
    next.second->Done();
  }
}
