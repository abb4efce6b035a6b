// The device driver's dialog callbacks with a person at the screen (the
// driver's boxes are real windows here, answered by a helper thread): the
// names a preference set may have, overwriting one, the limit of twenty
// sets, the About box's lines, the help context of each dialog and the
// fitting of a dialog onto the desktop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"
#include "tests/helpwindow.h"

namespace {

using namespace dialogtour;

constexpr const char* kPreferences = "Software\\Zerin Electronics Inc.\\VZ5280CII\\Preference";
constexpr int kMessageText = 0xFFFF;  // the text of a message box

const ScenarioFolder g_scenario("vzdialoghooks-", "model VZ-5280CII\nconnection usb\ncounters 4321 20 20 3\n");

// Waits for a box of the thread and presses one of its buttons; the box's
// text, or "" when none came.
std::string Answer(DWORD thread, int button, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND box = FindDialog(thread, kMessageText)) {
      const std::string text = Text(GetDlgItem(box, kMessageText));
      PostMessageA(box, WM_COMMAND, button, 0);
      WaitGone(box);
      return text;
    }
    Sleep(10);
  }
  return "";
}

std::vector<std::string> PreferenceSets() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPreferences, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

bool HasSet(const std::string& name) {
  const std::vector<std::string> sets = PreferenceSets();
  return std::find(sets.begin(), sets.end(), name) != sets.end();
}

// The driver loaded with its boxes shown: an attended host.
class DialogHooks : public DriverDllTest {
 protected:
  void SetUp() override {
    m_before = PreferenceSets();
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    // Read at the driver's first question, which is still to come.
    _putenv("VZ_UNATTENDED=0");
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    // The sets this test made go again.
    for (const std::string& name : PreferenceSets())
      if (std::find(m_before.begin(), m_before.end(), name) == m_before.end())
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kPreferences) + "\\" + name).c_str());
    _putenv("VZ_UNATTENDED=1");
  }
  void Start() { ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0); }

  // Runs a dialog message while person(dialog) acts on it from a helper.
  void WithDialog(uint32_t message, uintptr_t parent, uintptr_t flags, int id,
                  const std::function<void(HWND)>& person) {
    const DWORD self = GetCurrentThreadId();
    std::thread helper([&] {
      HWND dialog = WaitDialog(self, id);
      if (dialog) person(dialog);
      if (dialog && IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    entry(handle, message, parent, reinterpret_cast<void*>(flags));
    helper.join();
  }

  std::vector<std::string> m_before;
  const DriverSection section{"Zerin VZ-5280CII", "STI - 0000"};
};

// What a person types as the new set's name in the save dialog, how each
// box is answered, and what follows.
TEST_F(DialogHooks, PreferenceSetNames) {
  Start();
  struct Row {
    const char* typed;
    const char* box;  // the box's text ("" for none)
    int answer;       // the button pressed on it
    bool staysOpen;   // the save dialog after OK
    const char* saved;
  };
  const char* const kInvalid = "Invalid name.";
  const char* const kOverwrite = "The 'VZHOOK' setting already exists.\n\nDo you want to overwrite it?";
  const Row rows[] = {
      {"", kInvalid, IDOK, true, nullptr},         {"   ", kInvalid, IDOK, true, nullptr},
      {"VZ\\HOOK", kInvalid, IDOK, true, nullptr}, {"  VzHook  ", "", 0, false, "VzHook"},
      {"VZHOOK", kOverwrite, IDNO, true, nullptr}, {"VZHOOK", kOverwrite, IDYES, false, "VZHOOK"},
  };
  const DWORD self = GetCurrentThreadId();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("typed \"") + row.typed + "\"");
    std::string box, selected;
    bool open = false;
    WithDialog(PIX_DRV_SET_DIALOG, 0, 2, 1028, [&](HWND set) {
      PostMessageA(Child(set, 1061), BM_CLICK, 0, 0);
      HWND save = WaitDialog(self, 1075, {set});
      if (!save) return;
      SetWindowTextA(GetDlgItem(save, 1075), row.typed);
      PostMessageA(save, WM_COMMAND, IDOK, 0);
      box = *row.box ? Answer(self, row.answer) : "";
      open = !WaitGone(save, 300);
      if (open) {
        PostMessageA(save, WM_COMMAND, IDCANCEL, 0);
        WaitGone(save);
      }
      // The selection shows at the dialog's next refresh (its timer's).
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      do {
        selected = Text(Child(set, 1029));
        if (!row.saved || selected == std::string(row.saved) + " ") break;
        Sleep(50);
      } while (std::chrono::steady_clock::now() < end);
    });
    EXPECT_EQ(box, row.box);
    EXPECT_EQ(open, row.staysOpen);
    if (row.saved) {
      EXPECT_TRUE(HasSet(row.saved));
      EXPECT_EQ(selected, std::string(row.saved) + " ") << "the saved set is the one selected";
    }
  }
  EXPECT_FALSE(HasSet("VzHook")) << "overwritten by the name in capitals";
}

