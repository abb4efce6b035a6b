// Jobs run on a few worker threads and handed back in the order they were
// given, whatever order they finish in: the driver's filter threads, which
// filter the sides of a sheet at once while the sides still go out one by
// one, front before back.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vzdev {

template <class Result>
class OrderedWorkers {
 public:
  // A job runs on one worker; `worker` (0 to workers - 1) names it, so that a
  // job can use that worker's own tools.
  using Job = std::function<Result(int worker)>;

  explicit OrderedWorkers(int workers) : m_workers(workers < 1 ? 1 : workers) {}
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;
  ~OrderedWorkers() { Stop(); }

  int Workers() const { return m_workers; }

  // Queues a job. The threads start with the first job and stay until Stop.
  void Submit(Job job) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    std::lock_guard lock(m_lock);
    if (m_threads.empty()) Start();
    m_order.push_back(slot);
    m_waiting.push_back(std::move(slot));
    m_workReady.notify_one();
  }

  // The result of the oldest job given and not yet taken, once it is done;
  // nothing when no job is pending. A job that threw throws here.
  std::optional<Result> Take() {
    std::unique_lock lock(m_lock);
    if (m_order.empty()) return std::nullopt;
    std::shared_ptr<Slot> slot = m_order.front();
    m_done.wait(lock, [&] { return slot->done; });
    m_order.pop_front();
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(slot->result);
  }

  // Jobs given and not yet taken.
  bool Pending() const {
    std::lock_guard lock(m_lock);
    return !m_order.empty();
  }

  // Forgets every pending job: those not started never run, and this returns
  // only once the running ones have ended, so that what they read may be
  // overwritten or freed. Their results are dropped.
  void Cancel() {
    std::unique_lock lock(m_lock);
    m_waiting.clear();
    m_order.clear();
    m_done.wait(lock, [&] { return m_running == 0; });
  }

  // Cancel, then the threads end.
  void Stop() {
    {
      std::unique_lock lock(m_lock);
      m_waiting.clear();
      m_order.clear();
      m_stopping = true;
      m_workReady.notify_all();
    }
    for (std::thread& t : m_threads) t.join();
    std::lock_guard lock(m_lock);
    m_threads.clear();
    m_stopping = false;
  }

 private:
  struct Slot {
    Job job;
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };

  void Start() {
    for (int i = 0; i < m_workers; ++i) m_threads.emplace_back([this, i] { Run(i); });
  }

  void Run(int worker) {
    std::unique_lock lock(m_lock);
    for (;;) {
      m_workReady.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
      if (m_stopping) return;
      std::shared_ptr<Slot> slot = std::move(m_waiting.front());
      m_waiting.pop_front();
      ++m_running;
      lock.unlock();
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(slot->job(worker));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      slot->result = std::move(result);
      slot->error = error;
      slot->done = true;
      slot->job = nullptr;
      --m_running;
      m_done.notify_all();
    }
  }

  const int m_workers;
  mutable std::mutex m_lock;
  std::condition_variable m_workReady, m_done;
  std::deque<std::shared_ptr<Slot>> m_order;    // given and not taken, oldest first
  std::deque<std::shared_ptr<Slot>> m_waiting;  // not started yet
  int m_running = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace vzdev
