// The tool's SCSI port on Windows: the ASPI bridge library (the build that
// starts at load) loaded by name, and every command sent through its
// SendASPI32Command with a completion event and a bounded wait.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "service/execscsi.h"

namespace vz::svc {

class BridgePort : public ScsiPort {
 public:
  BridgePort() = default;
  ~BridgePort() override { UnloadASPI(); }
  BridgePort(const BridgePort&) = delete;
  BridgePort& operator=(const BridgePort&) = delete;

  // 1 when the library is loaded, its five functions found and its support
  // information says "done"; 0 otherwise (nothing stays loaded).
  int LoadASPI(const wchar_t* library = L"STIBRIDGE.DLL");
  void UnloadASPI();
  bool loaded() const { return module_ != nullptr; }

  uint8_t AdapterCount() override { return adapters_; }
  ScsiOutcome Exec(const ScsiRequest& request) override;

  // How long one command may take before it is aborted and failed.
  DWORD commandTimeoutMs = 120000;

 private:
  using SendFn = DWORD(__cdecl*)(void*);
  using SupportFn = DWORD(__cdecl*)();
  HMODULE module_ = nullptr;
  SendFn send_ = nullptr;
  SupportFn support_ = nullptr;
  uint8_t adapters_ = 0;
};

}  // namespace vz::svc
