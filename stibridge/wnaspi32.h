// The one bridge object of a process: the combined device and, in the
// started-at-load build, the table of the system ASPI layer's functions that
// every call is passed to when no Still Image scanner was found.
#pragma once

#include <windows.h>

#include <memory>

#include "stibridge/library.h"
#include "stibridge/stiif.h"
#include "stibridge/stiorAspi.h"

class CWNASPI32 {
 public:
  // atLoad: the started-at-load build's object. create: the Still Image
  // service's entry point (null: STI.DLL from the system folder).
  explicit CWNASPI32(bool atLoad, StiCreateFn create = nullptr);
  ~CWNASPI32();
  CWNASPI32(const CWNASPI32&) = delete;
  CWNASPI32& operator=(const CWNASPI32&) = delete;

  // Probes the device; 1 when a scanner was found (the started flag).
  int Start(MODELNAMEPROC proc);
  bool IsStarted() const { return m_bStarted; }
  CSTIorAspi& Device() { return *m_pDevice; }
  // Fills 4-183 of the record from the device.
  void FillDeviceInfo(ASPI32DEVICEINFO& info);

  // Pass-through to the system ASPI layer (started-at-load build).
  bool LoadPassThrough();
  bool HasPassThrough() const { return m_pass.send != nullptr; }
  void FreePassThrough();
  struct PassThrough {
    DWORD(__cdecl* send)(void*) = nullptr;
    DWORD(__cdecl* supportInfo)() = nullptr;
    BOOL(__cdecl* getBuffer)(ASPI32BUFF*) = nullptr;
    BOOL(__cdecl* freeBuffer)(ASPI32BUFF*) = nullptr;
    BOOL(__cdecl* translate)(DWORD*, DWORD*) = nullptr;
    DWORD(__cdecl* version)() = nullptr;
  };
  const PassThrough& Pass() const { return m_pass; }

  // One ASPI request: passed through, or emulated over the device.
  uint32_t Send(void* srb);

 private:
  bool m_bStarted = false;
  std::unique_ptr<CSTIorAspi> m_pDevice;
  CLibrary m_aspi;
  PassThrough m_pass;
};
