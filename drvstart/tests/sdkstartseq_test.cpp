/*
 * Runs SDKRunStartSequence against an in-memory host and checks which model it settles on, which
 * error it ends with and how often it opened, closed, chose a device or asked for configuration.
 * Each test fills the host's settings, reachable connections and device list first, then starts
 * the sequence, which calls back into the host. Those callbacks change the same fields, so a
 * device choice or a configure step made in one try is what the next try reads. The counters
 * afterwards show the path taken, which the result alone would not tell.
 */
#include "drvstart/sdkstartseq.h"

#include <gtest/gtest.h>

#include <functional>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "tags/deviceselect.h"

namespace {

// A driver with settings, a model list, a set of reachable connections and
// a configure step, all in memory.
class FakeHost : public SDKStartHostC {
 public:
  // Present but empty by default, which is not the same as nullopt. With it empty, a model given
  // in iniModel alone is still found.
  std::optional<std::string> scannerId = std::string();
  std::string iniModel, iniConnection;
  // Model numbers in these tests are 150 plus the position in this list: the first entry is 150,
  // the second 151.
  std::vector<std::string> models = {"Zerin VZ-5280CII"};
  // connection -> the identification the device answers (open fails when absent)
  std::vector<std::pair<std::string, std::string>> connections;
  int32_t openError = PIX_ERR_NODEVICE;  // what opening an absent connection throws
  std::vector<std::string> devices;      // what the device tag lists
  std::string expected = "ID";
  std::function<void(FakeHost&)> dialog;

  int dialogRuns = 0, opens = 0, closes = 0, initializations = 0, deviceTextsSet = 0;
  int32_t model = -1;
  std::string openConnection;

