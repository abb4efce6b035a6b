/*
 * Finds the scanner through the bridge and keeps it attached for the front ends. AttachScanner and
 * RefreshBootScanner both go through Connect, which leaves scanner_ set when a target was found,
 * even a refused one, and empty otherwise. The identity checks read the product text of that
 * object and answer false while nothing is attached. DetachScanner must come before a second
 * attach.
 */
#include "service/toolapp.h"

#include <cstdio>

#include "service/identity.h"

namespace vz::svc {

// Up to four tries, each loading the bridge afresh. A refresh looks for the
// boot loader first (the scanner was just sent into it) and initialises a
// running firmware; an attach prefers the running firmware.
ToolApp::Found ToolApp::Connect(bool refresh) {
  static const char* const kRunning[] = {"VZ-5280CII", "VZ-5280C  "};
  static const char* const kBoot[] = {"KORVANII", "KORVAN  "};
  for (int attempt = 0; attempt < 4; ++attempt) {
    scanner_ = std::make_unique<CScanner>(port_);
    // A bridge that does not load ends the search at once; the remaining tries are for a scanner
    // that does not answer yet.
    if (!port_.LoadASPI(bridge_.c_str())) {
      scanner_.reset();
      return Found::CannotLoad;
    }
    auto boot = [&] {
      for (const char* product : kBoot)
        if (scanner_->ConnectTarget(product) == 0) return true;
      return false;
    };
    auto running = [&] {
      for (const char* product : kRunning)
        if ((refresh ? scanner_->ConnectAndInitialize(product) : scanner_->ConnectTarget(product)) == 0) return true;
      return false;
    };
    if (refresh && boot()) {
      // The version is checked only on a refresh; a plain attach accepts a boot loader of any
      // version.
      if (IsSupportedFirmware(scanner_->GetProductText(), scanner_->GetRevisionText())) return Found::BootLoader;
      return Found::Refused;
    }
    if (running()) return Found::Running;
    if (!refresh && boot()) return Found::BootLoader;
    // The scanner object works through port_, so it goes before the bridge is unloaded.
    scanner_.reset();
    port_.UnloadASPI();
  }
  return Found::None;
}

bool ToolApp::AttachScanner() {
  if (scanner_) return false;
  OutputDebugStringA("AttachScanner\n");
  const Found found = Connect(false);
  return found == Found::Running || found == Found::BootLoader;
}

void ToolApp::DetachScanner() {
  OutputDebugStringA("DetachScanner\n");
  scanner_.reset();
  port_.UnloadASPI();
}

bool ToolApp::RefreshBootScanner() {
  if (!scanner_) return false;
  OutputDebugStringA("*****RefreshBootScanner()\n");
  DetachScanner();
  switch (Connect(true)) {
    case Found::Running:
    case Found::BootLoader: return true;
    case Found::CannotLoad: ShowMessage("Can't Load!!"); break;
    case Found::Refused: ShowMessage("Don't support Firm Version!!"); break;  // stays attached: a restart takes it back
    case Found::None: ShowMessage("Target not found!!"); break;
  }
  OutputDebugStringA("*****\n");
  return false;
}

bool ToolApp::IsBootLoader() const { return scanner_ && IsBootLoaderProduct(scanner_->GetProductText()); }
bool ToolApp::IsRunningFirmware() const { return scanner_ && IsRunningFirmwareProduct(scanner_->GetProductText()); }
bool ToolApp::IsModelCII() const { return scanner_ && IsModelCIIProduct(scanner_->GetProductText()); }

void ToolApp::ShowStatus(const std::string& text) { std::printf("%s\n", text.c_str()); }
void ToolApp::ShowMessage(const std::string& text) { std::printf("! %s\n", text.c_str()); }

std::string ToolApp::TempFolder() {
  char path[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof path, path);
  // When the buffer is too small the call returns the size it needs, so a result of sizeof path or
  // more is no path; that and a failure give an empty string.
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

}  // namespace vz::svc