// Twenty sets: a new name is refused with the limit's box and the dialog
// closes; an existing name can still be overwritten.
TEST_F(DialogHooks, TwentySetsAtMost) {
  int fill = 0;
  while (PreferenceSets().size() < 20) {
    HKEY key = nullptr;
    const std::string name = std::string(kPreferences) + "\\vzhook-fill-" + std::to_string(++fill);
    RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegCloseKey(key);
  }
  ASSERT_EQ(PreferenceSets().size(), 20u);
  const std::string existing = PreferenceSets().front();
  Start();
  const DWORD self = GetCurrentThreadId();
  struct Row {
    std::string typed, box;
    int answer;
  };
  const Row rows[] = {
      {"VzHookExtra", "You cannot save more than 20 settings.", IDOK},
      {existing, "The '" + existing + "' setting already exists.\n\nDo you want to overwrite it?", IDYES}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    std::string box;
    bool closed = false;
    WithDialog(PIX_DRV_SET_DIALOG, 0, 2, 1028, [&](HWND set) {
      PostMessageA(Child(set, 1061), BM_CLICK, 0, 0);
      HWND save = WaitDialog(self, 1075, {set});
      if (!save) return;
      SetWindowTextA(GetDlgItem(save, 1075), row.typed.c_str());
      PostMessageA(save, WM_COMMAND, IDOK, 0);
      box = Answer(self, row.answer);
      closed = WaitGone(save, 2000);
    });
    EXPECT_EQ(box, row.box);
    EXPECT_TRUE(closed);
    EXPECT_EQ(PreferenceSets().size(), 20u);
  }
  EXPECT_FALSE(HasSet("VzHookExtra"));
}

// The About box before the driver started names the application's model
// and knows no count; once started, the scanner's firmware and count.
TEST_F(DialogHooks, TheAboutLines) {
  char model[] = "HookApp";
  entry(handle, PIX_DRV_PERMS, reinterpret_cast<uintptr_t>(model), nullptr);
  struct Lines {
    std::string firmware, count;
  };
  auto about = [&] {
    Lines l;
    WithDialog(PIX_DRV_ABOUT, 0, 0, 1050, [&](HWND d) {
      l.firmware = Text(GetDlgItem(d, 1077));
      l.count = Text(GetDlgItem(d, 1078));
    });
    return l;
  };
  const Lines before = about();
  EXPECT_EQ(before.firmware, "Firmware :  HookApp Version unknown");
  EXPECT_EQ(before.count, "Total Scanning Count :  unknown");
  Start();
  const Lines started = about();
  EXPECT_EQ(started.firmware.rfind("Firmware :  ", 0), 0u) << started.firmware;
  EXPECT_NE(started.firmware.find("Version 1.05"), std::string::npos) << started.firmware;
  EXPECT_EQ(started.count, "Total Scanning Count :  4321");
}