  std::optional<std::string> ScannerIdText() override { return scannerId; }
  std::string IniModel() override { return iniModel; }
  std::string IniConnection() override { return iniConnection; }
  std::vector<std::string> Models() override { return models; }
  int32_t FindLong(int32_t, int32_t, int32_t fallback) override { return fallback; }
  // Builds the identification expected of a model from its number, so model 150 expects "ID150".
  // Other keys answer empty text.
  std::string FindText(int32_t m, int32_t key, const std::string&) override {
    return key == 12001 ? expected + std::to_string(m) : "";
  }
  void InitializeDeviceOnce(int32_t) override { ++initializations; }
  // Counts the attempt before looking the connection up, so failed opens are in the count too.
  // openConnection changes only on success.
  void OpenDevice(const std::string& connection) override {
    ++opens;
    for (auto& c : connections)
      if (c.first == connection) {
        openConnection = connection;
        return;
      }
    SDKThrow(openError);
  }
  // Compares with the identification of the connection now open. With none open, no entry fits and
  // the answer is false.
  bool MatchDevice(const std::string& id, const std::string&, int32_t) override {
    for (auto& c : connections)
      if (c.first == openConnection) return c.second == id;
    return false;
  }
  bool IsSimulated() override { return openConnection == "None"; }
  bool AcceptDevice(const std::string&) override { return true; }
  void CloseDevice() override {
    ++closes;
    openConnection.clear();
  }
  void SetModelNumber(int32_t m) override { model = m; }
  void SetScannerId(const std::string& m) override { scannerId = m; }
  std::vector<std::string> DeviceChoices() override { return devices; }
  void RestoreDeviceCurrentOnly() override {}
  // Stands in for the settings write behind a device choice: "Zerin VZ-5280CII on None" becomes
  // model "Zerin VZ-5280CII" and connection "None". A text that does not split is counted but
  // leaves both settings alone.
  void SetDeviceText(const std::string& device) override {
    ++deviceTextsSet;
    if (auto parts = SplitDeviceText(device)) {
      iniModel = parts->model;
      iniConnection = parts->connection;
    }
  }
  void ResetDeviceList() override {}
  std::string NoDevicesText() override { return "No Devices Found"; }
  void RunConfigureDialog() override {
    ++dialogRuns;
    if (dialog) dialog(*this);
  }
};

// Returns the code the sequence threw, or 0 when it started. Exceptions of other types pass
// through and fail the test.
int32_t StartError(FakeHost& host) {
  try {
    SDKRunStartSequence(host);
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}

TEST(StartSequence, ConfiguredModelIsFoundWithoutRegardToCase) {
  FakeHost host;
  host.iniModel = "zerin vz-5280cii";
  host.iniConnection = "STI - 0001";
  host.connections = {{"STI - 0001", "ID150"}};
  auto result = SDKRunStartSequence(host);
  EXPECT_EQ(result.model, 150);
  EXPECT_EQ(host.model, 150);
  EXPECT_EQ(host.dialogRuns, 0);
  EXPECT_EQ(host.openConnection, "STI - 0001");
}

// No model is configured, so the single listed device is taken. "Zerin VZ" is a prefix of the full
// name; settling on it would give 150, whose "ID150" does not match the device's "ID151".
TEST(StartSequence, OneDeviceFoundIsChosenAutomaticallyAndTheLongerModelWins) {
  FakeHost host;
  host.models = {"Zerin VZ", "Zerin VZ-5280CII"};
  host.iniConnection = "None";
  host.connections = {{"None", "ID151"}};
  host.devices = {"Zerin VZ-5280CII on None"};
  auto result = SDKRunStartSequence(host);
  EXPECT_EQ(result.model, 151);
  EXPECT_EQ(host.scannerId, "Zerin VZ-5280CII");
  EXPECT_EQ(host.iniConnection, "None");
  EXPECT_EQ(host.dialogRuns, 0);
}

// Something else at the configured connection (another model, or the
// scanner in its boot loader): the configured scanner is not there.
TEST(StartSequence, MismatchingIdentificationLeadsToTheConfigureStepOnce) {
  FakeHost host;
  host.iniModel = "Zerin VZ-5280CII";
  host.iniConnection = "SCSI 2";
  host.connections = {{"SCSI 2", "OTHER"}};
  host.devices = {"No Devices Found"};
  EXPECT_EQ(StartError(host), PIX_ERR_NODEVICE);
  EXPECT_EQ(host.dialogRuns, 1);
  EXPECT_EQ(host.closes, 2);  // the mismatching device is closed after each try
  // The "No Devices Found" entry is a message, not a device, so it must not be chosen
  // automatically.
  EXPECT_EQ(host.deviceTextsSet, 0);
}

TEST(StartSequence, ConfigureStepThatFixesTheSettingsStarts) {
  FakeHost host;
  host.connections = {{"SCSI 3", "ID150"}};
  // Changes the settings from inside the configure step, as a user's choice would; the sequence
  // has to read them again afterwards to find model 150.
  host.dialog = [](FakeHost& h) {
    h.scannerId = "Zerin VZ-5280CII";
    h.iniConnection = "SCSI 3";
  };
  EXPECT_EQ(SDKRunStartSequence(host).model, 150);
  EXPECT_EQ(host.dialogRuns, 1);
}

// Settings that name no scanner the driver knows leave it not configured; a
// configured scanner that is not there (after the configure step found no
// other) answers the device's own not-found code, whether the step was shown
// or nobody was there to answer it.
TEST(StartSequence, UnknownModelAndAbsentDeviceGoToConfiguration) {
  FakeHost unknown;
  unknown.iniModel = "Zerin VZ-9999";
  unknown.iniConnection = "None";
  unknown.connections = {{"None", "ID150"}};
  EXPECT_EQ(StartError(unknown), PIX_ERR_NOTCONFIGURED);
  // With no known model there is nothing to identify a device against, so the reachable connection
  // is not even opened.
  EXPECT_EQ(unknown.opens, 0);

  for (const bool attended : {true, false}) {
    for (const int32_t notFound : {PIX_ERR_NODEVICE, PIX_ERR_BADADAPTER}) {
      SCOPED_TRACE(testing::Message() << attended << " " << notFound);
      FakeHost absent;
      absent.iniModel = "Zerin VZ-5280CII";
      absent.iniConnection = "STI - gone";
      absent.openError = notFound;
      // A throwing step stands for nobody being there to answer. Its own code must not replace the
      // not-found code of the open before it.
      if (!attended) absent.dialog = [](FakeHost&) { SDKThrow(PIX_ERR_NOTCONFIGURED); };
      EXPECT_EQ(StartError(absent), notFound);
      // A step that returns leads to a second open; one that throws ends the sequence after the
      // first.
      EXPECT_EQ(absent.opens, attended ? 2 : 1);
      EXPECT_EQ(absent.dialogRuns, 1);
    }
  }
}

// These codes mean that the device exists but is not usable at present. Configuring again would
// not help, so the first failed open ends the start with its own code.
TEST(StartSequence, AConfiguredDeviceThatCannotBeUsedNowKeepsItsError) {
  for (int32_t error : {PIX_ERR_DEVICEBUSY, PIX_ERR_RESERVATION, PIX_ERR_TIMEOUT, PIX_ERR_HARDWARE}) {
    FakeHost host;
    host.iniModel = "Zerin VZ-5280CII";
    host.iniConnection = "STI - held";
    host.openError = error;
    EXPECT_EQ(StartError(host), error);
    EXPECT_EQ(host.dialogRuns, 0);
    EXPECT_EQ(host.opens, 1);
  }
}

TEST(StartSequence, AutomaticChoiceThatNeverOpensStopsAfterTenTries) {
  FakeHost host;
  host.devices = {"Zerin VZ-5280CII on STI - gone"};
  EXPECT_EQ(StartError(host), PIX_ERR_NOTCONFIGURED);
  // The settings start empty, so one choice comes before the first open. Ten failed opens then go
  // with 1 + 10 = 11 choices.
  EXPECT_EQ(host.deviceTextsSet, 11);
  EXPECT_EQ(host.opens, 10);
  EXPECT_EQ(host.dialogRuns, 0);
}

}  // namespace
