// The Still Image side: a USB scanner reached through the Still Image
// service (STI.DLL), found by the local name of its device, each command
// carried in one device escape. A failed command is followed by one REQUEST
// SENSE of the bridge's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <sti.h>

#include "stibridge/library.h"
#include "stibridge/scsiif.h"

using StiCreateFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN);

class CSTIIF : public CScsiIF {
 public:
  // create: the service's entry point; null loads STI.DLL from the system
  // folder (tests give their own service).
  explicit CSTIIF(StiCreateFn create = nullptr);
  ~CSTIIF() override;

  int Probe(MODELNAMEPROC proc) override;
  int IsLibraryPresent() override;

  using CScsiIF::ExecRead;
  using CScsiIF::ExecWrite;
  ExecOutcome ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override;
  ExecOutcome ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) override;
  ExecOutcome ExecCommand(SDKCmdC& cdb) override;

  uint32_t GetKind() override { return m_bLargeTransfer ? ASPI32_KIND_STI_LARGE : ASPI32_KIND_STI; }
  int32_t GetTargetId() override { return -1; }
  int32_t GetHaId() override { return -1; }
  const char* GetDeviceName() override { return m_szLocalName; }
  const char* GetInternalName() override { return m_szInternalName; }
  uint32_t GetMaxTransfer() override { return m_bLargeTransfer ? 0x100000 : 0x10000; }

  void Close() override { Release(); }

  int Load();
  void Release();
  int LoadDevice(MODELNAMEPROC proc);
  void UnloadDevice();
  // Escape 1 with the command; direction STI_DIR_NONE, STI_DIR_IN or STI_DIR_OUT.
  void ExecEscape(SDKCmdC& cdb, void* buffer, uint32_t length, uint32_t direction);

  static constexpr const char* kLibraryName = "STI.DLL";
  static constexpr DWORD kLockTimeoutMs = 60000;

 private:
  bool FailLoadDevice(void* list);

  StiCreateFn m_pCreate;
  CLibrary m_library;
  IStillImageW* m_pSti = nullptr;
  IStiDevice* m_pDevice = nullptr;
  bool m_bLocked = false;
  bool m_bLargeTransfer = false;
  char m_szLocalName[32] = {};
  char m_szInternalName[128] = {};
};
