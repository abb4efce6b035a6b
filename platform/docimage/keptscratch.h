// Scratch buffers that a free function keeps from one call to the next,
// owned by the library rather than by each thread.
//
// This code runs inside DLLs. A thread-local object with a destructor there
// registers that destructor for the calling thread's exit: the runtime then
// pins the DLL in the process until the thread ends (a host that unloads
// and loads the driver again gets the old instance back) and runs the
// destructor under the loader lock. A static pool instead lives exactly as
// long as the module and is freed when it unloads.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace docimage {

template <class Buffer>
class KeptScratch {
 public:
  // One buffer, the caller's alone until the lease ends; its contents are
  // whatever the last user left.
  class Lease {
   public:
    Lease(KeptScratch& owner, std::unique_ptr<Buffer> buffer) : owner_(owner), buffer_(std::move(buffer)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { owner_.GiveBack(std::move(buffer_)); }
    Buffer& operator*() const { return *buffer_; }
    Buffer* operator->() const { return buffer_.get(); }

   private:
    KeptScratch& owner_;
    std::unique_ptr<Buffer> buffer_;
  };

  KeptScratch() = default;
  KeptScratch(const KeptScratch&) = delete;
  KeptScratch& operator=(const KeptScratch&) = delete;

  // A kept buffer when one is free, else a fresh one. Throws std::bad_alloc
  // like any allocation.
  Lease Take() {
    std::unique_ptr<Buffer> buffer;
    {
      std::lock_guard guard(lock_);
      if (!free_.empty()) {
        buffer = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!buffer) buffer = std::make_unique<Buffer>();
    return Lease(*this, std::move(buffer));
  }

 private:
  void GiveBack(std::unique_ptr<Buffer> buffer) noexcept {
    std::lock_guard guard(lock_);
    try {
      free_.push_back(std::move(buffer));
    } catch (...) {
      // No room to keep it: it is freed here instead.
    }
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<Buffer>> free_;  // at most one per thread that ran at once
};

}  // namespace docimage
