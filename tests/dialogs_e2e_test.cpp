// The driver's dialogs as an application opens them through PixMain: a
// helper thread finds the dialog, drives its controls with window messages
// as a person would, and closes it; the tags are checked through PixMain
// afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "tests/driverdll.h"

namespace {

constexpr uint16_t kBrightnessEx = 0;  // looked up by name through the dialog only

// A top-level dialog of the given thread that holds a control with this id.
HWND FindDialog(DWORD thread, int controlId) {
  struct Search {
    int id;
    HWND found;
  } s{controlId, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (std::string(cls) == "#32770" && IsWindowVisible(w) && GetDlgItem(w, s->id)) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitDialog(DWORD thread, int controlId, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND w = FindDialog(thread, controlId)) return w;
    Sleep(20);
  }
  return nullptr;
}

// The standard child window of a custom control.
HWND Child(HWND dialog, int id) { return GetWindow(GetDlgItem(dialog, id), GW_CHILD); }

std::string Text(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Picks the combo entry at index and tells the control, as a closed-up list does.
void PickCombo(HWND dialog, int id, int index) {
  HWND control = GetDlgItem(dialog, id);
  HWND combo = GetWindow(control, GW_CHILD);
  SendMessageA(combo, CB_SETCURSEL, index, 0);
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
}

// Runs the application's side on this thread and the person's on a helper.
class DialogTest : public DriverDllTest {
 protected:
  void SetUp() override {
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }

  // Sends message to the driver while person() acts on the dialog with the
  // given control; the helper's failures are collected.
  int32_t WithDialog(uint32_t message, int controlId, void* lParam2, const std::function<void(HWND)>& person,
                     uintptr_t lParam1 = 0) {
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> found{false};
    std::thread helper([&] {
      HWND dialog = WaitDialog(self, controlId);
      if (!dialog) return;
      found = true;
      person(dialog);
    });
    const int32_t result = entry(handle, message, lParam1, lParam2);
    helper.join();
    EXPECT_TRUE(found) << "no dialog with control " << controlId;
    return result;
  }

  std::string GetAscii(uint16_t tag) {
    char text[256] = {};
    EXPECT_EQ(entry(handle, PIX_TAG_GET_ASCII, tag | (uint32_t{255} << 16), text), 0);
    return text;
  }
  int32_t GetLong(uint16_t tag) {
    int32_t v = -12345;
    EXPECT_EQ(entry(handle, PIX_TAG_GET_LONG, tag, &v), 0);
    return v;
  }
};

// SETDIALOG: page size picked, brightness moved, then OK or Cancel.
TEST_F(DialogTest, SetDialogKeepsOnOkAndRestoresOnCancel) {
  struct Row {
    int button;
    uintptr_t flags;
    int32_t answer;
    bool kept;
  } rows[] = {
      {IDOK, 0, 0, true},
      {IDCANCEL, 0, 0, false},
      {IDCANCEL, 4, PIX_ERR_CANCEL, false},
      {IDCANCEL, 0x20, 0, true},  // nothing saved, nothing put back
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "button " << r.button << " flags " << r.flags);
    const std::string pageBefore = GetAscii(TAG_PAGESIZE);
    std::string picked, brightnessBefore, brightnessAfter;
    const int32_t answer = WithDialog(PIX_DRV_SET_DIALOG, 1028, reinterpret_cast<void*>(r.flags), [&](HWND dialog) {
      HWND combo = Child(dialog, 1028);
      const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
      const int current = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
      PickCombo(dialog, 1028, current == 0 ? count - 1 : 0);
      picked = Text(combo);
      brightnessBefore = Text(Child(dialog, 1014));
      SendMessageA(GetDlgItem(dialog, 1023), WM_HSCROLL, SB_PAGERIGHT, 0);
      brightnessAfter = Text(Child(dialog, 1014));
      PostMessageA(dialog, WM_COMMAND, r.button, 0);
    });
    EXPECT_EQ(answer, r.answer);
    EXPECT_NE(picked, pageBefore);
    EXPECT_NE(brightnessBefore, brightnessAfter) << "the static beside the scroll bar follows the tag";
    if (r.kept)
      EXPECT_EQ(GetAscii(TAG_PAGESIZE), picked);
    else
      EXPECT_EQ(GetAscii(TAG_PAGESIZE), pageBefore);
  }
}

// MOREDIALOG: a check box click sets the tag's other value; OK keeps it.
TEST_F(DialogTest, MoreDialogCheckBoxToggles) {
  std::string before, after;
  const int32_t answer = WithDialog(PIX_DRV_SET_MORE, 1059, nullptr, [&](HWND dialog) {
    HWND box = Child(dialog, 1059);
    before = std::to_string(SendMessageA(box, BM_GETCHECK, 0, 0));
    SendMessageA(box, BM_CLICK, 0, 0);
    after = std::to_string(SendMessageA(box, BM_GETCHECK, 0, 0));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_NE(before, after);
}

// The modeless dialog: the record gets the window, Cancel closes it and
// clears the record, and the WIA dialog (no template) answers an error with
// nothing left behind.
TEST_F(DialogTest, ExtendedDialogIsModelessAndWiaFailsCleanly) {
  struct Record {
    HWND hDialog;
    uint32_t settingsOnly;
    uint32_t flags;
    void* apply;
    void* close;
  } record{nullptr, 1, 0, nullptr, nullptr};
  ASSERT_EQ(entry(handle, PIX_DRV_EXTENDED_DIALOG, 0, &record), 0);
  ASSERT_NE(record.hDialog, nullptr);
  EXPECT_EQ(Text(GetDlgItem(record.hDialog, IDOK)), "OK") << "settings only";
  SendMessageA(record.hDialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(record.hDialog, nullptr);

  Record wia{reinterpret_cast<HWND>(1), 0, 0, nullptr, nullptr};
  EXPECT_NE(entry(handle, PIX_DRV_WIA_DIALOG, 0, &wia), 0);
  EXPECT_EQ(wia.hDialog, nullptr);
  // A later modal dialog still opens and closes.
  EXPECT_EQ(WithDialog(PIX_DRV_ABOUT, 1050, nullptr,
                       [&](HWND dialog) {
                         EXPECT_EQ(Text(Child(dialog, 1050)), "Tembrak Version DEBUG 1.0.10211.6001");
                         PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                       }),
            0);
}

}  // namespace
