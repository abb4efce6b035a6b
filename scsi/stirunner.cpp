#include "scsi/stirunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "isis/aspi.h"
#include "isis/slimsync.h"
#include "platform/processors.h"
#include "platform/readprofile.h"
#include "scsi/lookcredit.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long each side looks for the other before it sleeps: the caller for
// an answer the scanner gives at once (a command without data, a sense; a
// READ of a sheet's data takes about a millisecond of the scanner's work and
// is slept for: looking through it kept a processor busy that the scanner
// needs on a loaded machine), the thread for the next request.
constexpr auto kCallerLook = std::chrono::microseconds(50);
constexpr auto kThreadLook = std::chrono::microseconds(300);

// Looks at `ready` until it holds or `span` has passed.
template <class Ready>
bool LookUntil(Ready ready, Clock::duration span) {
  if (!SeveralProcessorsOfProcess()) return ready();
  const auto until = Clock::now() + span;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    YieldProcessor();
    if (i % 64 == 0 && Clock::now() >= until) return ready();
  }
}

// One side's looks, while its credit lasts (see LookCredit).
class Looker {
 public:
  explicit Looker(Clock::duration span) : m_span(span) {}
  template <class Ready>
  bool LookFor(Ready ready) {
    if (!m_credit.ShouldLook()) return ready();
    if (LookUntil(ready, m_span)) {
      m_credit.Found();
      return true;
    }
    m_credit.Missed();
    return false;
  }

 private:
  Clock::duration m_span;
  LookCredit m_credit;
};

}  // namespace

// One request on its way: the request as the device sees it (its status
// block is always the job's own; its data is the runner's block or the
// caller's area, which the job holds until the device gives it back). The
// state is read without the lock while a side looks.
struct StiEscapeRunner::Job {
  enum class State { Queued, Running, Done };
  StiScsiRequest request{};
  StiScsiStatus status{};
  std::shared_ptr<ReadArea> area;
  bool copied = false;    // the data travels through the runner's block
  bool followUp = false;  // queued behind the caller's last READ
  DWORD owner = 0;        // the thread that queued it
  bool claimed = false;   // a caller waits for it
  bool givenUp = false;   // its caller stopped waiting
  uint32_t senseLength = 0;
  bool senseTaken = false;
  const std::atomic<bool>* abandon = nullptr;
  HRESULT result = S_OK;
  std::atomic<State> state{State::Queued};

  bool Good() const { return SUCCEEDED(result) && status.dwStatus == SS_COMP; }
  bool Done() const { return state.load(std::memory_order_acquire) == State::Done; }
};

// The jobs live in order of hand-over until their caller takes them (a job
// given up on, until the device gives it back). Everything but the jobs'
// states and the count of queued jobs is read and written under the lock.
struct StiEscapeRunner::Shared {
  explicit Shared(IStiDevice* d) : device(d) {
    if (!device) return;
    device->AddRef();
    // The library that holds the device's code stays loaded while a
    // request may still be inside it: a request left to the thread can
    // come back after its owner has let the library go.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(*reinterpret_cast<void**>(device)), &deviceModule);
  }
  ~Shared() {
    if (device) device->Release();
    if (deviceModule) FreeLibrary(deviceModule);
  }
  IStiDevice* device;
  HMODULE deviceModule = nullptr;
  sdk::SlimMutex lock;
  sdk::SlimCondition changed;
  bool quit = false;
  std::deque<std::shared_ptr<Job>> jobs;
  std::atomic<uint32_t> queued{0};
  Looker callerLooks{kCallerLook};  // used by the caller of the moment (callers take turns)
  // The block copied requests travel in: only grows, and is not cleared
  // when it does: every request fills the part it uses first.
  std::unique_ptr<uint8_t[]> data;
  uint32_t capacity = 0;

  bool GivenUpOut() const {
    return std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->givenUp; });
  }
  bool CopiedOut() const {
    return std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->copied; });
  }
  // Drops the READs queued ahead of their caller's asking that `drop`
  // picks: they never reach the device. One its caller asked for since
  // stays: it is the caller's request now.
  template <class Drop>
  void DropQueued(Drop drop) {
    std::erase_if(jobs, [&](const std::shared_ptr<Job>& j) {
      if (!j->followUp || j->claimed || j->state.load() != Job::State::Queued || !drop(*j)) return false;
      queued.fetch_sub(1);
      return true;
    });
  }
  void Remove(const Job* job) {
    std::erase_if(jobs, [job](const std::shared_ptr<Job>& j) { return j.get() == job; });
  }
};

