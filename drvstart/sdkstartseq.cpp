#include "drvstart/sdkstartseq.h"

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "tags/deviceselect.h"

namespace {

constexpr int32_t kKeyInquiryLength = 12000;
constexpr int32_t kKeyInquiryData = 12001;
constexpr int32_t kKeyInquiryMask = 12002;
constexpr int32_t kKeyOpenTimeout = 12003;

// Opens the connection and checks it against the model's identification:
// 0, or the not-found code of a device that is not there.
int32_t OpenAndIdentify(SDKStartHostC& host, int32_t model, const std::string& connection) {
  host.InitializeDeviceOnce(host.FindLong(kFirstModelNumber, kKeyOpenTimeout, 1000));
  try {
    host.OpenDevice(connection);
  } catch (const SDKErrorC& e) {
    // Only a device that is not there leads to the configuration; a busy,
    // held, reserved, faulty or hung one keeps its own error, so that the
    // user is not sent to configure a scanner that is configured.
    if (e.code != PIX_ERR_NODEVICE && e.code != PIX_ERR_BADADAPTER) throw;
    return e.code;
  }
  const int32_t length = host.FindLong(model, kKeyInquiryLength, 36);
  const std::string identification = host.FindText(model, kKeyInquiryData, "");
  const std::string mask = host.FindText(model, kKeyInquiryMask, "");
  if (host.MatchDevice(identification, mask, length) && (host.IsSimulated() || host.AcceptDevice(identification)))
    return 0;
  // Something else answers there (another model, or the scanner in its
  // boot loader): the configured scanner is not there.
  host.CloseDevice();
  return PIX_ERR_NODEVICE;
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

    // A scanner the settings name that is not there: when nothing else is
    // found or chosen, the start answers the device's not-found code, not
    // that the driver is not configured.
    int32_t configuredMissing = 0;
    if (!model.empty() && !connection.empty()) {
      if (auto index = FindModelNoCase(models, model)) {
        const int32_t number = kFirstModelNumber + static_cast<int32_t>(*index);
        host.SetModelNumber(number);
        configuredMissing = OpenAndIdentify(host, number, connection);
        if (configuredMissing == 0) return {number, model};
      }
    }
    const int32_t unusable = configuredMissing ? configuredMissing : PIX_ERR_NOTCONFIGURED;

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
    if (dialogShown) SDKThrow(unusable);
    dialogShown = true;
    try {
      host.RunConfigureDialog();
    } catch (const SDKErrorC& e) {
      // Nobody to configure the driver: it ends as what it is.
      if (e.code != PIX_ERR_NOTCONFIGURED) throw;
      SDKThrow(unusable);
    }
  }
}
