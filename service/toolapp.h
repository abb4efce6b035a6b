// The application core both front ends share (Service.exe's CSvcToolApp and
// svccmd.exe): which scanner is attached, through the bridge port (to the
// running firmware, or else to the boot loader of a scanner left in it),
// attached again after a restart (firmware or boot loader), the identity
// checks, and the engine's host for the command-line front end.
#pragma once

#include <memory>
#include <string>

#include "service/adjustment.h"
#include "service/bridgeport.h"

namespace vz::svc {

class ToolApp : public AdjustHost {
 public:
  explicit ToolApp(std::wstring bridge = L"STIBRIDGE.DLL") : bridge_(std::move(bridge)) {}
  // True when a scanner answers, with its running firmware or else with its boot loader.
  bool AttachScanner();
  void DetachScanner();
  // After a restart or a switch into the boot loader: true when the scanner
  // answers again with its running firmware or with a boot loader the tool
  // supports. Shows one box for each way it fails; a boot loader whose version
  // is refused stays attached, so that a restart can take it back.
  bool RefreshBootScanner() override;
  bool IsScannerAttached() const { return scanner_ != nullptr; }
  bool IsBootLoader() const;
  bool IsRunningFirmware() const;
  bool IsModelCII() const;
  // The bridge library the port loads.
  void SetBridgeLibrary(std::wstring bridge) { bridge_ = std::move(bridge); }
  CScanner* Scanner() override { return scanner_.get(); }
  void ShowStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void Sleep(int ms) override { ::Sleep(DWORD(ms)); }
  std::string TempFolder() override;

 private:
  enum class Found { Running, BootLoader, Refused, None, CannotLoad };
  Found Connect(bool refresh);
  std::wstring bridge_;
  BridgePort port_;
  std::unique_ptr<CScanner> scanner_;
};

}  // namespace vz::svc
