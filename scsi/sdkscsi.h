// SDKScsiC: the device for a scanner on a SCSI adapter reached through the
// ASPI for Win32 library. Commands run as request blocks with a completion
// event and a bounded wait.
//
// Each command's request block, completion event and data lie in one command
// slot owned by the device. The adapter reads and writes only the slot, never
// the caller's buffer: when a command hangs and its abort does not finish
// either, the slot is left to the adapter for good (it may still write into
// it), the device is retired, and the caller gets -4410 with its own buffer
// untouched. A retired device refuses commands until it is opened again.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isis/aspi.h"
#include "scsi/connname.h"
#include "scsi/devforms.h"
#include "scsi/sdkcmd.h"
#include "scsi/sdkdev.h"

class SDKScsiC : public virtual SDKDevC, public SDKCommandFormsC<SDKScsiC> {
 public:
  SDKScsiC();
  ~SDKScsiC() override;

  // ---- SDKDevC ---------------------------------------------------------
  void Initialize(uint32_t flags) override;
  void Uninitialize() override;
  void Rescan() override;
  void Open(const char* connection) override;
  void Close() override {}
  void SetTimeout(uint32_t milliseconds) override { m_dwTimeout = milliseconds; }
  void IterateBegin() override;
  bool IterateNext(const char** connection, const char** description) override;
  bool Match(const char* expected, const char* mask, int32_t length) override;
  void CheckStatus(int32_t error, const void* status) override;
  uint32_t GetAspiVersion() override { return m_dwAspiVersion; }

  // ---- Command forms -----------------------------------------------------
  // The one place where a request block is executed. Direction SRB_DIR_IN,
  // SRB_DIR_OUT or 0; a cdbLength of 0 is derived from the operation code.
  void SendCommand(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length, uint32_t direction);
  void Execute(const uint8_t* cdb, void* data, uint32_t length, uint32_t direction);
  using SDKCommandFormsC<SDKScsiC>::ExecCommand;
  using SDKCommandFormsC<SDKScsiC>::ExecRead;
  using SDKCommandFormsC<SDKScsiC>::ExecWrite;
  // The block form of ExecRead, with this device's logical unit traced.
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length);
  // Copies the last command's sense bytes into the block.
  void GetSense(SDKCmdC& block);
  // INQUIRY of the current address into the INQUIRY buffer (length <= 255).
  void Inquire(uint32_t length);

  // ---- Giving up a pending command ----------------------------------------
  // From any thread (the application's cancel, the end of the driver): a
  // command pending now, or sent before ResumeCommands, is waited for at
  // most kAbandonWaitMs more and then left to the adapter; its sender gets
  // -4526 at once. A command the adapter still holds retires the device.
  static constexpr uint32_t kAbandonWaitMs = 500;
  void AbandonCommands();
  void ResumeCommands();
  bool CommandsAbandoned() const { return m_bAbandon.load(); }

  // ---- State -----------------------------------------------------------
  uint8_t GetAdapter() const { return m_address.adapter; }
  ScsiAddress GetAddress() const { return m_address; }
  uint32_t GetMaxTransferLength() const { return m_dwMaxTransferLength; }
  uint16_t GetAlignment() const { return m_wAlignment; }
  uint32_t GetSenseLength() const { return m_dwSenseLength; }
  void SetSenseLength(uint32_t length) { m_dwSenseLength = length; }
  bool IsLibraryMissing() const { return m_bLibraryMissing; }
  bool IsRetired() const { return m_bRetired; }
  uint32_t GetTimeout() const { return m_dwTimeout; }
  std::span<const uint8_t> GetInquiryData() const { return {m_abInquiry.data(), m_dwInquiryLength}; }

 protected:
  const std::atomic<bool>& AbandonFlag() const { return m_bAbandon; }

  // The library's entry points and file version; replaceable for tests.
  struct AspiLibrary {
    PFN_SendASPI32Command send = nullptr;
    PFN_GetASPI32SupportInfo supportInfo = nullptr;
    uint32_t version = 0;  // major << 16 | minor
    HMODULE module = nullptr;
  };
  virtual bool LoadAspiLibrary(AspiLibrary& library);
  virtual void FreeAspiLibrary(AspiLibrary& library);
  // Shift and Ctrl both held down (offers the simulated connection).
  virtual bool ShiftAndCtrlHeld();

  // Extra wait for a command beyond its time-out, and the wait for an
  // abort to take effect, again after each retry the operator asks for
  // (milliseconds).
  uint32_t m_dwCompletionGrace = 10000;
  uint32_t m_dwAbortWait = 5000;

  bool m_bProbing = false;  // own INQUIRY probes: status goes to this class's CheckStatus

  // Whether the next IterateNext may offer the simulated connection.
  void SetSimulatedOffer(bool offer) { m_bFirstIteration = offer; }
  // On the first step of a listing, offers the simulated connection when
  // Shift and Ctrl are held; true when it did.
  bool OfferSimulated(const char** connection, const char** description);

 private:
  struct CommandSlot;
  // A fresh slot with its completion event; throws -4500 without one.
  void MakeCommandSlot();
  void InquireAdapter(uint8_t adapter, SRB_HAInquiry& inquiry);
  void UpdateAlignment(const SRB_HAInquiry& inquiry);
  void SendTimeoutIfChanged();
  bool AdvanceAddress();
  void StatusCheck(int32_t code, const void* status);

  uint32_t m_dwFlags = 0;
  uint32_t m_dwTimeout = 0;
  uint32_t m_dwTimeoutGiven = 0;
  uint32_t m_dwSenseLength = 14;
  uint16_t m_wAlignment = 1;
  std::vector<uint8_t> m_adapterPresent;  // one per adapter the library reports
  uint8_t m_ucAdapterCount = 0;
  ScsiAddress m_address;
  std::array<uint8_t, 256> m_abInquiry{};
  uint32_t m_dwInquiryLength = 0;
  std::unique_ptr<CommandSlot> m_pSlot;
  HANDLE m_hAbandon = nullptr;          // manual reset: set while commands are given up
  std::atomic<bool> m_bAbandon{false};  // the same, for waits that cannot take the event
  std::array<uint8_t, 32> m_abSense{};
  AspiLibrary m_library;
  bool m_bNewAspi = false;
  uint32_t m_dwMaxTransferLength = 0xFFFFFFFFu;
  bool m_bLibraryMissing = false;
  bool m_bFirstIteration = false;
  bool m_bRetired = false;
  uint32_t m_dwAspiVersion = 0;
  std::string m_strIterName;
  std::string m_strIterDescription;
};
