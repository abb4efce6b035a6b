// The device driver's command operations: every SCSI command of the driver
// runs here, one at a time under the process-wide command lock, traced when
// the driver log is on, and a CHECK CONDITION is turned into an error code
// through the scanner's sense data.
//
// SDKCommandLayerT<Device> sits directly on the device class (the combined
// Still Image / ASPI device in the driver, a fake device in tests) and is a
// base of the device driver class, which inherits the operations unchanged:
//
//   CScannerDriver : SDKBaseClassC, SDKCommandLayerT<SDKStiOrScsiC>
//
// The device's own command forms (ExecCommand, ExecRead, ExecWrite, GetSense)
// are non-virtual, so a device calls its own forms internally (its INQUIRY
// probes, its automatic REQUEST SENSE) without coming back through this
// layer. The layer's forms hide them and call them explicitly. The device
// reports every command's end through the virtual CheckStatus, whose most
// derived override is this layer's.
//
// What the layer needs of the device driver (its log, its tags, the panel)
// comes through the virtual hooks of SDKCommandLayerC, with harmless
// defaults.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <span>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "scsi/cdbinfo.h"
#include "scsi/sdkblocks.h"
#include "scsi/sdkcmd.h"

// One lock for all commands of all driver instances of the process:
// recursive, like the critical section it stands for, so that the sense
// handling inside a command may take it again.
extern std::recursive_mutex g_csCommand;

// The outside function that may suggest a READ transfer size for an adapter.
using GetScsiMaxTransferSizeFn = uint32_t (*)(int32_t adapter);

class SDKCommandLayerC {
 public:
  SDKCommandLayerC() = default;
  SDKCommandLayerC(const SDKCommandLayerC&) = delete;
  SDKCommandLayerC& operator=(const SDKCommandLayerC&) = delete;
  virtual ~SDKCommandLayerC() = default;

  // ---- Hooks into the device driver --------------------------------
  // The driver log switch (SETSCAN.INI WriteLog not 0) and its writer.
  virtual bool IsDriverLogOn() const { return false; }
  virtual void WriteLogFile(const char* text) {}
  // The debugger output.
  virtual void DebugOutput(const char* text) {}
  // An integer of the driver's SETSCAN.INI section.
  virtual int32_t ReadIniInt(const char* key, int32_t fallback) { return fallback; }
  // m_PrescanStatus == 1.
  virtual bool IsPrescanRunning() const { return false; }
  // The scanner reads both sides of each sheet while one is delivered
  // (m_bDuplex2 or blank-page skipping on a one-sided scan).
  virtual bool ScansBothSidesPerSheet() const { return false; }
  // Passes a count to the panel program.
  virtual void SendPanelCount(int32_t count) {}
  // Adds to the ScannedPageCount and FeedCount tags.
  virtual void AdvancePageCounters(int32_t scannedPages, int32_t feeds) {}

  // ---- State read by the device driver ------------------------------
  std::span<const uint8_t, SenseData::kSize> GetLastSense() const { return m_abLastSense; }
  uint32_t GetLastResidue() const { return m_dwLastResidue; }

  // The largest READ transfer for an ASPI adapter.
  uint32_t GetScsiTransferSize(int32_t adapter) const;
  void SetGetScsiMaxTransferSize(GetScsiMaxTransferSizeFn fn) { m_pfnGetScsiMaxTransferSize = fn; }

  // Trace length and name of a CDB (trace only).
  static uint32_t GetCdbLength(const uint8_t* cdb);
  static const char* GetCommandName(const uint8_t* cdb);

  // The ClearReadBuffer switch, read once per process.
  bool ClearReadBufferOn();
  // Forgets the process's ClearReadBuffer switch (tests).
  static void ResetClearReadBufferSwitch();

