// The modal launch with a small driver of the framework's own and templates
// of the test program: keep and put back, flags, the boxes of a missing
// template and a missing tag, the filters of a combo box, the edit's limit
// and the controls disabled while a scan runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <commctrl.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/custctrl.h"
#include "isis/sdkprompt.h"
#include "sdklib/tests/testdriver.h"

namespace {

class LevelTag : public SDKTagLongC {
 public:
  const char* GetName() override { return "Level"; }
  uint16_t GetTagNumber() override { return 0x7F01; }
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(0), SDKRationalC(10), SDKRationalC(1), SDKRationalC(5)));
  }
};

class ChoiceTag : public SDKTagLongC {
 public:
  const char* GetName() override { return "Choice"; }
  uint16_t GetTagNumber() override { return 0x7F02; }
  void GetChoice(SDKChoicePtrC& h) override {
    static const long values[] = {0, 2, 3, 5, 6, 7, 12};
    h.Set(std::make_unique<SDKChoiceLongListC>(7, values, 2));
  }
};

class FlagTag : public SDKTagLongC {
 public:
  const char* GetName() override { return "Flag"; }
  uint16_t GetTagNumber() override { return 0x7F03; }
  void GetChoice(SDKChoicePtrC& h) override {
    static const long values[] = {0, 1};
    h.Set(std::make_unique<SDKChoiceLongListC>(2, values, 0));
  }
};

// A tag whose texts fail on demand, as a tag of a device gone away does.
class OrientTag : public SDKTagLongC {
 public:
  const char* GetName() override { return "Orient"; }
  uint16_t GetTagNumber() override { return 0x7F04; }
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(1), SDKRationalC(8), SDKRationalC(1), SDKRationalC(1)));
  }
  std::string GetValueText(long index, unsigned long selector) override {
    if (fail) SDKThrow(PIX_ERR_HARDWARE);
    return SDKTagLongC::GetValueText(index, selector);
  }
  std::atomic<bool> fail{false};
};

// The window tags a preview edits, without the snapping tags: a command
// that writes a window finds them missing.
class NumberedLongTag : public SDKTagLongC {
 public:
  NumberedLongTag(const char* name, uint16_t number, long low, long high)
      : m_name(name), m_number(number), m_low(low), m_high(high) {}
  const char* GetName() override { return m_name; }
  uint16_t GetTagNumber() override { return m_number; }
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(m_low), SDKRationalC(m_high), SDKRationalC(1),
                                            SDKRationalC(m_low)));
  }

 private:
  const char* m_name;
  uint16_t m_number;
  long m_low, m_high;
};

class ResolutionTag : public SDKTagRationalC {
 public:
  ResolutionTag(const char* name, uint16_t number) : m_name(name), m_number(number) {}
  const char* GetName() override { return m_name; }
  uint16_t GetTagNumber() override { return m_number; }
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(200), SDKRationalC(200), SDKRationalC(1), SDKRationalC(200)));
  }

 private:
  const char* m_name;
  uint16_t m_number;
};

HWND WaitDialog(DWORD thread) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
          char cls[16] = {};
          GetClassNameA(w, cls, sizeof cls);
          if (std::string(cls) != "#32770" || !IsWindowVisible(w)) return TRUE;
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(10);
  }
  return nullptr;
}

HWND Child(HWND dialog, int id) { return GetWindow(GetDlgItem(dialog, id), GW_CHILD); }

class DialogLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDialogSystem();
    driver = std::make_unique<TestDriver>();
    driver->AddTag(&level);
    driver->AddTag(&choice);
    driver->AddTag(&flag);
    driver->AddTag(&orient);
    level.SetLong(0, 5);
    choice.SetLong(0, 2);
    flag.SetLong(0, 0);
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      return SDK_ANSWER_OK;
    });
  }
  void TearDown() override {
    SDKSetPromptHandler({});
    driver.reset();
  }

  // Runs the template with flags while person() acts on it from a helper.
  int32_t Run(const char* name, uint32_t flags, const std::function<void(HWND)>& person) {
    const DWORD self = GetCurrentThreadId();
    std::thread helper([&] {
      if (HWND dialog = WaitDialog(self)) person(dialog);
    });
    const int32_t result = driver->RunDialog(nullptr, name, flags);
    helper.join();
    return result;
  }

  LevelTag level;
  ChoiceTag choice;
  FlagTag flag;
  OrientTag orient;
  std::unique_ptr<TestDriver> driver;
  std::vector<std::string> boxes;
};

