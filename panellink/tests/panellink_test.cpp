// The link core under Wine: exports and ordinals, registration within and
// across processes, unknown handles, and the notifications with and
// without a panel.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "panellinktest.h"

namespace {

// Calls the exports of panellink.dll and checks the values they return, the messages a TestPanel
// has received and the registry values under kPanelKey. The fixtures are aliases of PanelLinkTest,
// which clears the panel key around each test and unregisters the driver that Handle() registered.
// Registering sends a message of its own, so tests that look at later messages clear the list
// first. Peer runs a second process over pipes, since handles are kept per process while
// IsDriverRegistered answers across processes.
TEST(PanelLinkExportsTest, OrdinalsFollowTheNamesAlphabetically) {
  const char* names[] = {"AttachPanel",
                         "ClosePanel",
                         "DetachPanel",
                         "DoRescan",
                         "GetCountOnlyStatus",
                         "GetDriverHelpPath",
                         "GetDriverLangID",
                         "GetPanelSetting",
                         "GetPanelStatusInfo",
                         "GetSeparatorStatus",
                         "IsDriverRegistered",
                         "IsPrescanChecked",
                         "LockSTI",
                         "OpenPanel",
                         "PrescanDialog",
                         "RegisterDriver",
                         "ScannerReadServiceData",
                         "SendDriverStatus",
                         "SendInterfaceToPanel",
                         "SendMeToPanel",
                         "SendScsiIdToPanel",
                         "SendSettingToPanel",
                         "SendStatusBarText",
                         "SetPanelCount",
                         "SetPanelStatusInfo",
                         "SetSimulationMode",
                         "ShowPanel",
                         "StopScan",
                         "UnregisterDriver",
                         "WaitForPanelButton"};
  HMODULE link = GetModuleHandleA("panellink.dll");
  ASSERT_NE(link, nullptr);
  // Ordinals count from 1 and the array from 0: ordinal 1 is names[0], ordinal 30 is names[29].
  // The bound has to match the array's length.
  for (int ordinal = 1; ordinal <= 30; ++ordinal) {
    const FARPROC byName = GetProcAddress(link, names[ordinal - 1]);
    EXPECT_NE(byName, nullptr) << names[ordinal - 1];
    // MAKEINTRESOURCEA puts the number where the name pointer goes, which makes GetProcAddress
    // look up by ordinal. Two failed lookups would compare equal, so the null check above is
    // needed as well.
    EXPECT_EQ(GetProcAddress(link, MAKEINTRESOURCEA(ordinal)), byName) << names[ordinal - 1];
  }
}

using RegistrationTest = PanelLinkTest;

// Registers directly instead of through Handle(), so TearDown knows none of these handles and the
// test has to unregister all of them itself.
TEST_F(RegistrationTest, HundredPerProcessTheNextRefusedWithoutAWord) {
  TestPanel panel;
  std::vector<int32_t> handles;
  for (int i = 0; i < 100; ++i) {
    handles.push_back(RegisterDriver());
    ASSERT_NE(handles.back(), 0) << i;
    if (i > 0) {
      EXPECT_EQ(handles[i], handles[i - 1] + 1);
    }
  }
  // Only the top four bits are compared. Freed numbers are not reused, so earlier tests in this
  // process may have moved the first handle past 0x10000000.
  EXPECT_EQ(handles[0] & 0xF0000000, 0x10000000);
  EXPECT_EQ(IsDriverRegistered(), 1);
  // All hundred registration messages have to be in before the list is cleared; a late one would
  // look like a message from the refused attempt.
  ASSERT_TRUE(panel.WaitForMessages(100, 5000));
  panel.ClearMessages();

  EXPECT_EQ(RegisterDriver(), 0);
  // The panel is not told to reset for a driver that does not come.
  EXPECT_TRUE(panel.Messages().empty());

  // A freed handle is not given out again; the others stay valid.
  EXPECT_EQ(UnregisterDriver(handles[10]), 0);
  EXPECT_EQ(panel.Messages(), (std::vector<PanelMessage>{{WM_REGISTER_DRIVER, 0, 0}}));
  EXPECT_EQ(AttachPanel(handles[10]), 6);
  EXPECT_EQ(AttachPanel(handles[11]), 0);
  // The slot freed above lets this one succeed. With a first handle of 0x10000000 the last is
  // 0x10000063 and this one 0x10000064, so the refused attempt used up no number.
  const int32_t next = RegisterDriver();
  EXPECT_EQ(next, handles.back() + 1);
  handles[10] = next;
  for (int32_t h : handles) EXPECT_EQ(UnregisterDriver(h), 0);
  EXPECT_EQ(IsDriverRegistered(), 0);
}

TEST_F(RegistrationTest, RegisteringClearsTheDeviceValuesAndTellsThePanel) {
  ASSERT_EQ(SetPanelStatusInfo(0), 0);  // makes the key
  const DWORD v = 5;
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kPanelKey, kValueHaId, REG_DWORD, &v, sizeof v), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kPanelKey, kValueDeviceName, REG_SZ, "x", 2), ERROR_SUCCESS);
  TestPanel panel;
  ASSERT_NE(Handle(), 0);
  EXPECT_FALSE(PanelValueExists(kValueHaId));
  EXPECT_FALSE(PanelValueExists(kValueDeviceName));
  EXPECT_TRUE(PanelValueExists(kValueButton));
  EXPECT_EQ(panel.Messages(), (std::vector<PanelMessage>{{WM_REGISTER_DRIVER, 1, 0}}));
}

