// Start and end of a driver instance through PixMain, as an application
// drives it, on the simulated connection.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "isis/sdkisis.h"
#include "isis/tests/isistest.h"

namespace {

// Every test here goes through this one section of SETSCAN.INI, so two of them must not run at the
// same time.
constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";

// Owns one loaded DLL and at most one instance in it. The order is construction, Loaded, Open,
// Start, then the tag calls. Send calls through m_entry without a check, so a test has to assert
// Loaded first. Declare it after Settings and Scenario: locals are destroyed in reverse, so the
// instance ends and the DLL is let go before the section and the scenario are removed.
class Driver {
 public:
  Driver() {
    _putenv("VZ_UNATTENDED=1");
    m_module = LoadLibraryA("VZ5280II.dll");
    if (m_module) m_entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(m_module, "PixMain"));
  }
  ~Driver() {
    // The instance has to end first, because m_entry points into the DLL that FreeLibrary lets go.
    if (m_handle) End();
    if (m_module) FreeLibrary(m_module);
  }
  bool Loaded() const { return m_entry != nullptr; }

  int32_t Open() {
    // The link carries the entry point in and the new instance's handle out. It starts with a zero
    // handle, so if an open fails without filling it in, m_handle stays 0 and the destructor sends
    // no end message.
    SDKDriverLink link{m_entry, 0, 0, 0};
    int32_t r = m_entry(0, PIX_DRV_NDRIVER, 0, &link);
    m_handle = link.hDriver;
    return r;
  }
  int32_t Start() { return Send(PIX_DRV_SDRIVER, 0, nullptr); }
  int32_t End() {
    int32_t r = Send(PIX_DRV_EDRIVER, 0, nullptr);
    // Cleared whatever the driver answered, so the destructor does not end the same instance a
    // second time.
    m_handle = 0;
    return r;
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) {
    return m_entry(m_handle, message, lParam1, lParam2);
  }

  int32_t GetLong(uint16_t tag, uint16_t index = 0) {
    // An unlikely start value: if the driver writes nothing, the caller's comparison fails on -999
    // rather than on a plausible 0.
    int32_t v = -999;
    EXPECT_EQ(Send(PIX_TAG_GET_LONG, Tag(tag, index), &v), 0) << std::hex << tag;
    return v;
  }
  int32_t SetLong(uint16_t tag, int32_t value) {
    // The value itself travels in the pointer parameter, not its address; rationals and texts are
    // passed by address.
    return Send(PIX_TAG_SET_LONG, Tag(tag), reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  }
  std::string GetAscii(uint16_t tag) {
    char text[256] = {};
    // For a text, the upper part of the tag parameter tells the driver the buffer size, here 256
    // bytes.
    EXPECT_EQ(Send(PIX_TAG_GET_ASCII, Tag(tag, sizeof text), text), 0) << std::hex << tag;
    return text;
  }
  int32_t SetAscii(uint16_t tag, const char* text) {
    return Send(PIX_TAG_SET_ASCII, Tag(tag), const_cast<char*>(text));
  }
  std::pair<int32_t, int32_t> GetRational(uint16_t tag) {
    int32_t v[2] = {-1, -1};
    EXPECT_EQ(Send(PIX_TAG_GET_RATIONAL, Tag(tag), v), 0);
    return {v[0], v[1]};
  }
  int32_t SetRational(uint16_t tag, int32_t num, int32_t den) {
    int32_t v[2] = {num, den};
    return Send(PIX_TAG_SET_RATIONAL, Tag(tag), v);
  }
  int32_t ChoiceCount(uint16_t tag) {
    uint16_t n = 0;
    EXPECT_EQ(Send(PIX_CHOICE_GET_COUNT, Tag(tag), &n), 0);
    return n;
  }

 private:
  HMODULE m_module = nullptr;
  SDKEntryProc m_entry = nullptr;
  uintptr_t m_handle = 0;
};

// The driver's section of SETSCAN.INI for one test, emptied afterwards.
class Settings {
 public:
  // A null argument leaves its key out altogether, which is how a test gets an unconfigured
  // driver. The section is emptied first, so keys left by an interrupted run cannot count as
  // configuration.
  Settings(const char* model, const char* connection) {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    if (model) WritePrivateProfileStringA(kSection, "Model", model, kIni);
    if (connection) WritePrivateProfileStringA(kSection, "Connection", connection, kIni);
  }
  ~Settings() { WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni); }
  // A missing key reads as an empty string.
  static std::string Read(const char* key) {
    char text[256] = {};
    GetPrivateProfileStringA(kSection, key, "", text, sizeof text, kIni);
    return text;
  }
};