 protected:
  // One-line trace of a command with its data, to the debugger output and
  // the driver log.
  void WriteCdbTrace(const uint8_t* cdb, const uint8_t* data, uint32_t cdbLength, uint32_t dataLength,
                     const char* name);
  void TraceIfLogOn(const uint8_t* cdb, uint32_t cdbLength, const uint8_t* data, uint32_t dataLength, const char* name);

  // After the device's GetSense filled the block: keep it, trace it.
  void KeepSense(const SenseData& sense);

  // A CHECK CONDITION with its sense data read: set the residue, count a
  // finished page, and throw the code.
  [[noreturn]] void ThrowForSense(const SenseData& sense);

  // The command in flight, so that a short transfer can tell an image read
  // from the other reads.
  void SetCurrentCdb(const uint8_t* cdb, uint32_t length);

  uint8_t m_abLastSense[SenseData::kSize] = {};
  uint32_t m_dwLastResidue = 0;

 private:
  GetScsiMaxTransferSizeFn m_pfnGetScsiMaxTransferSize = nullptr;
  uint8_t m_abCurrentCdb[16] = {};
  uint32_t m_dwCurrentCdbLength = 0;
};

// A page-data buffer: what the page reader reads into.
template <class B>
concept SDKPageBuffer = requires(B& b) {
  { b.GetData() } -> std::convertible_to<uint8_t*>;
  { b.GetLength() } -> std::convertible_to<uint32_t>;
};

template <class Device>
class SDKCommandLayerT : public Device, public SDKCommandLayerC {
 public:
  using Device::Device;

  // 1, 2
  virtual void TraceCommand(const uint8_t* cdb, const uint8_t* data, uint32_t dataLength) {
    TraceIfLogOn(cdb, 0, data, dataLength, nullptr);
  }
  virtual void TraceCommand(SDKCmdC& cdb, const uint8_t* data, uint32_t dataLength) {
    TraceIfLogOn(cdb.GetBuffer(), cdb.GetSize(), data, dataLength, cdb.GetName());
  }

  // 3
  virtual void ExecCommand(SDKCmdC& cdb) {
    std::lock_guard lock(g_csCommand);
    TraceCommand(cdb, nullptr, 0);
    SetCurrentCdb(cdb.GetBuffer(), cdb.GetSize());
    Device::ExecCommand(cdb);
    DebugOutput("return\r\n");
  }
  // 4
  virtual void ExecCommand(const uint8_t* cdb, uint32_t cdbLength) {
    std::lock_guard lock(g_csCommand);
    TraceCommand(cdb, nullptr, 0);
    SetCurrentCdb(cdb, cdbLength);
    Device::ExecCommand(cdb, cdbLength);
  }