// Help opens the context of the dialog in front, nested dialogs included.
TEST_F(DialogHooks, HelpOpensTheContextOfTheDialogInFront) {
  const vztest::HelpWindow help;
  ASSERT_TRUE(help.Made());
  Start();
  const DWORD self = GetCurrentThreadId();
  struct Row {
    const char* name;
    uint32_t message;
    int id;         // a control of the first dialog
    int nestedVia;  // its button to a nested dialog (0: none)
    int nestedId;   // a control of the nested dialog
    int helpId;     // the help button of the dialog in front
    int32_t context;
  };
  const Row rows[] = {
      {"SETDIALOG", PIX_DRV_SET_DIALOG, 1028, 0, 0, 1047, 101},
      {"MOREDIALOG", PIX_DRV_SET_MORE, 1062, 0, 0, 1048, 103},
      {"OPTIONDIALOG over SETDIALOG", PIX_DRV_SET_DIALOG, 1028, 1053, 1032, 1047, 104},
      {"AREADIALOG over SETDIALOG", PIX_DRV_SET_DIALOG, 1028, 1080, 1000, 1049, 102},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vztest::HelpWindow::Requests().clear();
    WithDialog(row.message, 0, 2, row.id, [&](HWND outer) {
      HWND front = outer;
      if (row.nestedVia) {
        PostMessageA(Child(outer, row.nestedVia), BM_CLICK, 0, 0);
        front = WaitDialog(self, row.nestedId, {outer});
        if (!front) return;
      }
      SendMessageA(Child(front, row.helpId), BM_CLICK, 0, 0);
      if (front != outer) {
        PostMessageA(front, WM_COMMAND, IDCANCEL, 0);
        WaitGone(front);
      }
    });
    const auto& requests = vztest::HelpWindow::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HELP_CONTEXT);
    EXPECT_EQ(requests[0].context, row.context);
  }
}

// A dialog made partly off the desktop (its owner lies there) is moved onto
// it, its size unchanged: to the left or top edge, or so that its right or
// bottom edge meets the desktop's.
TEST_F(DialogHooks, ADialogIsFittedOntoTheDesktop) {
  Start();
  RECT desk{};
  GetWindowRect(GetDesktopWindow(), &desk);
  struct Row {
    const char* name;
    int ownerX, ownerY;
  };
  const Row rows[] = {
      {"inside", static_cast<int>(desk.left) + 40, static_cast<int>(desk.top) + 40},
      {"above left", static_cast<int>(desk.left) - 3000, static_cast<int>(desk.top) - 3000},
      {"below right", static_cast<int>(desk.right) - 20, static_cast<int>(desk.bottom) - 20},
  };
  SIZE first{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, row.ownerX, row.ownerY, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    RECT r{};
    WithDialog(PIX_DRV_SET_MORE, reinterpret_cast<uintptr_t>(owner), 0, 1062, [&](HWND d) { GetWindowRect(d, &r); });
    DestroyWindow(owner);
    const SIZE size{r.right - r.left, r.bottom - r.top};
    if (row.ownerX == rows[0].ownerX) {
      first = size;
      EXPECT_GE(r.left, desk.left);
      EXPECT_GT(size.cx, 100);
    } else if (row.ownerX < desk.left) {
      EXPECT_EQ(r.left, desk.left);
      EXPECT_EQ(r.top, desk.top);
    } else {
      // Against the right and bottom edges (the frame the dialog gains as it
      // shows may take a few pixels off).
      EXPECT_LE(r.right, desk.right);
      EXPECT_GE(r.right, desk.right - 4);
      EXPECT_LE(r.bottom, desk.bottom);
      EXPECT_GE(r.bottom, desk.bottom - 4);
    }
    EXPECT_EQ(size.cx, first.cx) << "the size never changes";
    EXPECT_EQ(size.cy, first.cy);
  }
}

}  // namespace
