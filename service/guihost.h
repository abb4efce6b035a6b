// The tool's application object as the windows use it: the application core
// of the command-line front end (ToolApp), with messages in boxes, progress
// texts into a window, and waits that a cancelled run leaves at once.
#pragma once

#include <atomic>
#include <string>

#include "service/toolapp.h"

namespace vz::svc {

// Thrown out of a wait of a run the technician cancelled.
struct RunCancelled {};

class CSvcToolApp : public ToolApp {
 public:
  void Sleep(int ms) override;
  void ShowStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  std::atomic<bool> cancel{false};
  std::atomic<HWND> statusWindow{nullptr};
  std::atomic<bool> running{false};  // a wizard run is under way
  std::string marketMode;            // filled by nothing: the market mode stays off
  bool IsMarketMode() const;
  bool CheckFirmwareSupported();  // shows "Don't support Firm Version!!" when not
  bool CheckAdjustFirmware() const;
};

CSvcToolApp& App();

// The tool's waits in milliseconds; test runs shorten them by the divisor
// in VZ_SVC_WAIT_DIVISOR.
int ScaledMillis(int ms);

// The tool's INI file beside the program (values upper-cased) and setscan.ini
// in the Windows folder.
std::string ReadToolIni(const char* section, const char* key, const char* def);
// The ADJUSTMENT section of the tool's INI file, for the attached model.
AdjustSettings ToolAdjustSettings(bool wizard);
void WriteToolIni(const char* section, const char* key, const char* value);
std::string ReadSetscanIni(const char* section, const char* key, const char* def);

// A text of the windows as the system's code page holds it, for boxes.
std::string Narrow(const std::wstring& text);
// A box through the one prompt function.
int ToolMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style);

}  // namespace vz::svc
