// The ASPI side: a SCSI scanner reached through the system's ASPI layer
// (WNASPI32.DLL), found by the "vendor product" of its INQUIRY.
#pragma once

#include <windows.h>

#include <cstdint>

#include "stibridge/library.h"
#include "stibridge/scsiif.h"

class CAspi : public CScsiIF {
 public:
  CAspi();
  ~CAspi() override;

  int Probe(MODELNAMEPROC proc) override;
  int IsLibraryPresent() override;

  using CScsiIF::ExecRead;
  using CScsiIF::ExecWrite;
  ExecOutcome ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override;
  ExecOutcome ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) override;
  ExecOutcome ExecCommand(SDKCmdC& cdb) override;

  uint32_t GetKind() override { return ASPI32_KIND_SCSI; }
  int32_t GetTargetId() override;
  int32_t GetHaId() override;
  const char* GetDeviceName() override { return m_szDeviceName; }
  const char* GetInternalName() override { return m_szDeviceName; }
  uint32_t GetMaxTransfer() override { return 0x10000; }

  void Close() override { Unload(); }
  void SwitchAddress(int32_t haId, int32_t target) override;
  void DropSwitchedAddress() override;

  int Load();
  void Unload();
  // One request to an adapter and target, waited for within the wait limit;
  // a request still pending then is aborted. CHECK CONDITION with adapter
  // status 0 throws an Error with the sense bytes.
  ExecOutcome ExecSrb(int32_t haId, int32_t target, const uint8_t* cdb, uint32_t cdbLength, uint8_t direction,
                      void* buffer, uint32_t length);
  // How long one request may take before it is aborted.
  void SetWaitLimit(uint32_t milliseconds) { m_dwWaitMs = milliseconds; }
  const uint8_t* GetSense() const { return m_abSense; }

  static constexpr const char* kLibraryName = "WNASPI32.DLL";
  static constexpr uint32_t kDefaultWaitMs = 60000;

 private:
  using SendFn = DWORD(__cdecl*)(void*);
  using InfoFn = DWORD(__cdecl*)();

  CLibrary m_library;
  bool m_bLoaded = false;
  bool m_bRetired = false;
  int32_t m_nAdapters = 0;
  int32_t m_nHaId = -1, m_nTargetId = -1;
  bool m_bSwitched = false;
  int32_t m_nSwitchedHaId = -1, m_nSwitchedTargetId = -1;
  SendFn m_pSend = nullptr;
  InfoFn m_pSupportInfo = nullptr;
  char m_szDeviceName[32] = {};
  uint8_t m_abSense[14] = {};
  uint32_t m_dwWaitMs = kDefaultWaitMs;
};
