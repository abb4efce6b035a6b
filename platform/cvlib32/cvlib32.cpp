#include "platform/cvlib32/cvlib32.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

struct Job {
  docimage::EngineParameters parameters = docimage::DefaultEngineParameters();
};

// Handles are numbers that are never given out twice, checked against the
// live jobs before use: a stale or made-up handle is refused instead of
// followed.
class Jobs {
 public:
  void* Start() {
    std::lock_guard lock(mutex_);
    const std::uintptr_t id = ++last_;
    jobs_.emplace(id, Job{});
    return reinterpret_cast<void*>(id);
  }
  bool End(void* handle) {
    std::lock_guard lock(mutex_);
    return jobs_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
  }
  // A copy of the job's parameters, so that the page is binarised without
  // holding the lock.
  bool Parameters(void* handle, docimage::EngineParameters& out) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == jobs_.end()) return false;
    out = it->second.parameters;
    return true;
  }
  bool SetParameters(void* handle, const docimage::EngineParameters& p) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == jobs_.end()) return false;
    it->second.parameters = p;
    return true;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t last_ = 0;
  std::map<std::uintptr_t, Job> jobs_;
};

Jobs& AllJobs() {
  static Jobs jobs;
  return jobs;
}

}  // namespace

extern "C" {

void* WINAPI StartCLVOJOB32() {
  try {
    return AllJobs().Start();
  } catch (...) {
    return nullptr;
  }
}

int WINAPI SetCLVOParameter32(void* job, const ClvoParameters* parameters) {
  try {
    if (!parameters || !docimage::EngineParametersValid(*parameters)) return docimage::kTextBadArguments;
    return AllJobs().SetParameters(job, *parameters) ? docimage::kTextOk : docimage::kTextBadJob;
  } catch (...) {
    return docimage::kTextBadArguments;
  }
}

int WINAPI CLVOBinarize32(void* job, const ClvoImage* image) {
  try {
    docimage::EngineParameters p;
    if (!AllJobs().Parameters(job, p)) return docimage::kTextBadJob;
    if (!image) return docimage::kTextBadArguments;
    return docimage::EngineBinarize(*image, p);
  } catch (...) {
    return docimage::kTextNoMemory;
  }
}

int WINAPI EndCLVOJOB32(void* job) {
  try {
    return AllJobs().End(job) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int WINAPI CLVOVersion32() { return kClvoVersion; }

}  // extern "C"
