// The driver handles of one process: up to 100 in registration order. A
// handle is 0x10000000 + n with n counting this process's registrations, so
// a handle is never given out twice in a process. Portable; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

class DriverHandleTable {
 public:
  static constexpr size_t kMaxDrivers = 100;
  static constexpr uint32_t kHandleBase = 0x10000000;

  // The new handle, or 0 when the table is full (nothing changes then).
  uint32_t Add();
  // The handle's position, or -1 when it is not in the table.
  int Find(uint32_t handle) const;
  bool Contains(uint32_t handle) const { return Find(handle) >= 0; }
  // Removes the handle (later entries move up); false when it is absent.
  bool Remove(uint32_t handle);
  size_t Count() const;
  bool Full() const { return Count() >= kMaxDrivers; }

 private:
  mutable std::mutex lock_;
  std::array<uint32_t, kMaxDrivers> handles_{};
  size_t count_ = 0;
  uint32_t next_ = 0;
};
