/*
 * Gives the dialogs their shared services: the one CSvcToolApp, scaled waits, INI access and
 * message boxes. App() hands the same object to every caller, and the methods here work on its
 * state. INI values come from two places: ToolIniFile names a file beside the module, while
 * ReadSetscanIni looks in the Windows folder. Wide text bound for the ANSI calls goes through
 * Narrow.
 */
#include "service/guihost.h"

#include <cstdlib>

#include "isis/sdkprompt.h"
#include "service/cmdline.h"
#include "service/identity.h"

namespace vz::svc {

namespace {

std::wstring ToolIniFile() {
  wchar_t module[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::string path;
  for (DWORD i = 0; i < n && i < MAX_PATH; ++i) path.push_back(char(module[i]));
  const std::string ini = ToolIniPath(path);
  return std::wstring(ini.begin(), ini.end());
}

}  // namespace

int ScaledMillis(int ms) {
  char v[16] = {};
  // When v is too small the call returns the size needed, so n < sizeof v shows that v was filled.
  // A divisor of 10 turns 3000 ms into 300; one outside 1 to 10000 leaves ms as it is.
  const DWORD n = GetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", v, sizeof v);
  const int d = n > 0 && n < sizeof v ? std::atoi(v) : 1;
  return d >= 1 && d <= 10000 ? ms / d : ms;
}

CSvcToolApp& App() {
  static CSvcToolApp app;
  return app;
}

void CSvcToolApp::Sleep(int ms) {
  // Tested before the first slice too, so a cancelled run stops even where the scaled wait is 0.
  if (cancel) throw RunCancelled{};
  const int scaled = ScaledMillis(ms);
  // Sleep in slices so that a cancel takes effect within a tenth of a second.
  for (int left = scaled; left > 0; left -= 100) {
    ::Sleep(DWORD(left < 100 ? left : 100));
    if (cancel) throw RunCancelled{};
  }
}

void CSvcToolApp::ShowStatus(const std::string& text) {
  if (HWND w = statusWindow) SetWindowTextA(w, text.c_str());
}

void CSvcToolApp::ShowMessage(const std::string& text) { SDKPrompt(nullptr, text.c_str(), "", MB_OK); }

bool CSvcToolApp::IsMarketMode() const { return UpperCased(marketMode) == "MARKET"; }

bool CSvcToolApp::CheckFirmwareSupported() {
  if (!IsScannerAttached()) return false;
  if (IsSupportedFirmware(Scanner()->GetProductText(), Scanner()->GetRevisionText())) return true;
  SDKPrompt(nullptr, "Don't support Firm Version!!", "", MB_OK);
  return false;
}

bool CSvcToolApp::CheckAdjustFirmware() const {
  auto* self = const_cast<CSvcToolApp*>(this);
  return IsScannerAttached() && IsAdjustFirmware(self->Scanner()->GetProductText(), self->Scanner()->GetRevisionText());
}

std::string ReadToolIni(const char* section, const char* key, const char* def) {
  const std::wstring ini = ToolIniFile();
  char value[256] = {};
  GetPrivateProfileStringA(section, key, def, value, sizeof value, Narrow(ini).c_str());
  // Upper-casing covers the default as well, so callers must compare with capitals.
  return UpperCased(value);
}

AdjustSettings ToolAdjustSettings(bool wizard) {
  return AdjustSettings::Read([](const char* key, const char* def) { return ReadToolIni("ADJUSTMENT", key, def); },
                              wizard, App().IsModelCII());
}

void WriteToolIni(const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, Narrow(ToolIniFile()).c_str());
}

std::string ReadSetscanIni(const char* section, const char* key, const char* def) {
  char windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a path, so the default is returned
  // instead.
  if (n == 0 || n >= MAX_PATH) return def;
  char value[1024] = {};
  GetPrivateProfileStringA(section, key, def, value, sizeof value, (std::string(windows, n) + "\\setscan.ini").c_str());
  return value;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only asks for the size. Passing the text's length keeps a closing zero out of
  // the count, so out holds just the text.
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

int ToolMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style) {
  return SDKPrompt(owner, Narrow(text).c_str(), Narrow(caption).c_str(), style);
}

}  // namespace vz::svc
