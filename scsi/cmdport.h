// ScannerCommandPort over the device driver's own command operations: the
// driver's ExecRead and ExecWrite throw SDKErrorC, the port hands the code
// back; the log, the INI settings and the error box are the driver's.
#pragma once

#include <cstdint>

#include "isis/sdkprompt.h"
#include "isis/sdktype.h"
#include "scsi/scannerops.h"

namespace vz {

// Longest error text a driver gives for a code.
inline constexpr std::size_t kErrorTextSize = 1024;

template <class Driver>
class CommandLayerPort final : public ScannerCommandPort {
 public:
  explicit CommandLayerPort(Driver& driver, void* promptOwner = nullptr)
      : m_driver(driver), m_promptOwner(promptOwner) {}

  int32_t ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    return Run([&] { m_driver.ExecRead(cdb, buffer, length); });
  }
  int32_t ExecWrite(SDKCmdC& cdb, SDKCmdC& data) override {
    return Run([&] { m_driver.ExecWrite(cdb, data, 0); });
  }
  bool IsSimulated() const override { return m_driver.IsSimulated(); }
  void LogText(const char* text) override {
    if (m_driver.IsDriverLogOn()) m_driver.WriteLogFile(text);
  }
  int32_t ReadIniInt(const char* key, int32_t defaultValue) override { return m_driver.ReadIniInt(key, defaultValue); }
  void ShowErrorBox(int32_t code) override {
    char text[kErrorTextSize] = {};
    try {
      m_driver.GetString(code, text);
    } catch (const SDKErrorC&) {
      // No text for the code: the box still tells that the command failed.
    }
    text[kErrorTextSize - 1] = 0;
    SDKPrompt(m_promptOwner, text, "", SDK_PROMPT_OK | SDK_PROMPT_ICONERROR);
  }

 private:
  template <typename Fn>
  static int32_t Run(Fn&& command) {
    try {
      command();
      return 0;
    } catch (const SDKErrorC& e) {
      return e.code;
    }
  }

  Driver& m_driver;
  void* m_promptOwner;
};

}  // namespace vz
