#include "drvstart/sdkstartseq.h"

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "tags/deviceselect.h"

namespace {

constexpr int32_t kKeyInquiryLength = 12000;
constexpr int32_t kKeyInquiryData = 12001;
constexpr int32_t kKeyInquiryMask = 12002;
constexpr int32_t kKeyOpenTimeout = 12003;

// Opens the connection and checks it against the model's identification.
bool OpenAndIdentify(SDKStartHostC& host, int32_t model, const std::string& connection) {
  host.InitializeDeviceOnce(host.FindLong(kFirstModelNumber, kKeyOpenTimeout, 1000));
  try {
    host.OpenDevice(connection);
  } catch (const SDKErrorC& e) {
    // Only a device that is not there makes the driver unconfigured; a busy,
    // held, reserved, faulty or hung one keeps its own error, so that the
    // user is not sent to configure a scanner that is configured.
    if (e.code != PIX_ERR_NODEVICE && e.code != PIX_ERR_BADADAPTER) throw;
    return false;
  }
  const int32_t length = host.FindLong(model, kKeyInquiryLength, 36);
  const std::string identification = host.FindText(model, kKeyInquiryData, "");
  const std::string mask = host.FindText(model, kKeyInquiryMask, "");
  if (host.MatchDevice(identification, mask, length) && (host.IsSimulated() || host.AcceptDevice(identification)))
    return true;
  host.CloseDevice();
  return false;
}

}  // namespace

SDKStartResultC SDKRunStartSequence(SDKStartHostC& host) {
  int automaticChoices = 0;
  bool dialogShown = false;
  const std::vector<std::string> models = host.Models();

  for (;;) {
    std::string model = host.ScannerIdText().value_or("");
    if (model.empty()) model = host.IniModel();
    const std::string connection = host.IniConnection();

    if (!model.empty() && !connection.empty()) {
      if (auto index = FindModelNoCase(models, model)) {
        const int32_t number = kFirstModelNumber + static_cast<int32_t>(*index);
        host.SetModelNumber(number);
        if (OpenAndIdentify(host, number, connection)) return {number, model};
      }
    }

    // Configuration: one device found chooses itself.
    const std::vector<std::string> devices = host.DeviceChoices();
    std::optional<size_t> picked;
    if (devices.size() == 1 && devices[0] != host.NoDevicesText()) {
      host.SetDeviceText(devices[0]);
      picked = PickModelForDevice(models, devices[0]);
    }
    if (picked) {
      if (++automaticChoices > kMaxAutomaticChoices) SDKThrow(PIX_ERR_NOTCONFIGURED);
      host.SetScannerId(models[*picked]);
      host.SetModelNumber(kFirstModelNumber + static_cast<int32_t>(*picked));
      host.RestoreDeviceCurrentOnly();
      continue;
    }
    host.ResetDeviceList();
    if (dialogShown) SDKThrow(PIX_ERR_NOTCONFIGURED);
    dialogShown = true;
    host.RunConfigureDialog();
  }
}
