// The device interface: the transport through which the framework and the
// device driver reach the scanner. SDKDevC itself is the null device: every
// operation has a harmless default, so a driver without a scanner still runs.
// It is a virtual base of the driver object, which is therefore its device.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdklib/sdktype.h"

class SDKDriverBaseC;

class SDKDevC {
 public:
  SDKDevC() = default;
  virtual ~SDKDevC() = default;
  SDKDevC(const SDKDevC&) = delete;
  SDKDevC& operator=(const SDKDevC&) = delete;

  // The operations in interface order.
  virtual void Initialize(uint32_t flags) {}
  virtual void Uninitialize() {}
  virtual void Rescan() {}
  virtual void Open(const char* connection) {}
  virtual void Close() {}
  virtual void SetTimeout(uint32_t milliseconds) {}
  virtual void IterateBegin() { m_bIterationDone = false; }
  virtual bool IterateNext(const char** connection, const char** description) {
    if (m_bIterationDone) return false;
    m_bIterationDone = true;
    if (connection) *connection = "None";
    if (description) *description = "n/a";
    return true;
  }
  virtual bool Match(const char* expected, const char* mask, int32_t length) { return true; }
  // entry: one Still Image device entry of the device list.
  virtual bool MatchSTI(const void* entry) { return false; }
  virtual uint32_t Read(void* buffer, uint32_t length) {
    if (buffer && length) std::memset(buffer, 0, length);
    return 0;
  }
  virtual void Write(const void* buffer, uint32_t length) {}
  virtual void CheckStatus(int32_t error, const void* status) {
    if (error < 0) SDKThrow(error);
  }
  virtual void SetDriver(SDKDriverBaseC* driver) { m_pOwnerDriver = driver; }
  virtual uint32_t GetAspiVersion() { return 0; }

  bool IsSimulated() const { return m_bSimulated; }

 protected:
  SDKDriverBaseC* m_pOwnerDriver = nullptr;  // set by SetDriver, not by the constructor
  bool m_bSimulated = false;                 // opened as "None"
  bool m_bIterationDone = false;             // the null device's own iteration
};
