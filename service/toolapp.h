// The tool's scanner link: attach through the ASPI bridge, reattach after a
// restart (firmware or boot loader), the identity checks, and the engine's
// host for the command-line front end.
#pragma once

#include <memory>
#include <string>

#include "service/adjustment.h"
#include "service/aspilink.h"

namespace vz::svc {

class ToolApp : public AdjustHost {
 public:
  explicit ToolApp(std::wstring bridge = L"STIBRIDGE.DLL") : bridge_(std::move(bridge)) {}
  bool AttachScanner();
  void DetachScanner();
  bool RefreshBootScanner() override;
  bool IsScannerAttached() const { return scanner_ != nullptr; }
  bool IsBootLoader() const;
  bool IsModelCII() const;
  CScanner* Scanner() override { return scanner_.get(); }
  void ShowStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void Sleep(int ms) override { ::Sleep(DWORD(ms)); }
  std::string TempFolder() override;

 private:
  bool Connect(bool bootToo);
  std::wstring bridge_;
  AspiLink link_;
  std::unique_ptr<CScanner> scanner_;
};

}  // namespace vz::svc
