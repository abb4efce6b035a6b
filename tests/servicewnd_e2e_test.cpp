// The driver's service window against the virtual scanner over Still Image:
// requests from the installed panel program in another process run, with
// their data and sense crossing the process boundary; requests from any
// other process, or naming another process, are refused; the calibration
// tables go only into the panel's memory; the window lives from the driver's
// start to its end, whatever other processes send it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "device/serviceproxy.h"
#include "isis/sdkisis.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/calibration.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/plantedfile.h"

namespace {

namespace fs = std::filesystem;

const int g_unattended = _putenv("VZ_UNATTENDED=1");
constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";

// One scanner for the whole program: the transport DLLs read the scenario
// once and keep its state open.
ScenarioFolder g_scanner("vzsvcwnd-", "model VZ-5280CII\nconnection usb\n");

// Runs a program with the arguments; its output (bounded wait).
std::string Run(const std::string& program, const std::string& arguments) {
  std::string output = vztest::RunChild("\"" + program + "\" " + arguments, 60000).output;
  std::erase(output, '\r');
  return output;
}

// The peer as any program: run from the build folder.
std::string RunPeer(const std::string& arguments) { return Run("servicepeer.exe", arguments); }

// The peer installed as the panel program (the maker's folder under
// ProgramFilesDir), for the life of the object; a program already installed
// there is put back afterwards.
class InstalledPanel {
 public:
  InstalledPanel() {
    char programs[MAX_PATH] = {};
    DWORD size = sizeof programs;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     RRF_RT_REG_SZ, nullptr, programs, &size) != ERROR_SUCCESS)
      return;
    m_program = fs::path(programs) / "Zerin Electronics" / "Marquell" / "deskpanel.exe";
    m_planted = std::make_unique<vztest::PlantedFile>(m_program, "servicepeer.exe");
  }
  InstalledPanel(const InstalledPanel&) = delete;
  InstalledPanel& operator=(const InstalledPanel&) = delete;

  bool Installed() const { return m_planted && m_planted->Planted(); }
  std::string Run(const std::string& arguments) const { return ::Run(m_program.string(), arguments); }

 private:
  fs::path m_program;
  std::unique_ptr<vztest::PlantedFile> m_planted;
};

// The line of one step of the peer's output.
std::string Line(const std::string& output, const std::string& step) {
  const size_t at = output.find(step + " answer=");
  if (at == std::string::npos) return "(no line for " + step + ")\n" + output;
  return output.substr(at, output.find('\n', at) - at);
}

std::string Hex8(uint8_t (*value)(int)) {
  std::string s;
  char b[4];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(b, sizeof b, "%02X", value(i));
    s += b;
  }
  return s;
}

// A started driver against its own virtual scanner.
class ServiceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    ASSERT_NE(entry, nullptr);
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    EXPECT_EQ(FindWindowA(vz::kServiceWindowClass, nullptr), nullptr);
    ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  }
  void TearDown() override {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  }

  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
};

TEST_F(ServiceWindowTest, ThePanelsRequestsRunWithTheirDataAndSense) {
  const InstalledPanel panel;
  ASSERT_TRUE(panel.Installed());
  const std::string out = panel.Run("--panel inquiry bad-inquiry long-cdb huge-data");
  ASSERT_NE(out.find("service=1"), std::string::npos) << out;
  // INQUIRY: the vendor and model come back into the peer's buffer.
  const std::string inquiry = Line(out, "inquiry");
  EXPECT_NE(inquiry.find("answer=1 status=12345 sense=0000"), std::string::npos) << inquiry;
  EXPECT_NE(inquiry.find("5A4552494E202020"
                         "565A2D35323830434949"),
            std::string::npos)
      << inquiry;  // "ZERIN   VZ-5280CII"
  // A failing data-in: the code and the scanner's sense (illegal request,
  // invalid field in CDB) are in the block.
  const std::string failed = Line(out, "bad-inquiry");
  EXPECT_NE(failed.find("answer=1 status=-"), std::string::npos) << failed;
  EXPECT_NE(failed.find("sense=7000050000000006000000002400"), std::string::npos) << failed;
  // Impossible lengths never run and never report success.
  EXPECT_NE(Line(out, "long-cdb").find("answer=1 status=-4501 sense=0000000000000000000000000000 data=EEEE"),
            std::string::npos)
      << out;
  EXPECT_NE(Line(out, "huge-data").find("answer=1 status=-4500"), std::string::npos) << out;
}