constexpr uint16_t TAG_SCANNERID = 0x50A;
constexpr uint16_t TAG_CONFIG_1 = 0x601;
constexpr uint16_t TAG_XRESOLUTION = 0x11A;
constexpr uint16_t TAG_IMAGEWIDTH = 0x100;
constexpr uint16_t TAG_IMAGELENGTH = 0x101;
constexpr uint16_t TAG_PAGESIZE = 0x50E;
constexpr uint16_t TAG_NOPAGE_TIMEOUT = 0x14F1;
constexpr uint16_t TAG_SCANTYPE = 0x514;

TEST(DriverStart, ConfiguredModelIsFoundWithoutRegardToCase) {
  Settings settings("zerin VZ-5280cii", "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Open(), 0);
  int32_t visibleBefore = -1;
  // Asked on both sides of the start, since the number for tag 0 has to grow once the instance is
  // started.
  d.Send(PIX_TAG_GET_LENGTH, Tag(0), &visibleBefore);
  ASSERT_EQ(d.Start(), 0);
  int32_t visibleAfter = -1;
  d.Send(PIX_TAG_GET_LENGTH, Tag(0), &visibleAfter);
  EXPECT_GT(visibleAfter, visibleBefore);
  // The name comes back in the spelling of the settings, not as "Zerin VZ-5280CII".
  EXPECT_EQ(d.GetAscii(TAG_SCANNERID), "zerin VZ-5280cii");
  EXPECT_EQ(d.GetRational(TAG_XRESOLUTION), std::make_pair(200, 1));
  EXPECT_EQ(d.GetAscii(TAG_PAGESIZE), "Letter - 8.5 x 11 in");
  // Size follows from page and resolution: 8.5 in x 200 dpi = 1700 and 11 in x 200 dpi = 2200.
  EXPECT_EQ(d.GetLong(TAG_IMAGEWIDTH), 1700);
  EXPECT_EQ(d.GetLong(TAG_IMAGELENGTH), 2200);
  EXPECT_EQ(d.End(), 0);
}

// The virtual scanner of one test, chosen by a scenario file.
class Scenario {
 public:
  // Must exist before the driver starts. The file is closed before its path is published in the
  // environment, so a reader finds the whole text. The file name is fixed, so only one scenario
  // can exist at a time.
  explicit Scenario(const char* text) {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    m_path = std::string(dir) + "driverstart_scenario.txt";
    if (FILE* f = std::fopen(m_path.c_str(), "w")) {
      std::fputs(text, f);
      std::fclose(f);
    }
    _putenv_s("VZSIM_SCENARIO", m_path.c_str());
  }
  ~Scenario() {
    // An empty value removes the variable from the environment, so later tests do not see this
    // scenario.
    _putenv_s("VZSIM_SCENARIO", "");
    DeleteFileA(m_path.c_str());
  }

 private:
  std::string m_path;
};

TEST(DriverStart, UnconfiguredDriverChoosesTheStillImageScanner) {
  Settings settings(nullptr, nullptr);
  Scenario scanner("model VZ-5280CII\nconnection usb\n");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Open(), 0);
  ASSERT_EQ(d.Start(), 0);
  EXPECT_EQ(d.GetAscii(TAG_SCANNERID), "Zerin VZ-5280CII");
  EXPECT_EQ(Settings::Read("Model"), "Zerin VZ-5280CII");
  // rfind limited to position 0 is a prefix test: only the kind of connection is checked, not the
  // device name after it.
  EXPECT_EQ(Settings::Read("Connection").rfind("STI - ", 0), 0u) << Settings::Read("Connection");
  EXPECT_EQ(d.End(), 0);
}

TEST(DriverStart, UnconfiguredDriverChoosesTheAspiScanner) {
  Settings settings(nullptr, nullptr);
  Scenario scanner("model VZ-5280CII\nconnection scsi\nscsi 0 4\n");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Open(), 0);
  ASSERT_EQ(d.Start(), 0);
  EXPECT_EQ(Settings::Read("Connection").rfind("SCSI", 0), 0u) << Settings::Read("Connection");
  EXPECT_EQ(d.End(), 0);
}

TEST(DriverStart, AnOlderScannerStartsAsItsOwnModel) {
  // The older model answers INQUIRY with its own product: only its model
  // matches, so the one device chooses itself as that model.
  Settings settings(nullptr, nullptr);
  Scenario scanner("model VZ-5280C\nconnection scsi\nscsi 0 4\n");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Open(), 0);
  ASSERT_EQ(d.Start(), 0);
  EXPECT_EQ(d.GetAscii(TAG_SCANNERID), "Zerin VZ-5280C");
  EXPECT_EQ(Settings::Read("Model"), "Zerin VZ-5280C");
  EXPECT_EQ(d.End(), 0);
}

