#include "service/toolapp.h"

#include <cstdio>

#include "service/identity.h"

namespace vz::svc {

bool ToolApp::Connect(bool bootToo) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    scanner_ = std::make_unique<CScanner>(link_);
    if (!link_.LoadASPI(bridge_.c_str())) {
      scanner_.reset();
      return false;
    }
    if (bootToo) {
      for (const char* product : {"KORVANII", "KORVAN  "})
        if (scanner_->ConnectTarget(product) == 0) {
          if (IsSupportedFirmware(scanner_->GetProductText(), scanner_->GetRevisionText())) return true;
          ShowMessage("Don't support Firm Version!!");
          DetachScanner();
          return false;
        }
      for (const char* product : {"VZ-5280CII", "VZ-5280C  "})
        if (scanner_->ConnectAndInitialize(product) == 0) return true;
    } else {
      for (const char* product : {"VZ-5280CII", "VZ-5280C  "})
        if (scanner_->ConnectTarget(product) == 0) return true;
    }
    scanner_.reset();
    link_.UnloadASPI();
  }
  return false;
}

bool ToolApp::AttachScanner() {
  if (scanner_) return false;
  OutputDebugStringA("AttachScanner\n");
  return Connect(false);
}

void ToolApp::DetachScanner() {
  OutputDebugStringA("DetachScanner\n");
  scanner_.reset();
  link_.UnloadASPI();
}

bool ToolApp::RefreshBootScanner() {
  if (!scanner_) return false;
  OutputDebugStringA("*****RefreshBootScanner()\n");
  DetachScanner();
  if (Connect(true)) return true;
  ShowMessage("Target not found!!");
  return false;
}

bool ToolApp::IsBootLoader() const { return scanner_ && IsBootLoaderProduct(scanner_->GetProductText()); }
bool ToolApp::IsModelCII() const { return scanner_ && IsModelCIIProduct(scanner_->GetProductText()); }

void ToolApp::ShowStatus(const std::string& text) { std::printf("%s\n", text.c_str()); }
void ToolApp::ShowMessage(const std::string& text) { std::printf("! %s\n", text.c_str()); }

std::string ToolApp::TempFolder() {
  char path[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof path, path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

}  // namespace vz::svc
