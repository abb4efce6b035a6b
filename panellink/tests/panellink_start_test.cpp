// Starting the panel program: its path and arguments, a programs folder with
// a blank in its name, and the bounded wait for the new program.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "panellinktest.h"
#include "tests/plantedfile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTestKey = "Software\\VzPanelLinkTest";

std::string Recorded(const char* name) { return PanelString(kTestKey, name); }

// Waits (bounded) until a panel window is there, or gone.
bool WaitForPanelWindow(bool present) {
  for (int i = 0; i < 200; ++i) {
    if ((FindWindowA(kPanelWindowClass, nullptr) != nullptr) == present) return true;
    Sleep(50);
  }
  return false;
}

// The test panel program installed as the panel program, and as C:\Program.exe,
// which an unquoted start of "C:\Program Files\..." would run instead.
class OpenPanelTest : public PanelLinkTest {
 protected:
  void SetUp() override {
    PanelLinkTest::SetUp();
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    char programs[MAX_PATH] = {};
    DWORD size = sizeof programs;
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                           RRF_RT_REG_SZ, nullptr, programs, &size),
              ERROR_SUCCESS);
    ASSERT_NE(std::string(programs).find(' '), std::string::npos) << "the programs folder should hold a blank";
    folder_ = fs::path(programs) / "Zerin Electronics" / "Marquell";
    installed_ = std::make_unique<vztest::PlantedFile>(folder_ / "deskpanel.exe", "testdeskpanel.exe");
    decoy_ = fs::path(programs).root_path() / "Program.exe";
    fs::copy_file("testdeskpanel.exe", decoy_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    // A started panel program ends on the close message; its file can go
    // once it has ended.
    std::error_code ec;
    fs::remove(decoy_, ec);
    for (int i = 0; i < 200 && FindWindowA(kPanelWindowClass, nullptr) != nullptr; ++i) {
      ClosePanel(handle_);
      Sleep(100);
    }
    installed_.reset();  // the installed panel program back in its place
    SetEnvironmentVariableA("VZ_TESTPANEL_DELAY", nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
    PanelLinkTest::TearDown();
  }
  fs::path folder_, decoy_;
  std::unique_ptr<vztest::PlantedFile> installed_;
};

TEST_F(OpenPanelTest, StartsThePanelQuotedWithOrWithoutItsSplash) {
  const int32_t h = Handle();
  const std::string quoted = "\"" + (folder_ / "deskpanel.exe").string() + "\"";
  EXPECT_EQ(OpenPanel(h, 0x100), 0);  // only the low byte counts: no splash
  ASSERT_TRUE(WaitForPanelWindow(true));
  EXPECT_EQ(Recorded("deskpanel"), quoted + " /NoSplash");
  EXPECT_EQ(Recorded("hijacked"), "<none>");
  EXPECT_EQ(ClosePanel(h), 0);
  ASSERT_TRUE(WaitForPanelWindow(false));

  EXPECT_EQ(OpenPanel(h, 1), 0);
  ASSERT_TRUE(WaitForPanelWindow(true));
  EXPECT_EQ(Recorded("deskpanel"), quoted);
  EXPECT_EQ(Recorded("hijacked"), "<none>");
}

TEST_F(OpenPanelTest, TheWaitForAStartingPanelHonoursTheDriversCancel) {
  const int32_t h = Handle();
  SetEnvironmentVariableA("VZ_TESTPANEL_DELAY", "4000");
  std::atomic<bool> cancel{false};
  ASSERT_EQ(SetPanelCancelCheck(
                h, [](void* c) -> int32_t { return static_cast<std::atomic<bool>*>(c)->load(); }, &cancel),
            0);
  std::thread driver([&] {
    Sleep(500);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenPanel(h, 0), int32_t(ERROR_CANCELLED));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  driver.join();
  SetPanelCancelCheck(h, nullptr, nullptr);
  // The program started all the same; it comes up by itself.
  EXPECT_TRUE(WaitForPanelWindow(true));
}

TEST_F(OpenPanelTest, AMissingProgramGivesTheSystemError) {
  std::error_code ec;
  fs::remove(folder_ / "deskpanel.exe", ec);
  EXPECT_EQ(OpenPanel(Handle(), 0), int32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Recorded("hijacked"), "<none>");
}

}  // namespace