TEST(DriverStart, AScannerOfTheOtherModelStartsAsWhatItIs) {
  // The configured connection answers as the other model: the configuration
  // step takes the one device it finds, as the model it is, over Still Image
  // as over ASPI.
  struct Row {
    const char* configured;
    const char* connection;
    const char* scenario;
    const char* model;
  } rows[] = {
      {"Zerin VZ-5280CII", "STI - 0000", "model VZ-5280C\nconnection usb\n", "Zerin VZ-5280C"},
      {"Zerin VZ-5280C", "STI - 0000", "model VZ-5280CII\nconnection usb\n", "Zerin VZ-5280CII"},
      {"Zerin VZ-5280CII", "SCSI 0-4", "model VZ-5280C\nconnection scsi\nscsi 0 4\n", "Zerin VZ-5280C"},
  };
  // Settings, scenario and driver are made anew for each row and destroyed at the end of its pass,
  // so no row inherits the model or connection stored by the one before.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.configured) + " on " + row.scenario);
    Settings settings(row.configured, row.connection);
    Scenario scanner(row.scenario);
    Driver d;
    ASSERT_TRUE(d.Loaded());
    ASSERT_EQ(d.Open(), 0);
    ASSERT_EQ(d.Start(), 0);
    EXPECT_EQ(d.GetAscii(TAG_SCANNERID), row.model);
    EXPECT_EQ(Settings::Read("Model"), row.model);
    // The same device, under the name the device list gives it.
    const std::string chosen = Settings::Read("Connection");
    // Four characters are enough to tell "STI " from "SCSI"; the rest of the name may differ from
    // the configured one.
    EXPECT_EQ(chosen.substr(0, 4), std::string(row.connection).substr(0, 4)) << chosen;
    EXPECT_EQ(d.End(), 0);
  }
}

TEST(DriverStart, TagsAnswerThroughPixMain) {
  Settings settings("Zerin VZ-5280CII", "None");
  Driver d;
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Open(), 0);
  ASSERT_EQ(d.Start(), 0);
  struct Case {
    int32_t set, read;
  };
  // A value out of range is accepted but stored at the nearest limit: 50 becomes 100, 40000
  // becomes 32000, and 700 stays as it is.
  for (const Case& c : {Case{50, 100}, Case{40000, 32000}, Case{700, 700}}) {
    EXPECT_EQ(d.SetLong(TAG_NOPAGE_TIMEOUT, c.set), 0);
    EXPECT_EQ(d.GetLong(TAG_NOPAGE_TIMEOUT), c.read);
  }
  EXPECT_EQ(d.ChoiceCount(TAG_SCANTYPE), 3);
  EXPECT_EQ(d.SetAscii(TAG_PAGESIZE, "A4 - 210 x 297 mm"), 0);
  // 210 mm / 25.4 x 200 dpi = 1653.5, cut down to whole pixels.
  EXPECT_EQ(d.GetLong(TAG_IMAGEWIDTH), 1653);
  // A device text that the device list does not hold is refused.
  EXPECT_NE(d.SetAscii(TAG_CONFIG_1, "Zerin VZ-5280CII on STI - nowhere"), 0);
  // The refused text must not have changed the stored connection.
  EXPECT_EQ(Settings::Read("Connection"), "None");
  EXPECT_EQ(d.End(), 0);
}

TEST(DriverStart, SavedSettingsRestoreIntoAFreshInstance) {
  Settings settings("Zerin VZ-5280CII", "None");
  const char* file = "driverstart_test.ini";
  DeleteFileA("driverstart_test.ini");
  {
    Driver a;
    ASSERT_TRUE(a.Loaded());
    ASSERT_EQ(a.Open(), 0);
    ASSERT_EQ(a.Start(), 0);
    a.SetRational(TAG_XRESOLUTION, 300, 1);
    a.SetAscii(TAG_PAGESIZE, "Legal - 8.5 x 14 in");
    a.SetLong(TAG_NOPAGE_TIMEOUT, 1234);
    // The first parameter carries the address of the section name inside the file, the second the
    // file name.
    ASSERT_EQ(a.Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), const_cast<char*>(file)), 0);
    a.End();
  }
  Driver b;
  ASSERT_TRUE(b.Loaded());
  ASSERT_EQ(b.Open(), 0);
  ASSERT_EQ(b.Start(), 0);
  ASSERT_EQ(b.Send(PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("Profile"), const_cast<char*>(file)), 0);
  EXPECT_EQ(b.GetRational(TAG_XRESOLUTION), std::make_pair(300, 1));
  EXPECT_EQ(b.GetAscii(TAG_PAGESIZE), "Legal - 8.5 x 14 in");
  EXPECT_EQ(b.GetLong(TAG_NOPAGE_TIMEOUT), 1234);
  // Never set directly: 14 in x 300 dpi = 4200, so page size and resolution must both have been
  // restored and applied together.
  EXPECT_EQ(b.GetLong(TAG_IMAGELENGTH), 4200);
  b.End();
  DeleteFileA(file);
}

}  // namespace