  // 5: into a page-data buffer; size 0 reads the whole buffer.
  template <SDKPageBuffer Buffer>
  void ExecRead(SDKCmdC& cdb, Buffer& buffer, uint32_t size) {
    if (size == 0 || size > buffer.GetLength()) size = buffer.GetLength();
    uint8_t* bytes = buffer.GetData();
    ReadTraced(cdb, bytes, size, true, [&] { Device::ExecRead(cdb, bytes, size); });
  }
  // 6
  virtual void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
    std::lock_guard lock(g_csCommand);
    ReadTraced(cdb, static_cast<uint8_t*>(buffer), length, ClearReadBufferOn(),
               [&] { Device::ExecRead(cdb, buffer, length); });
  }
  // 6, naming the READ the caller asks for next (`next` into nextBuffer): a
  // device that carries READs back to back sends that one right behind this
  // one when this one ends good. Each buffer is marked before its READ can
  // be sent, and a READ sent so is not marked again when it is asked for.
  void ExecReadThen(SDKCmdC& cdb, void* buffer, uint32_t length, SDKCmdC& next, void* nextBuffer, uint32_t nextLength) {
    if constexpr (requires(Device & d, uint8_t * c, void* p, uint32_t n) {
                    d.FollowWithRead(c, n, p, n);
                    { d.IsReadQueued(c, n, p, n) } -> std::convertible_to<bool>;
                  }) {
      std::lock_guard lock(g_csCommand);
      const bool mark = ClearReadBufferOn();
      const bool queued = Device::IsReadQueued(cdb.GetBuffer(), cdb.GetSize(), buffer, length);
      if (mark) MarkReadBuffer(static_cast<uint8_t*>(nextBuffer), nextLength);
      Device::FollowWithRead(next.GetBuffer(), next.GetSize(), nextBuffer, nextLength);
      ReadTraced(cdb, static_cast<uint8_t*>(buffer), length, mark && !queued,
                 [&] { Device::ExecRead(cdb, buffer, length); });
    } else {
      ExecRead(cdb, buffer, length);
    }
  }
  // 7
  virtual void ExecRead(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    if (size == 0 || size > data.GetSize()) size = data.GetSize();
    ReadTraced(cdb, data.GetBuffer(), size, true, [&] { Device::ExecRead(cdb, data, size); });
  }
  // 8
  virtual void ExecRead(const uint8_t* cdb, void* buffer, uint32_t length) {
    std::lock_guard lock(g_csCommand);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    TraceCommand(cdb, nullptr, 0);
    MarkReadBuffer(bytes, length);
    SetCurrentCdb(cdb, 0);
    try {
      Device::ExecRead(cdb, buffer, length);
    } catch (...) {
      TraceCommand(cdb, bytes, length);
      throw;
    }
    TraceCommand(cdb, bytes, length);
  }

  // 9
  virtual void ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
    std::lock_guard lock(g_csCommand);
    TraceCommand(cdb, static_cast<const uint8_t*>(buffer), length);
    SetCurrentCdb(cdb.GetBuffer(), cdb.GetSize());
    Device::ExecWrite(cdb, buffer, length);
  }
  // 10
  virtual void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    std::lock_guard lock(g_csCommand);
    if (size == 0 || size > data.GetSize()) size = data.GetSize();
    TraceCommand(cdb, data.GetBuffer(), size);
    SetCurrentCdb(cdb.GetBuffer(), cdb.GetSize());
    Device::ExecWrite(cdb, data, size);
    DebugOutput("return\r\n");
  }
  // 11
  virtual void ExecWrite(const uint8_t* cdb, const void* buffer, uint32_t length) {
    std::lock_guard lock(g_csCommand);
    TraceCommand(cdb, static_cast<const uint8_t*>(buffer), length);
    SetCurrentCdb(cdb, 0);
    Device::ExecWrite(cdb, buffer, length);
  }

  // 12: the sense data of the command that just failed. Sends nothing: the
  // device already holds the sense bytes.
  virtual void RequestSense(SenseData& sense) {
    std::lock_guard lock(g_csCommand);
    DebugOutput("RequestSense\r\n");
    Device::GetSense(sense);
    KeepSense(sense);
  }

  // The device driver's status check: CHECK CONDITION becomes the code of
  // the scanner's sense data; every other code passes unchanged.
  void CheckStatus(int32_t code, const void* status) override {
    m_dwLastResidue = 0;
    try {
      Device::CheckStatus(code, status);
      return;
    } catch (const SDKErrorC& error) {
      if (error.code != PIX_ERR_CHECKCONDITION) throw;
    }
    SenseData sense;
    RequestSense(sense);
    ThrowForSense(sense);
  }

 private:
  // Forms 5, 6 and 7: trace, mark, read, and trace again with what arrived.
  template <class Read>
  void ReadTraced(SDKCmdC& cdb, uint8_t* buffer, uint32_t length, bool mark, Read&& read) {
    std::lock_guard lock(g_csCommand);
    TraceCommand(cdb, nullptr, 0);
    if (mark) MarkReadBuffer(buffer, length);
    SetCurrentCdb(cdb.GetBuffer(), cdb.GetSize());
    try {
      read();
    } catch (...) {
      TraceCommand(cdb, buffer, length);
      throw;
    }
    TraceCommand(cdb, buffer, length);
  }
};