namespace {

using Job = StiEscapeRunner::Job;

HRESULT Send(IStiDevice* device, StiScsiRequest& request) {
  readprofile::Timer timer(&readprofile::Counters::escapeNs);
  DWORD actual = 0;
  return device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &request, 0, nullptr, 0, &actual);
}

// A queued READ that ended otherwise than good: its sense, asked for before
// anything else reaches the scanner. Taken only when the device answers it
// good; otherwise the caller asks again as for any request.
void TakeSense(IStiDevice* device, Job& job) {
  if (!SUCCEEDED(job.result) || job.status.dwStatus == SS_COMP || job.senseLength == 0) return;
  const uint32_t n = std::min<uint32_t>(job.senseLength, sizeof job.status.Sense);
  StiScsiStatus status{};
  StiScsiRequest sense{};
  sense.dwDirection = STI_DIR_IN;
  const uint8_t cdb[6] = {0x03, 0, 0, 0, uint8_t(n), 0};  // REQUEST SENSE
  std::memcpy(sense.Cdb, cdb, sizeof cdb);
  sense.wCdbLength = sizeof cdb;
  sense.dwDataLength = n;
  sense.pData = job.status.Sense;
  sense.pStatus = &status;
  status.dwStatus = SS_PENDING;
  job.senseTaken = SUCCEEDED(Send(device, sense)) && status.dwStatus == SS_COMP;
}

DWORD WINAPI RunnerThread(void* parameter) {
  // The thread keeps the module that holds this code loaded until it ends,
  // even when it outlives the object that started it.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunnerThread), &self);
  {
    std::unique_ptr<std::shared_ptr<StiEscapeRunner::Shared>> owned(
        static_cast<std::shared_ptr<StiEscapeRunner::Shared>*>(parameter));
    StiEscapeRunner::Shared& s = **owned;
    const auto pending = [&] { return s.queued.load(std::memory_order_acquire) != 0; };
    Looker looks(kThreadLook);
    // The device's pauses between requests, for the page path's profile.
    int64_t lastEnd = 0;
    std::unique_lock locked(s.lock);
    for (;;) {
      if (!s.quit && !pending()) {
        locked.unlock();
        looks.LookFor(pending);
        locked.lock();
      }
      s.changed.wait(locked, [&] { return s.quit || pending(); });
      if (s.quit) break;
      const auto at = std::find_if(s.jobs.begin(), s.jobs.end(),
                                   [](const auto& j) { return j->state.load() == Job::State::Queued; });
      if (at == s.jobs.end()) continue;  // cannot be: the count says one waits
      const std::shared_ptr<Job> job = *at;
      if (job->followUp && !job->claimed && job->abandon && job->abandon->load()) {
        // The driver is ending: nothing it queued goes out any more.
        s.DropQueued([](const Job&) { return true; });
        s.changed.notify_all();
        continue;
      }
      job->state.store(Job::State::Running);
      s.queued.fetch_sub(1);
      locked.unlock();
      if (readprofile::Get() && lastEnd != 0) {
        const int64_t idle = readprofile::Now() - lastEnd;
        readprofile::Count(&readprofile::Counters::idleNs, idle);
        if (idle > 1000000) {
          readprofile::Count(&readprofile::Counters::longIdleNs, idle);
          readprofile::Count(&readprofile::Counters::longIdles);
        }
      }
      job->result = Send(s.device, job->request);
      if (job->followUp) TakeSense(s.device, *job);
      if (readprofile::Get()) lastEnd = readprofile::Now();
      locked.lock();
      // A lost area is released here when its owner has let it go already.
      job->area.reset();
      job->state.store(Job::State::Done, std::memory_order_release);
      // What was queued behind a READ that did not end good is not sent:
      // the page ended there, or the scanner has something to say first.
      if (!job->Good()) s.DropQueued([](const Job&) { return true; });
      if (job->givenUp) s.Remove(job.get());
      s.changed.notify_all();
    }
    s.DropQueued([](const Job&) { return true; });
  }
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

bool SameRead(const StiScsiRequest& a, const StiScsiRequest& b) {
  return a.dwDirection == b.dwDirection && a.wCdbLength == b.wCdbLength &&
         std::memcmp(a.Cdb, b.Cdb, std::min<size_t>(a.wCdbLength, sizeof a.Cdb)) == 0 &&
         a.dwDataLength == b.dwDataLength && a.pData == b.pData;
}

// Waits for the job within waitMs (INFINITE: no bound) and, once `abandon`
// is set, graceMs more; a job not back by then is given up, its area lost.
StiEscapeRunner::Outcome WaitFor(StiEscapeRunner::Shared& s, Job& job, uint32_t waitMs,
                                 const std::atomic<bool>* abandon, uint32_t graceMs) {
  const auto done = [&] { return job.Done(); };
  if (s.callerLooks.LookFor(done)) return StiEscapeRunner::Outcome::Done;
  std::unique_lock locked(s.lock);
  // The giving up comes from another thread without a signal of its own:
  // the wait looks at it every slice.
  constexpr uint32_t kSliceMs = 50;
  const auto start = Clock::now();
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  const auto leave = [&](StiEscapeRunner::Outcome outcome) {
    if (job.state.load() == Job::State::Queued) {
      // Not sent yet (queued behind another thread's request): it never is.
      s.Remove(&job);
      s.queued.fetch_sub(1);
      return outcome;
    }
    // The request keeps its area; the area's owner must let it go. What
    // was queued behind it is not sent.
    job.givenUp = true;
    if (job.area) job.area->MarkLost();
    s.DropQueued([](const Job&) { return true; });
    return outcome;
  };
  while (!done()) {
    if (abandon && abandon->load()) {
      if (s.changed.wait_for(locked, std::chrono::milliseconds(graceMs), done)) break;
      return leave(StiEscapeRunner::Outcome::Abandoned);
    }
    if (waitMs != INFINITE && waited() >= waitMs) return leave(StiEscapeRunner::Outcome::TimedOut);
    uint32_t slice = abandon ? kSliceMs : waitMs;
    if (waitMs != INFINITE) slice = std::min<uint32_t>(slice, waitMs - uint32_t(waited()));
    if (slice == INFINITE)
      s.changed.wait(locked, done);
    else
      s.changed.wait_for(locked, std::chrono::milliseconds(slice), done);
  }
  return StiEscapeRunner::Outcome::Done;
}

}  // namespace