TEST_F(DialogLaunch, OkKeepsCancelPutsBackAndFlag20SavesNothing) {
  struct Row {
    int button;
    uint32_t flags;
    int32_t answer;
    long level;  // after the dialog; the person moved it from 5 to 7
  } rows[] = {{IDOK, 0, 0, 7}, {IDCANCEL, 0, 0, 5}, {IDCANCEL, 4, PIX_ERR_CANCEL, 5}, {IDCANCEL, 0x20, 0, 7}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.button << " " << r.flags);
    level.SetLong(0, 5);
    std::string shown;
    const int32_t answer = Run("GOODDIALOG", r.flags, [&](HWND dialog) {
      SendMessageA(GetDlgItem(dialog, 1001), WM_HSCROLL, SB_LINERIGHT, 0);
      SendMessageA(GetDlgItem(dialog, 1001), WM_HSCROLL, SB_LINERIGHT, 0);
      shown = [&] {
        char t[32] = {};
        GetWindowTextA(Child(dialog, 1002), t, sizeof t);
        return std::string(t);
      }();
      PostMessageA(dialog, WM_COMMAND, r.button, 0);
    });
    EXPECT_EQ(answer, r.answer);
    EXPECT_EQ(shown, "7") << "the static follows the scroll bar's tag";
    EXPECT_EQ(level.GetLong(0), r.level);
    EXPECT_EQ(driver->m_nOpenDialogs, 0);
    EXPECT_EQ(driver->m_pControlClasses, nullptr);
    EXPECT_TRUE(driver->m_Controls.Empty());
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogLaunch, MissingTemplateAndMissingTagFailWithTheirBoxes) {
  struct Row {
    const char* name;
    const char* box;
  } rows[] = {{"NODIALOG", "Dialog Error"}, {"BADDIALOG", "MERVIK Create Control: Can't find tag (Nope)"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    boxes.clear();
    level.SetLong(0, 5);
    EXPECT_EQ(driver->RunDialog(nullptr, r.name, 0), -1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().rfind(r.box, 0), 0u) << boxes.front();
    EXPECT_EQ(driver->m_nOpenDialogs, 0);
    EXPECT_EQ(driver->m_pControlClasses, nullptr);
    EXPECT_TRUE(driver->m_Controls.Empty());
    // The save was put back: a later save and restore pair still matches.
    EXPECT_NO_THROW(driver->TagSaveValue(0));
    EXPECT_NO_THROW(driver->TagRestoreValue(0));
    EXPECT_THROW(driver->TagRestoreValue(0x7F01), SDKErrorC) << "no save left behind";
  }
}

TEST_F(DialogLaunch, ControlsFollowTheScanStateFiltersAndLimits) {
  bool enabledBefore = false, disabledWhileScanning = false, enabledAfter = false;
  std::vector<std::string> listed;
  LRESULT limit = 0;
  bool checked = false;
  Run("GOODDIALOG", 0, [&](HWND dialog) {
    auto allEnabled = [&] {
      for (int id : {1001, 1003, 1004, 1005})
        if (!IsWindowEnabled(Child(dialog, id))) return false;
      return true;
    };
    auto allDisabled = [&] {
      for (int id : {1001, 1003, 1004, 1005})
        if (IsWindowEnabled(Child(dialog, id))) return false;
      return true;
    };
    enabledBefore = allEnabled();
    driver->m_bScanning = true;
    SendMessageA(dialog, WM_SIZE, 0, 0);  // a full refresh
    disabledWhileScanning = allDisabled();
    driver->m_bScanning = false;
    SendMessageA(dialog, WM_SIZE, 0, 0);
    enabledAfter = allEnabled();
    // The dividend filter 12 lists the divisors of 12 and the ends; the
    // choice 0 never divides.
    HWND combo = Child(dialog, 1003);
    const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char t[32] = {};
      SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t));
      listed.push_back(t);
    }
    // A click on the check box sets the tag's value "1".
    SendMessageA(Child(dialog, 1004), BM_CLICK, 0, 0);
    checked = SendMessageA(Child(dialog, 1004), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Child(dialog, 1005)), TRUE);
    limit = SendMessageA(Child(dialog, 1005), EM_GETLIMITTEXT, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_TRUE(enabledBefore);
  EXPECT_TRUE(disabledWhileScanning);
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(listed, (std::vector<std::string>{"0", "2", "3", "6", "12"}));
  EXPECT_TRUE(checked);
  EXPECT_EQ(flag.GetLong(0), 1);
  EXPECT_EQ(limit, 2);
}

