/*
 * Keeps the handles packed at the front of a fixed array, with every method here holding the lock
 * for its whole run.
 */
#include "panellink/handletable.h"

#include <algorithm>

uint32_t DriverHandleTable::Add() {
  std::lock_guard g(lock_);
  // Handles run out only after 0xEFFFFFFF registrations; refuse rather than wrap.
  if (count_ >= kMaxDrivers || next_ >= UINT32_MAX - kHandleBase) return 0;
  // next_ is not lowered by Remove: after 0x10000000 is removed, the next handle is still
  // 0x10000001.
  const uint32_t handle = kHandleBase + next_++;
  handles_[count_++] = handle;
  return handle;
}

int DriverHandleTable::Find(uint32_t handle) const {
  std::lock_guard g(lock_);
  for (size_t i = 0; i < count_; ++i) {
    if (handles_[i] == handle) return int(i);
  }
  return -1;
}

bool DriverHandleTable::Remove(uint32_t handle) {
  std::lock_guard g(lock_);
  auto end = handles_.begin() + count_;
  auto it = std::find(handles_.begin(), end, handle);
  if (it == end) return false;
  // Entries past count_ keep old values, so searches must stop at count_.
  std::move(it + 1, end, it);
  --count_;
  return true;
}

size_t DriverHandleTable::Count() const {
  std::lock_guard g(lock_);
  return count_;
}