StiEscapeRunner::StiEscapeRunner(IStiDevice* device) : m_shared(std::make_shared<Shared>(device)) {
  if (!device) return;
  auto* start = new std::shared_ptr<Shared>(m_shared);
  m_hThread = CreateThread(nullptr, 0, &RunnerThread, start, 0, nullptr);
  if (!m_hThread) delete start;
}

StiEscapeRunner::~StiEscapeRunner() {
  if (!m_hThread) return;
  bool idle = true;
  {
    std::lock_guard locked(m_shared->lock);
    m_shared->DropQueued([](const Job&) { return true; });
    for (const auto& job : m_shared->jobs) {
      if (job->state.load() != Job::State::Running) continue;
      idle = false;
      // Nobody takes this one back any more: its area goes with it.
      if (job->area) job->area->MarkLost();
    }
    m_shared->quit = true;
    m_shared->changed.notify_all();
  }
  // An idle thread ends at once; one still inside a request is left to
  // end when the device gives the request back.
  if (idle) WaitForSingleObject(m_hThread, 5000);
  CloseHandle(m_hThread);
}

bool StiEscapeRunner::Busy() const {
  std::lock_guard locked(m_shared->lock);
  return std::any_of(m_shared->jobs.begin(), m_shared->jobs.end(),
                     [](const auto& j) { return j->givenUp || !j->Done(); });
}

bool StiEscapeRunner::Queued(const StiScsiRequest& request) const {
  std::lock_guard locked(m_shared->lock);
  const DWORD me = GetCurrentThreadId();
  return std::any_of(m_shared->jobs.begin(), m_shared->jobs.end(), [&](const auto& j) {
    return j->followUp && j->owner == me && !j->claimed && SameRead(j->request, request);
  });
}

void StiEscapeRunner::TakeBack(const ReadArea* area) {
  if (!area) return;
  std::lock_guard locked(m_shared->lock);
  m_shared->DropQueued([area](const Job& j) { return j.area.get() == area; });
  for (const auto& job : m_shared->jobs)
    if (job->area.get() == area && job->state.load() == Job::State::Running) job->area->MarkLost();
}