TEST_F(ServiceWindowTest, OnlyThePanelProcessIsServed) {
  // The panel's window belongs to this process: a peer without one is an
  // intruder, even naming its own process id.
  TestPanel panel;
  const std::string intruder = RunPeer("inquiry set-pid");
  EXPECT_NE(Line(intruder, "inquiry").find("answer=0 status=12345 sense=0000000000000000000000000000 data=EEEE"),
            std::string::npos)
      << intruder;
  EXPECT_NE(Line(intruder, "set-pid").find("answer=0"), std::string::npos) << intruder;
  panel.Close();

  // A window of the panel's class in a program that is not the installed
  // panel program does not make that program the panel.
  const std::string lookalike = RunPeer("--panel inquiry set-pid contrast");
  EXPECT_NE(Line(lookalike, "inquiry").find("answer=0 status=12345 sense=0000000000000000000000000000 data=EEEE"),
            std::string::npos)
      << lookalike;
  EXPECT_NE(Line(lookalike, "set-pid").find("answer=0"), std::string::npos) << lookalike;
  EXPECT_EQ(Line(lookalike, "contrast"), "contrast answer=0 data=EEEEEEEEEEEEEEEE") << lookalike;

  // The panel in another process may not name a third one (here, this one).
  const InstalledPanel installed;
  ASSERT_TRUE(installed.Installed());
  const std::string forged =
      installed.Run("--panel --pid " + std::to_string(GetCurrentProcessId()) + " inquiry set-pid");
  EXPECT_NE(Line(forged, "inquiry").find("answer=0 status=12345"), std::string::npos) << forged;
  EXPECT_NE(Line(forged, "set-pid").find("answer=0"), std::string::npos) << forged;
}

TEST_F(ServiceWindowTest, TablesGoOnlyIntoTheNamedPanelProcess) {
  const InstalledPanel panel;
  ASSERT_TRUE(panel.Installed());
  const std::string out =
      panel.Run("--panel contrast set-pid contrast brightness threshold threshold-side2 contrast-column3");
  // Before the panel named itself nothing is written.
  const size_t first = out.find("contrast answer=");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.substr(first, out.find('\n', first) - first), "contrast answer=0 data=EEEEEEEEEEEEEEEE") << out;
  EXPECT_NE(Line(out, "set-pid").find("answer=1"), std::string::npos) << out;
  const size_t second = out.find("contrast answer=", first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_EQ(out.substr(second, out.find('\n', second) - second),
            "contrast answer=1 data=" + Hex8([](int i) { return vzsim::factoryContrast(4, 0, i); }))
      << out;
  EXPECT_EQ(Line(out, "brightness"),
            "brightness answer=1 data=" + Hex8([](int i) { return vzsim::factoryBrightness(0, i); }));
  EXPECT_EQ(Line(out, "threshold"), "threshold answer=1 data=" + Hex8([](int i) { return vzsim::factorySlice(0, i); }));
  EXPECT_EQ(Line(out, "threshold-side2"), "threshold-side2 answer=0 data=EEEEEEEEEEEEEEEE");
  // This model keeps a contrast table in column 3.
  EXPECT_EQ(Line(out, "contrast-column3"),
            "contrast-column3 answer=1 data=" + Hex8([](int i) { return vzsim::factoryContrast(4, 3, i); }));
}

// Another process cannot end the window: not with its end message (posted
// or sent), a close, or a quit posted to its thread; it ends with the driver.
TEST_F(ServiceWindowTest, OnlyTheDriverEndsTheWindow) {
  HWND service = FindWindowA(vz::kServiceWindowClass, nullptr);
  ASSERT_NE(service, nullptr);
  const InstalledPanel panel;
  ASSERT_TRUE(panel.Installed());
  for (const char* step : {"end", "close", "quit"}) {
    const std::string out = RunPeer(step);
    EXPECT_EQ(Line(out, step), std::string(step) + " answer=1") << out;
    EXPECT_EQ(FindWindowA(vz::kServiceWindowClass, nullptr), service) << step;
    // The panel's requests are still served.
    const std::string served = panel.Run("--panel inquiry");
    EXPECT_NE(Line(served, "inquiry").find("answer=1 status=12345 sense=0000"), std::string::npos) << served;
  }
  ASSERT_EQ(entry(handle, PIX_DRV_EDRIVER, 0, nullptr), 0);
  handle = 0;
  EXPECT_EQ(FindWindowA(vz::kServiceWindowClass, nullptr), nullptr);
}

TEST_F(ServiceWindowTest, TheWindowAllowsSuspendOutsideAScanAndEndsWithTheDriver) {
  HWND service = FindWindowA(vz::kServiceWindowClass, nullptr);
  ASSERT_NE(service, nullptr);
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutA(service, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1, SMTO_ABORTIFHUNG, 5000, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  ASSERT_EQ(entry(handle, PIX_DRV_EDRIVER, 0, nullptr), 0);
  handle = 0;
  EXPECT_EQ(FindWindowA(vz::kServiceWindowClass, nullptr), nullptr);
  EXPECT_NE(RunPeer("inquiry").find("service=0"), std::string::npos);
}

}  // namespace
