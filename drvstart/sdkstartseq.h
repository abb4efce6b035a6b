// The model and device search of a driver start: find the configured model,
// open and identify the configured device, and otherwise choose the one
// device found automatically or ask for a configuration. Portable: the
// driver supplies its tags, settings, device and dialog through the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isis/sdkisis.h"

inline constexpr int32_t kFirstModelNumber = 150;
inline constexpr int32_t kMaxAutomaticChoices = 10;

class SDKStartHostC {
 public:
  virtual ~SDKStartHostC() = default;

  // Settings: the ScannerID text (none when the driver lacks the tag), the
  // "Model" and "Connection" keys, the model display names from 150 upwards.
  virtual std::optional<std::string> ScannerIdText() = 0;
  virtual std::string IniModel() = 0;
  virtual std::string IniConnection() = 0;
  virtual std::vector<std::string> Models() = 0;

  // Feature-table lookups in the group of a model.
  virtual int32_t FindLong(int32_t model, int32_t key, int32_t fallback) = 0;
  virtual std::string FindText(int32_t model, int32_t key, const std::string& fallback) = 0;

  // Device. OpenDevice raises the device's error code.
  virtual void InitializeDeviceOnce(int32_t timeoutMs) = 0;
  virtual void OpenDevice(const std::string& connection) = 0;
  virtual bool MatchDevice(const std::string& identification, const std::string& mask, int32_t length) = 0;
  virtual bool IsSimulated() = 0;
  virtual bool AcceptDevice(const std::string& identification) = 0;
  virtual void CloseDevice() = 0;

  // Model and configuration tags.
  virtual void SetModelNumber(int32_t model) = 0;
  virtual void SetScannerId(const std::string& model) = 0;
  // The devices found, with the current-only byte of the device tag cleared
  // (it is remembered and put back by RestoreDeviceCurrentOnly).
  virtual std::vector<std::string> DeviceChoices() = 0;
  virtual void RestoreDeviceCurrentOnly() = 0;
  virtual void SetDeviceText(const std::string& device) = 0;
  // Clears both device-list bytes so that the next choice enumerates again.
  virtual void ResetDeviceList() = 0;
  virtual std::string NoDevicesText() = 0;
  // The configure step; raises its error when it cannot run.
  virtual void RunConfigureDialog() = 0;
};

struct SDKStartResultC {
  int32_t model;          // the matched model number
  std::string modelText;  // its text as the settings give it
};

// Runs the search until a device is open and identified; raises
// PIX_ERR_NOTCONFIGURED after ten automatic choices or when the settings are
// still unusable after the configure step ran once.
SDKStartResultC SDKRunStartSequence(SDKStartHostC& host);