StiEscapeRunner::Outcome StiEscapeRunner::Run(StiScsiRequest& request, uint32_t waitMs, Answer& answer,
                                              const std::atomic<bool>* abandon, uint32_t graceMs,
                                              std::shared_ptr<ReadArea> area, const FollowingRead* next) {
  Shared& s = *m_shared;
  answer = {};
  if (!m_hThread) {
    // No thread could be made: the request goes straight to the device.
    DWORD actual = 0;
    answer.result = s.device ? s.device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &request, 0,
                                                nullptr, 0, &actual)
                             : E_HANDLE;
    return Outcome::Done;
  }
  const DWORD me = GetCurrentThreadId();
  std::shared_ptr<Job> job;
  {
    std::unique_lock locked(s.lock);
    if (s.GivenUpOut()) return Outcome::Busy;
    const auto mine = [&](const std::shared_ptr<Job>& j) { return j->followUp && j->owner == me && !j->claimed; };
    const auto at = std::find_if(s.jobs.begin(), s.jobs.end(), mine);
    if (at != s.jobs.end() && SameRead((*at)->request, request)) {
      job = *at;  // asked for before: done or under way
    } else if (at != s.jobs.end()) {
      // The caller went another way: what it queued and was not sent is
      // dropped; one under way is waited for and its answer thrown away.
      s.DropQueued([&](const Job& j) { return j.owner == me; });
      const auto out = std::find_if(s.jobs.begin(), s.jobs.end(), mine);
      if (out != s.jobs.end()) {
        const std::shared_ptr<Job> stale = *out;
        stale->claimed = true;
        locked.unlock();
        const Outcome waited = WaitFor(s, *stale, waitMs, abandon, graceMs);
        locked.lock();
        if (waited != Outcome::Done) return waited;
      }
      std::erase_if(s.jobs, [&](const std::shared_ptr<Job>& j) { return j->owner == me && j->followUp && j->Done(); });
    }
    if (!job) {
      const bool hasData = request.pData && request.dwDataLength;
      const bool inPlace =
          hasData && area && request.dwDirection == STI_DIR_IN && area->Holds(request.pData, request.dwDataLength);
      job = std::make_shared<Job>();
      job->copied = hasData && !inPlace;
      // The runner's block carries one request at a time.
      if (job->copied && s.CopiedOut()) return Outcome::Busy;
      if (job->copied && s.capacity < request.dwDataLength) {
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[request.dwDataLength]);
        if (!bigger) {
          answer.result = E_OUTOFMEMORY;
          return Outcome::Done;
        }
        s.data = std::move(bigger);
        s.capacity = request.dwDataLength;
      }
      job->request = request;
      job->status = request.pStatus ? *request.pStatus : StiScsiStatus{};
      job->area = inPlace ? std::move(area) : nullptr;
      job->owner = me;
      if (job->copied) {
        if (request.dwDirection == STI_DIR_OUT || request.dwDirection == STI_DIR_IN) {
          readprofile::Timer copy(&readprofile::Counters::copyNs);
          readprofile::Count(&readprofile::Counters::copiedBytes, request.dwDataLength);
          std::memcpy(s.data.get(), request.pData, request.dwDataLength);  // keeps what a short read leaves
        }
        job->request.pData = s.data.get();
      } else if (!hasData) {
        job->request.pData = nullptr;
      }
      job->request.pStatus = &job->status;
      s.jobs.push_back(job);
      s.queued.fetch_add(1, std::memory_order_release);
    }
    job->claimed = true;
    job->abandon = abandon;
    readprofile::Count(&readprofile::Counters::requests);
    if (!job->copied && job->request.pData) readprofile::Count(&readprofile::Counters::inPlace);
    // The READ after it goes right behind, unless this one is known to have
    // ended otherwise than good already.
    s.DropQueued([&](const Job& j) { return j.owner == me; });
    if (next && next->area && next->request.dwDirection == STI_DIR_IN &&
        next->area->Holds(next->request.pData, next->request.dwDataLength) && !(job->Done() && !job->Good())) {
      auto follow = std::make_shared<Job>();
      follow->request = next->request;
      follow->request.pStatus = &follow->status;
      follow->status.dwStatus = SS_PENDING;
      follow->area = next->area;
      follow->followUp = true;
      follow->owner = me;
      follow->senseLength = next->senseLength;
      follow->abandon = abandon;
      s.jobs.push_back(std::move(follow));
      s.queued.fetch_add(1, std::memory_order_release);
    }
    s.changed.notify_all();
  }
  readprofile::Timer whole(&readprofile::Counters::requestNs);
  const Outcome outcome = WaitFor(s, *job, waitMs, abandon, graceMs);
  if (outcome != Outcome::Done) return outcome;
  std::lock_guard locked(s.lock);
  // Back from the device: the job's blocks are the caller's again. The
  // status block first, the data after it: the data of a REQUEST SENSE is
  // the sense part of the caller's status block, and the status copied after
  // it would put back the sense bytes it had before.
  if (request.pStatus) *request.pStatus = job->status;
  if (job->copied && request.dwDirection == STI_DIR_IN) {
    readprofile::Timer copy(&readprofile::Counters::copyNs);
    readprofile::Count(&readprofile::Counters::copiedBytes, request.dwDataLength);
    std::memcpy(request.pData, s.data.get(), request.dwDataLength);
  }
  answer.result = job->result;
  answer.senseTaken = job->senseTaken;
  s.Remove(job.get());
  return Outcome::Done;
}