// The second process: panellink_peer.exe with its input and output piped.
class Peer {
 public:
  // A failed start is only recorded here; the test has to ask started() before it talks to the
  // peer.
  Peer() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    CreatePipe(&childIn, &toChild_, &sa, 0);
    CreatePipe(&fromChild_, &childOut, &sa, 0);
    // Without this the peer would inherit the write end of its own input pipe, and a second Peer
    // would inherit the first one's ends. Closing toChild_ here would then no longer give the peer
    // an end of input.
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    char cmd[] = "panellink_peer.exe";
    started_ = CreateProcessA("panellink_peer.exe", cmd, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    // With its own copy of the write end still open, this process would never see the output pipe
    // break when the peer ends, and Ask would block.
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  // Closes the input first, so that a peer still reading commands sees their end and has ten
  // seconds to finish before it is terminated. After Exit() the wait returns at once.
  ~Peer() {
    CloseHandle(toChild_);
    if (started_) {
      if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    CloseHandle(fromChild_);
  }
  bool started() const { return started_; }

  // One command, one answer line (or INT64_MIN when the peer is silent).
  long long Ask(const std::string& command) {
    const std::string line = command + "\n";
    DWORD n = 0;
    WriteFile(toChild_, line.data(), DWORD(line.size()), &n, nullptr);
    std::string answer;
    char c = 0;
    // Reads single bytes so that nothing beyond the newline is taken from the next answer. The
    // read has no time-out: it ends only when a byte comes or the pipe breaks. The carriage return
    // of a text-mode line end is dropped.
    while (ReadFile(fromChild_, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
      if (c != '\r') answer += c;
    }
    return answer.empty() ? INT64_MIN : std::stoll(answer);
  }
  // Ends the peer without unregistering its drivers.
  bool Exit() {
    const std::string line = "exit\n";
    DWORD n = 0;
    WriteFile(toChild_, line.data(), DWORD(line.size()), &n, nullptr);
    return WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0;
  }

 private:
  HANDLE toChild_ = nullptr, fromChild_ = nullptr;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST_F(RegistrationTest, HandlesBelongToTheirProcessAndDieWithIt) {
  ASSERT_EQ(IsDriverRegistered(), 0);
  Peer a, b;
  ASSERT_TRUE(a.started() && b.started());
  // Each new process counts from 0x10000000 for itself, so both peers hold the same number at the
  // same time.
  EXPECT_EQ(a.Ask("register"), 0x10000000);
  EXPECT_EQ(b.Ask("register"), 0x10000000);
  // This process registered nothing and still sees the others' drivers.
  EXPECT_EQ(IsDriverRegistered(), 1);
  // The number is live in both peers and still unknown here, so a handle has to be looked up by
  // process as well as by number.
  EXPECT_EQ(AttachPanel(0x10000000), 6);
  EXPECT_EQ(UnregisterDriver(0x10000000), 6);  // not this process's handle

  EXPECT_EQ(a.Ask("unregister 268435456"), -1);  // no panel runs: the send's -1
  // 268435456 is 0x10000000 in decimal. The -1 above only says that the message found no panel;
  // the handle is gone from a all the same, and b's equal one still works.
  EXPECT_EQ(a.Ask("attach 268435456"), 6);
  EXPECT_EQ(b.Ask("attach 268435456"), 0);
  EXPECT_EQ(a.Ask("count"), 1);

  // A process that ends without unregistering leaves no driver behind.
  EXPECT_EQ(b.Ask("register"), 0x10000001);
  ASSERT_TRUE(b.Exit());
  EXPECT_EQ(IsDriverRegistered(), 0);
  EXPECT_EQ(a.Ask("count"), 0);
  EXPECT_EQ(a.Ask("register"), 0x10000001);
  EXPECT_EQ(IsDriverRegistered(), 1);
  ASSERT_TRUE(a.Exit());
  EXPECT_EQ(IsDriverRegistered(), 0);
}

using UnknownHandleTest = PanelLinkTest;

// A panel is running throughout, so a call that let the handle through would show as a message.
TEST_F(UnknownHandleTest, EveryHandleExportAnswersItsOwnValueAndDoesNothing) {
  TestPanel panel;
  DRVSETTING block{};
  block.Mask = int32_t(DRVSET_ALL);
  DRVSETTING out{};
  out.Resolution = 77;
  const struct {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
  } cases[] = {
      {"AttachPanel", [] { return AttachPanel(kForeignHandle); }, 6},
      {"DetachPanel", [] { return DetachPanel(kForeignHandle); }, 6},
      {"ClosePanel", [] { return ClosePanel(kForeignHandle); }, 0},
      {"DoRescan", [] { return DoRescan(kForeignHandle); }, 0},
      {"GetPanelSetting", [&] { return GetPanelSetting(kForeignHandle, &out); }, 0},
      {"IsPrescanChecked", [] { return IsPrescanChecked(kForeignHandle); }, -1},
      {"OpenPanel", [] { return OpenPanel(kForeignHandle, 1); }, 6},
      {"PrescanDialog", [] { return PrescanDialog(kForeignHandle, 0, 0); }, 0},
      {"SendDriverStatus", [] { return SendDriverStatus(kForeignHandle, 1, 0); }, 6},
      {"SendInterfaceToPanel", [] { return SendInterfaceToPanel(kForeignHandle, 16, 1, "a", "b", 65536); }, 0},
      {"SendMeToPanel", [] { return SendMeToPanel(kForeignHandle, "C:\\Apps\\scan.exe"); }, 0},
      {"SendScsiIdToPanel", [] { return SendScsiIdToPanel(kForeignHandle, 0, 2); }, 0},
      {"SendSettingToPanel", [&] { return SendSettingToPanel(kForeignHandle, &block); }, 0},
      {"SendStatusBarText", [] { return SendStatusBarText(kForeignHandle, ""); }, 0},
      {"SetPanelCount", [] { return SetPanelCount(kForeignHandle, 5); }, 0},
      {"SetSimulationMode", [] { return SetSimulationMode(kForeignHandle, 1); }, 0},
      {"ShowPanel", [] { return ShowPanel(kForeignHandle, 1); }, 0},
      {"UnregisterDriver", [] { return UnregisterDriver(kForeignHandle); }, 6},
      {"WaitForPanelButton", [] { return WaitForPanelButton(kForeignHandle, -1); }, -3},
      {"SetPanelCancelCheck", [] { return SetPanelCancelCheck(kForeignHandle, nullptr, nullptr); }, 6},
  };
  // The refusal is not uniform: some exports answer 6, which is ERROR_INVALID_HANDLE, others 0,
  // IsPrescanChecked -1 and WaitForPanelButton -3, so each row states its own.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_TRUE(panel.Messages().empty());
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kPanelKey, 0, KEY_READ, &key), ERROR_SUCCESS) << "panel key written";
  if (key != nullptr) RegCloseKey(key);
  EXPECT_EQ(out.Resolution, 77);
}

using NotifyTest = PanelLinkTest;

// With a panel the result is the panel's answer (here 7) and the message
// carries the arguments; the registry values are written first. Every
// message but the page count waits for the panel.
TEST_F(NotifyTest, MessagesCarryTheArgumentsAndReturnThePanelsAnswer) {
  TestPanel::Options options;
  // 7 differs from the library's own answers of 0, 1 and -1, so a 7 can only have come from the
  // panel.
  options.answer = 7;
  TestPanel panel(options);
  const int32_t h = Handle();
  panel.ClearMessages();
  // The fourth member of a PanelMessage, false in the two page-count rows, marks a message handed
  // over without waiting. In the low-byte rows 0x101 arrives as 1 and 0x100 as 0.
  const struct {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
    PanelMessage message;
  } cases[] = {
      {"SendDriverStatus", [&] { return SendDriverStatus(h, 2, 1); }, 7, {WM_SEND_DRIVERSTATUS, 2, 1}},
      {"SendScsiIdToPanel", [&] { return SendScsiIdToPanel(h, 1, 4); }, 7, {WM_SEND_SCSIID, 1, 4}},
      {"SendInterfaceToPanel",
       [&] { return SendInterfaceToPanel(h, 16, 1, "VZ", "VZ internal", 65503); },
       7,
       {WM_SEND_INTERFACE, 0, 0}},
      {"SendMeToPanel", [&] { return SendMeToPanel(h, "C:\\Apps\\scan.exe"); }, 7, {WM_SEND_ME, 0, 0}},
      // A page count is handed over without waiting: the result is the
      // panel program's answer, 0.
      {"SetPanelCount one more", [&] { return SetPanelCount(h, -1); }, 0, {WM_SET_PANELCOUNT, -1, 0, false}},
      {"SetPanelCount", [&] { return SetPanelCount(h, 42); }, 0, {WM_SET_PANELCOUNT, 42, 0, false}},
      {"SetSimulationMode low byte", [&] { return SetSimulationMode(h, 0x101); }, 7, {WM_SET_SIMULATIONMODE, 1, 0}},
      {"ShowPanel low byte", [&] { return ShowPanel(h, 0x100); }, 7, {WM_SHOW_PANEL, 0, 0}},
      {"ClosePanel", [&] { return ClosePanel(h); }, 7, {WM_CLOSE_PANEL, 0, 0}},
      {"DoRescan", [&] { return DoRescan(h); }, 7, {WM_DO_RESCAN, 0, 0}},
      {"StopScan", [] { return StopScan(); }, 7, {WM_STOP_SCAN, 0, 0}},
      {"LockSTI release", [] { return LockSTI(0, 0); }, 7, {WM_LOCK_STI, 0, 0}},
      {"LockSTI take back", [] { return LockSTI(1, 60000); }, 7, {WM_LOCK_STI, 1, 60000}},
      {"SendStatusBarText", [&] { return SendStatusBarText(h, "Scanning"); }, 7, {WM_SEND_STATUSBARTEXT, 0, 0}},
  };
  for (const auto& c : cases) {
    panel.ClearMessages();
    EXPECT_EQ(c.call(), c.result) << c.name;
    // Needed for the page counts, which may return before the panel has the message. The result
    // goes unchecked because the comparison below fails on a missing message, and on a second one
    // too.
    panel.WaitForMessages(1, 5000);
    EXPECT_EQ(panel.Messages(), std::vector<PanelMessage>{c.message}) << c.name;
  }
  EXPECT_EQ(PanelInt(kValueDriverStatus), 0x00010002);
  EXPECT_EQ(PanelDword(kValueHaId), 1u);
  EXPECT_EQ(PanelDword(kValueTargetId), 4u);
  EXPECT_EQ(PanelDword(kValueLayer), 16u);
  EXPECT_EQ(PanelDword(kValueInterface), 1u);
  EXPECT_EQ(PanelString(kPanelKey, kValueDeviceName), "VZ");
  EXPECT_EQ(PanelString(kPanelKey, kValueDeviceInternalName), "VZ internal");
  EXPECT_EQ(PanelDword(kValueMaxTransferSize), 65503u);

  // An empty (or missing) status text is answered 1 without a message.
  panel.ClearMessages();
  EXPECT_EQ(SendStatusBarText(h, ""), 1);
  EXPECT_EQ(SendStatusBarText(h, nullptr), 1);
  EXPECT_TRUE(panel.Messages().empty());
}

TEST_F(NotifyTest, WithoutAPanelValuesAreStillWrittenAndTheResultIsMinusOne) {
  const int32_t h = Handle();
  EXPECT_EQ(SendScsiIdToPanel(h, 0, 2), -1);
  EXPECT_EQ(PanelDword(kValueHaId), 0u);
  EXPECT_EQ(PanelDword(kValueTargetId), 2u);
  // Only 16 bits of each argument fit: 0x12345 is cut to 0x2345 in the low word and -1 fills the
  // high word with 0xFFFF.
  EXPECT_EQ(SendDriverStatus(h, 0x12345, -1), -1);
  EXPECT_EQ(PanelInt(kValueDriverStatus), int32_t(0xFFFF2345));
  for (auto call : {+[](int32_t x) { return SetPanelCount(x, 1); }, +[](int32_t x) { return ClosePanel(x); },
                    +[](int32_t x) { return ShowPanel(x, 1); }, +[](int32_t) { return LockSTI(0, 0); },
                    +[](int32_t) { return StopScan(); }}) {
    EXPECT_EQ(call(h), -1);
  }
  EXPECT_EQ(GetPanelStatusInfo(), 0);
}

TEST_F(NotifyTest, LauncherEntriesAreNamedByTheFileAndHostilePathsAreNotStored) {
  const std::string launcher = std::string(kPanelKey) + "\\" + kLauncherSubkey;
  const int32_t h = Handle();
  EXPECT_EQ(SendMeToPanel(h, "C:\\Apps\\scan.exe"), -1);
  EXPECT_EQ(PanelString(launcher.c_str(), "scan.exe"), "C:\\Apps\\scan.exe");
  EXPECT_EQ(SendMeToPanel(h, "plain.exe"), -1);
  EXPECT_EQ(PanelString(launcher.c_str(), "plain.exe"), "plain.exe");
  {
    // The panel lives only in this block, so that the calls after it find none and answer -1
    // again.
    TestPanel::Options options;
    options.answer = 3;
    TestPanel panel(options);
    EXPECT_EQ(SendMeToPanel(h, "D:\\x\\host.exe"), 3);  // the panel's answer reaches the driver
  }
  // No file name, no path, or a path beyond any Windows path: nothing stored.
  EXPECT_EQ(SendMeToPanel(h, "C:\\Apps\\"), -1);
  // Without a panel the result is -1 for stored and refused paths alike, so only the registry
  // checks at the end tell them apart.
  EXPECT_EQ(SendMeToPanel(h, nullptr), -1);
  // 3 + 400 + 9 = 412 characters, past MAX_PATH (260) but short enough for PanelString's 512-byte
  // buffer, so a path stored by mistake would be read back and noticed.
  EXPECT_EQ(SendMeToPanel(h, ("C:\\" + std::string(400, 'a') + "\\long.exe").c_str()), -1);
  EXPECT_EQ(PanelString(launcher.c_str(), ""), "<none>");
  EXPECT_EQ(PanelString(launcher.c_str(), "long.exe"), "<none>");
}

}  // namespace
