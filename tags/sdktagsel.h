// Device selection tags: Configurations, Config_1 (the chosen device as
// "model on connection") and ScannerID (the model).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdktaglevels.h"

class SDKTagConfigurationsC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return TAG_CONFIGURATIONS; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
};

class SDKTagConfig_1C : public SDKTagAsciiC {
 public:
  static constexpr size_t kMaxDevices = 25;

  uint16_t GetTagNumber() override { return TAG_CONFIG_1; }
  bool IsPersistent() override { return false; }
  void Initialize() override;
  void SetDefaultOne() override;
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  // Only a device of the enumerated list (or the current text) is taken, so
  // that an application cannot write other keys into the shared settings.
  void SetAscii(const char* text) override;

  // The device-list bytes: cleared by the configure step and by Rescan.
  bool m_bListBuilt = false;
  bool m_bCurrentOnly = true;
  void ResetDeviceList() {
    m_bListBuilt = false;
    m_bCurrentOnly = false;
  }
  // The model number the list attaches to a device text (0: not listed).
  long ModelOf(const std::string& text, bool* found = nullptr);

 private:
  void BuildDeviceList();
  bool TryAddConnection(const std::string& connection, const std::string& filter);
  std::shared_ptr<const std::vector<SDKChoiceTextEntry>> m_devices =
      std::make_shared<const std::vector<SDKChoiceTextEntry>>();
  // Devices that answered as a model but could not be opened or probed at
  // the time (busy, held): not offered, yet taken when set.
  std::vector<std::string> m_busyDevices;
};

class SDKTagScannerIDC : public SDKTagAsciiC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANNERID; }
  bool IsPersistent() override { return false; }
};
