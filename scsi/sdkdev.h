// The device interface: the transport through which the framework and the
// device driver reach the scanner. SDKDevC itself is the null device: every
// operation has a harmless default, so a driver without a scanner still runs.
//
// Class design. The driver object is one object and is itself its device:
//
//                        SDKDevC  (the null device)
//            virtual /      | virtual         \ virtual
//     SDKDriverBaseC    SDKScsiC (ASPI)         |
//            |              | virtual           |
//     SDKBaseClassC     SDKStiOrScsiC ("None", Still Image or ASPI, by name)
//            |              |
//            |     SDKCommandLayerT<SDKStiOrScsiC>  (serialised, traced
//            |              |                        commands, sense codes)
//             \            /
//              CScannerDriver
//
// Every path reaches SDKDevC virtually, so the object holds exactly one
// SDKDevC part, built first by the most derived class, and each device
// operation called on the driver lands in its most derived override: the
// framework's calls on the driver object reach the combined device, whose
// ASPI operations reach SDKScsiC. Two operations have an override on both
// sides (MatchSTI: the driver base and the command layer; GetAspiVersion: the
// driver base and SDKScsiC); CScannerDriver overrides both and forwards them
// to the command layer side.
//
// The transports' command forms (ExecCommand, ExecRead, ExecWrite, GetSense)
// are not virtual: a transport's own probes and its automatic REQUEST SENSE
// use its own forms, and only the command layer adds locking and tracing.
// Commands end in the virtual CheckStatus, whose most derived override (the
// command layer's) turns CHECK CONDITION into the scanner's error codes.
#pragma once

#include <cstdint>
#include <cstring>

#include "isis/sdkprompt.h"
#include "isis/sdktype.h"

class SDKDriverBaseC;

// The texts of the question about a command that does not end (English; the
// driver shows them in its own language).
inline constexpr const char* kHungCommandText =
    "Retry means wait for command to abort, Cancel means exit loop.  Note that cancelling may cause unexpected "
    "results including crashing your computer";
inline constexpr const char* kHungCommandCaption = "SCSI Command Hung";
inline constexpr uint32_t kHungCommandStyle = SDK_PROMPT_RETRYCANCEL | SDK_PROMPT_ICONWARNING | SDK_PROMPT_DEFBUTTON2;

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
  // Asks the operator about a command that does not end and could not be
  // aborted: true to wait for it on, false to give it up. Through the one
  // prompt function (an unattended host gives it up); the driver asks in its
  // own language.
  virtual bool RetryHungCommand() {
    return SDKPrompt(nullptr, kHungCommandText, kHungCommandCaption, kHungCommandStyle) == SDK_ANSWER_RETRY;
  }

  bool IsSimulated() const { return m_bSimulated; }
  // While set, the iteration also names devices another program holds now
  // (a device list that only checks names wants them; a choice list does not).
  void SetListHeldDevices(bool on) { m_bListHeld = on; }
  bool ListsHeldDevices() const { return m_bListHeld; }

 protected:
  SDKDriverBaseC* m_pOwnerDriver = nullptr;  // set by SetDriver, not by the constructor
  bool m_bListHeld = false;
  bool m_bSimulated = false;      // opened as "None"
  bool m_bIterationDone = false;  // the null device's own iteration
};