// A combo box that holds the focus is left alone by another control's write
// (the user may be choosing in it); once the focus has gone, the next write
// shows the tag's value in it. Where the focus is, is asked anew for every
// refresh.
TEST_F(DialogLaunch, AFocusedComboWaitsUntilTheFocusLeaves) {
  struct Row {
    int focusId;        // the control that takes the focus before the write
    long choice;        // the value Choice is given first
    const char* shown;  // the combo box's text after a write of Level
  };
  const Row rows[] = {
      {1003, 3, "2"}, {IDOK, 3, "3"}, {1003, 6, "3"}, {1003, 6, "3"}, {1001, 6, "6"}, {1001, 12, "12"},
  };
  std::vector<std::string> shown;
  Run("GOODDIALOG", 0, [&](HWND dialog) {
    HWND combo = Child(dialog, 1003);
    int step = SB_LINERIGHT;
    for (const Row& row : rows) {
      HWND target = row.focusId == IDOK ? GetDlgItem(dialog, IDOK) : Child(dialog, row.focusId);
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
      choice.SetLong(0, row.choice);
      step = step == SB_LINERIGHT ? SB_LINELEFT : SB_LINERIGHT;  // Level stays inside its range
      SendMessageA(GetDlgItem(dialog, 1001), WM_HSCROLL, step, 0);
      char text[32] = {};
      GetWindowTextA(combo, text, sizeof text);
      shown.push_back(text);
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  std::vector<std::string> want;
  for (const Row& row : rows) want.push_back(row.shown);
  EXPECT_EQ(shown, want);
}

// Once the dialog shows, a combo box's child covers its control from the
// top left, as wide as the control, with the control exactly as high as the
// closed child; its list opens as far as that of a plain combo box made as
// wide as the control and moved to 150 pixels high; the list holds the
// filtered choices, the value selected.
TEST_F(DialogLaunch, AComboShowsAtItsFinalSizeWithItsListFilled) {
  RECT control{}, child{}, dropped{}, plainDropped{}, plain{};
  LRESULT entries = 0, selected = -1;
  Run("GOODDIALOG", 0, [&](HWND dialog) {
    HWND combo = Child(dialog, 1003);
    GetWindowRect(GetDlgItem(dialog, 1003), &control);
    GetWindowRect(combo, &child);
    SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    entries = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  // The reference, made on this thread in a window of its own.
  HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND reference =
      CreateWindowExA(0, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_CHILD | WS_VISIBLE, 0, 0,
                      control.right - control.left, control.bottom - control.top, host, nullptr, nullptr, nullptr);
  SetWindowPos(reference, nullptr, 0, 0, control.right - control.left, 150, SWP_NOZORDER | SWP_NOMOVE);
  GetWindowRect(reference, &plain);
  SendMessageA(reference, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&plainDropped));
  DestroyWindow(host);
  EXPECT_EQ(child.left, control.left);
  EXPECT_EQ(child.top, control.top);
  EXPECT_EQ(child.right, control.right);
  EXPECT_EQ(child.bottom, control.bottom);
  EXPECT_GT(child.bottom - child.top, 0);
  EXPECT_EQ(dropped.right - dropped.left, plainDropped.right - plainDropped.left);
  EXPECT_EQ(dropped.bottom - child.top, plainDropped.bottom - plain.top);
  EXPECT_EQ(entries, 5);   // 0, 2, 3, 6 and 12
  EXPECT_EQ(selected, 1);  // Choice is 2
}

// A combo box's control window follows its width, however often it changes,
// and stays as high as the closed list.
TEST_F(DialogLaunch, AComboFollowsTheWidthOfItsControl) {
  std::vector<std::pair<int, int>> seen, want;
  Run("GOODDIALOG", 0, [&](HWND dialog) {
    HWND control = GetDlgItem(dialog, 1003);
    HWND combo = Child(dialog, 1003);
    RECT r{};
    GetWindowRect(control, &r);
    const int width = r.right - r.left;
    // The child was made 3 pixels wider than the control, then given the
    // control's width; a return to the wider width must reach it too.
    for (int w : {width + 3, width - 20, width + 3, width}) {
      SetWindowPos(control, nullptr, 0, 0, w, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
      RECT c{}, o{};
      GetWindowRect(combo, &c);
      GetWindowRect(control, &o);
      seen.push_back({c.right - c.left, o.bottom - o.top});
      want.push_back({w, c.bottom - c.top});
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(seen, want);
}

// An icon and a hot link whose tag fails show the error and let the refresh
// of the other controls go on; a refresh the dialog itself runs (a resize)
// then leaves the dialog open, and OK keeps what was set.
TEST_F(DialogLaunch, AFailingIconOrHotLinkStopsNoRefresh) {
  std::string shown;
  bool openAfterResize = false;
  const int32_t answer = Run("FAILDIALOG", 0, [&](HWND dialog) {
    orient.fail = true;
    SendMessageA(GetDlgItem(dialog, 1001), WM_HSCROLL, SB_LINERIGHT, 0);
    char t[32] = {};
    GetWindowTextA(Child(dialog, 1002), t, sizeof t);
    shown = t;
    SendMessageA(dialog, WM_SIZE, 0, 0);
    openAfterResize = IsWindow(dialog) && IsWindowVisible(dialog);
    orient.fail = false;
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(shown, "6") << "the static after the failing controls is refreshed";
  EXPECT_TRUE(openAfterResize);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(level.GetLong(0), 6) << "OK kept the value: the dialog was not cancelled";
  ASSERT_FALSE(boxes.empty());
  for (const std::string& box : boxes) EXPECT_NE(box.find("-4431"), std::string::npos) << box;
}

// An edit with an up-down has the tag's range and position from the start:
// the first step goes up by one choice.
TEST_F(DialogLaunch, AnUpDownKnowsItsRangeFromTheStart) {
  int low = -1, high = -1;
  LRESULT position = -1;
  Run("SPINDIALOG", 0, [&](HWND dialog) {
    HWND edit = Child(dialog, 1008);
    HWND spin = GetWindow(edit, GW_HWNDNEXT);
    SendMessageA(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    position = SendMessageA(spin, UDM_GETPOS32, 0, 0);
    SendMessageA(edit, WM_KEYDOWN, VK_UP, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 10);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(level.GetLong(0), 6);
}

// A preview's keyboard command that a tag refuses (Delete resets the one
// window to the page, and the driver lacks the snapping tags) shows the
// error: it never leaves the preview's window procedure.
TEST_F(DialogLaunch, APreviewKeyATagRefusesShowsTheError) {
  NumberedLongTag window("Window", TAG_WINDOW, -1, 1), sub("SubWindow", TAG_SUBWINDOW, 0, 0);
  NumberedLongTag front("WindowCountFront", TAG_WINDOW_COUNT_FRONT, 1, 1);
  NumberedLongTag back("WindowCountBack", TAG_WINDOW_COUNT_BACK, 1, 1);
  ResolutionTag x("XResolution", TAG_XRESOLUTION), y("YResolution", TAG_YRESOLUTION);
  for (SDKTagBaseC* t : std::initializer_list<SDKTagBaseC*>{&window, &sub, &front, &back, &x, &y}) driver->AddTag(t);
  driver->UpdateTagNumbers();
  window.SetLong(0, 0);
  front.SetLong(0, 1);
  back.SetLong(0, 1);
  x.SetRational(0, SDKRationalC(200));
  y.SetRational(0, SDKRationalC(200));
  bool openAfterKey = false;
  std::vector<std::string> keyBoxes;
  const int32_t answer = Run("PREVDIALOG", sdkdlgflag::kPreview, [&](HWND dialog) {
    HWND preview = GetDlgItem(dialog, 1000);
    const size_t before = boxes.size();  // the missing page size, told as the preview refreshes
    SendMessageA(preview, WM_KEYDOWN, VK_DELETE, 0);
    keyBoxes.assign(boxes.begin() + static_cast<std::ptrdiff_t>(before), boxes.end());
    openAfterKey = IsWindowVisible(dialog) != 0;
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(openAfterKey);
  ASSERT_EQ(keyBoxes.size(), 1u);
  EXPECT_NE(keyBoxes[0].find("-4502"), std::string::npos) << keyBoxes[0];
}

// The dialog timer runs the pre-scan hook as the scan thread would: the
// dialog thread counts as the scan thread during the hook, and only then;
// the scan thread's own identity is left as it was.
TEST_F(DialogLaunch, TheTimersHookRunsOnTheScanSide) {
  constexpr uint32_t kScanThread = 4242;
  driver->m_dwScanThreadId = kScanThread;
  std::atomic<int> hooks{0};
  std::atomic<bool> scanSideInHook{true}, scanIdKept{true};
  driver->onPreScanHook = [&] {
    scanSideInHook = scanSideInHook && driver->IsScanThread();
    scanIdKept = scanIdKept && driver->m_dwScanThreadId == kScanThread;
    ++hooks;
  };
  bool scanSideAfter = true;
  Run("TIMERDIALOG", 0, [&](HWND dialog) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hooks < 2 && std::chrono::steady_clock::now() < end) Sleep(10);
    SendMessageA(dialog, WM_NULL, 0, 0);
    scanSideAfter = driver->IsScanThread();  // asked on this helper thread
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  driver->onPreScanHook = nullptr;
  EXPECT_GE(hooks, 2);
  EXPECT_TRUE(scanSideInHook);
  EXPECT_TRUE(scanIdKept);
  EXPECT_FALSE(scanSideAfter);
  EXPECT_FALSE(driver->IsScanThread()) << "the dialog thread is the application's again";
  EXPECT_EQ(driver->m_dwScanThreadId, kScanThread);
  driver->m_dwScanThreadId = 0;
}

// A modeless dialog whose opening fails (its caption names a tag whose text
// fails) shows that error once, gives the application no window and leaves
// nothing counted, locked or saved.
TEST_F(DialogLaunch, AModelessDialogFailingAsItOpensShowsOneBox) {
  orient.fail = true;
  ExtendedDialogRecord record{};
  const int32_t answer = driver->RunModelessDialog(nullptr, "FAILCAPTIONDIALOG", &record);
  orient.fail = false;
  EXPECT_NE(answer, 0);
  EXPECT_EQ(record.hDialog, nullptr);
  ASSERT_EQ(boxes.size(), 1u) << boxes.back();
  EXPECT_NE(boxes[0].find("-4431"), std::string::npos) << boxes[0];
  EXPECT_EQ(driver->m_nOpenDialogs, 0);
  EXPECT_EQ(driver->m_pModelessLock, nullptr);
  EXPECT_THROW(driver->TagRestoreValue(0x7F01), SDKErrorC) << "no save left behind";
}

}  // namespace
