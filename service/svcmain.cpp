// svccmd.exe: a command-line front end to the
// adjustment engine, for scripted runs and tests.
//
//   svccmd.exe identify                 attach and print the scanner's identity
//   svccmd.exe shading                  black and white adjustment with every shading pass
//   svccmd.exe alladjust                the All Adjust sequence
//   svccmd.exe wizard                   the one-click run; the exit code is minus its result code
//   svccmd.exe firmload FILE [noreboot] load an S-record file into the flash
//   svccmd.exe testscan MODE RES        one duplex page into the temporary folder (Gray or Color;
//                                       100, 200, 240 or 300 dpi)
//
// Every failure ends with a non-zero exit code: 1, or 2 for a command line
// it does not take; the wizard's is minus its result code.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "service/firmload.h"
#include "service/identity.h"
#include "service/testscan.h"
#include "service/toolapp.h"
#include "service/wizardrun.h"

namespace {

using namespace vz::svc;

std::string IniValue(const char* key, const char* def) {
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring ini(module);
  ini.replace(ini.size() - 3, 3, L"ini");
  wchar_t value[64];
  std::wstring wkey(key, key + std::strlen(key)), wdef(def, def + std::strlen(def));
  GetPrivateProfileStringW(L"ADJUSTMENT", wkey.c_str(), wdef.c_str(), value, 64, ini.c_str());
  return std::string(value, value + wcslen(value));
}

struct ConsoleReport : FirmLoadReport {
  void Status(int s) override { std::printf("%s\n", FirmLoadStatusText(s)); }
  void Message(const std::string& t) override { std::printf("! %s\n", t.c_str()); }
  void Diagnostic(const std::string& t) override { std::printf("  %s\n", t.c_str()); }
};

int FirmLoad(ToolApp& app, const char* path, bool reboot) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("! Can't open file.\n");
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (app.IsBootLoader()) {
    // Found in its boot loader (a load before did not finish): load into it again.
    if (!IsSupportedFirmware(app.Scanner()->GetProductText(), app.Scanner()->GetRevisionText())) {
      app.ShowMessage("Don't support Firm Version!!");
      return 1;
    }
  } else {
    app.Scanner()->ServiceMode();
    if (!app.RefreshBootScanner()) {
      // A boot loader the tool refuses goes back to its firmware, as the dialog's close does.
      if (reboot && app.IsScannerAttached()) {
        app.Scanner()->Restart();
        app.RefreshBootScanner();
      }
      return 1;
    }
  }
  ConsoleReport report;
  const FirmLoadOutcome out = LoadMotFile(text.str(), app.Scanner(), app.IsModelCII(), report);
  if (const std::string notice = HalfWrittenNotice(out); !notice.empty()) app.ShowMessage(notice);
  if (RestartAfterLoad(out, reboot)) {
    app.Scanner()->Restart();
    if (!app.RefreshBootScanner()) return 1;
  }
  return out.result == FirmLoadResult::Complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf(
        "usage: svccmd.exe identify | shading | alladjust | wizard | firmload FILE [noreboot] | testscan MODE RES\n");
    return 2;
  }
  const std::string verb = argv[1];
  std::optional<TestScanSpec> scan;
  if (verb == "testscan") {
    if (argc >= 4) scan = ParseTestScanArguments(argv[2], argv[3]);
    if (!scan) {
      std::printf("! testscan takes the mode Gray or Color and the resolution 100, 200, 240 or 300\n");
      return 2;
    }
  }
  ToolApp app;
  if (!app.AttachScanner()) {
    std::printf("No Devices Found\n");
    return verb == "wizard" ? 5 : 1;
  }
  const bool boot = app.IsBootLoader();
  int rc = 0;
  if (verb == "identify") {
    std::printf("%s\n", app.Scanner()->GetProductText());
  } else if (verb == "firmload" && argc >= 3) {
    rc = FirmLoad(app, argv[2], !(argc >= 4 && std::string(argv[3]) == "noreboot"));
  } else if (boot && (verb == "shading" || verb == "alladjust" || verb == "wizard" || verb == "testscan")) {
    std::printf("! The scanner is in its boot loader: load its firmware first (firmload FILE).\n");
    rc = verb == "wizard" ? 5 : 1;
  } else if (verb == "shading" || verb == "alladjust") {
    const AdjustSettings settings = AdjustSettings::Read(IniValue, false, app.IsModelCII());
    CAdjustmentDlg engine(app, false, settings);
    const bool passed = verb == "shading" ? engine.Shading() : engine.ExecAllAdjust() != 0;
    rc = passed ? 0 : 1;
  } else if (verb == "wizard" && !IsAdjustFirmware(app.Scanner()->GetProductText(), app.Scanner()->GetRevisionText())) {
    std::printf("No Devices Found\n");
    rc = 5;
  } else if (verb == "wizard") {
    const AdjustSettings settings = AdjustSettings::Read(IniValue, true, app.IsModelCII());
    const int result = RunAdjustWizard(app, settings, [] { std::printf("step\n"); });
    std::printf("result %d\n", result);
    rc = -result;
  } else if (verb == "testscan") {
    rc = RunTestScan(app.Scanner(), *scan, app.TempFolder()) == 0 ? 0 : 1;
    std::printf("%s %s\n", rc ? "Test Scan  Faild." : "Test Scan Completed.", scan->fileName.c_str());
  } else {
    std::printf("unknown command %s\n", verb.c_str());
    rc = 2;
  }
  app.DetachScanner();
  return rc;
}
