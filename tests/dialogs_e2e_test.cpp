// The driver's dialogs as an application opens them through PixMain: a
// helper thread finds the dialog, drives its controls with window messages
// as a person would, and closes it; the tags are checked through PixMain
// afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"

namespace {

using namespace dialogtour;

// Enter as the dialog manager delivers it: DM_GETDEFID and IDOK back to back
// on the dialog's own thread. Sent one by one from the helper thread, the
// dialog thread would handle whatever else is queued for it (its timer's
// refresh, a repaint) between the two.
class EnterKeyC {
 public:
  void Press(HWND dialog) const {
    m_thread.Run([dialog] {
      SendMessageA(dialog, DM_GETDEFID, 0, 0);
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
  }

 private:
  ThreadCallerC m_thread;
};

// Runs the application's side on this thread and the person's on a helper.
class DialogTest : public DriverDllTest {
 protected:
  void SetUp() override {
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    // Nothing a dialog ran may keep the driver loaded once it is freed, or
    // an application that loads it again would get the old instance back.
    EXPECT_EQ(GetModuleHandleA("VZ5280II.dll"), nullptr);
    module = nullptr;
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

// A control greys and comes back as soon as the tag its availability reads
// is written through another control: batch separation is offered only
// while a feeding option other than the first ("Standard", 0) is chosen.
// Each pick is followed by the next one at once, so an availability kept
// from before a write would show.
TEST_F(DialogTest, AvailabilityFollowsTheWriteAtOnce) {
  struct Seen {
    int pick;
    bool enabled;
  };
  std::vector<Seen> seen;
  int count = 0;
  const int32_t answer = WithDialog(PIX_DRV_SET_DIALOG, 1059, nullptr, [&](HWND dialog) {
    HWND feeding = Child(dialog, 1059);
    count = static_cast<int>(SendMessageA(feeding, CB_GETCOUNT, 0, 0));
    const int picks[] = {1, 0, count - 1, 0, 1};
    for (int pick : picks) {
      if (pick < 0 || pick >= count) continue;
      PickCombo(dialog, 1059, pick);
      seen.push_back({pick, IsWindowEnabled(Child(dialog, 1021)) != 0});
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(answer, 0);
  ASSERT_GE(count, 2) << "the feeding option offers a choice";
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& s : seen) EXPECT_EQ(s.enabled, s.pick != 0) << "after picking feeding option " << s.pick;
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

// Enter on a focused push control clicks it and keeps the dialog open; Enter
// on another control ends the dialog with OK.
TEST_F(DialogTest, EnterClicksAFocusedPushControl) {
  const EnterKeyC enter;
  bool openAfterDefault = false;
  std::string pageAfterPick, pageAfterDefault;
  const int32_t answer = WithDialog(PIX_DRV_SET_DIALOG, 1028, nullptr, [&](HWND dialog) {
    HWND combo = Child(dialog, 1028);
    const int current = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    dialogtour::PickCombo(dialog, 1028, current == 0 ? count - 1 : 0);
    pageAfterPick = Text(combo);
    // Enter while "Default" has the focus clicks it.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Child(dialog, 1045)), TRUE);
    enter.Press(dialog);
    openAfterDefault = IsWindow(dialog) && IsWindowVisible(dialog);
    pageAfterDefault = Text(combo);
    // Enter on the combo box ends the dialog.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(combo), TRUE);
    enter.Press(dialog);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(openAfterDefault);
  EXPECT_NE(pageAfterPick, pageAfterDefault) << "Default put the page size back";
  EXPECT_EQ(GetAscii(TAG_PAGESIZE), pageAfterDefault);
}

// CONFIGUREDIALOG: the device picked in its list becomes the device
// selection, and the driver keeps working on it.
TEST_F(DialogTest, ConfigureDialogSetsTheDeviceSelection) {
  std::string picked;
  int entries = 0;
  WithDialog(PIX_DRV_CONFIGURE, 1002, nullptr, [&](HWND dialog) {
    HWND combo = Child(dialog, 1000);
    entries = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    dialogtour::PickCombo(dialog, 1000, entries - 1);
    picked = Text(combo);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_GE(entries, 1);
  EXPECT_EQ(GetAscii(TAG_CONFIG_1), picked);
  char connection[128] = {};
  GetPrivateProfileStringA(DriverSection::kSection, "Connection", "", connection, sizeof connection,
                           DriverSection::kIni);
  EXPECT_NE(std::string(connection), "");
  EXPECT_NE(picked.find(connection), std::string::npos) << picked << " / " << connection;
  // The driver answers on the device it reopened.
  int32_t xres[2] = {};
  EXPECT_EQ(entry(handle, PIX_TAG_GET_RATIONAL, TAG_XRESOLUTION, xres), 0);
}

// Opening SETDIALOG runs the resolution's setter again with its own value.
// The setter keeps the scan area rather than resetting it, whatever
// UseOldAffects says; the dialog edits all windows at once, so the area it
// keeps is the first window's, and every window holds it afterwards unless
// Cancel puts the saved values back.
TEST_F(DialogTest, SetDialogKeepsEveryWindowsArea) {
  auto setLong = [&](uint16_t tag, intptr_t value) {
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(value));
  };
  // The windows this scanner has besides "all windows" (0).
  std::vector<int32_t> windows;
  for (const int32_t w : {1, -1})
    if (setLong(TAG_WINDOW, w) == 0 && GetLong(TAG_WINDOW) == w) windows.push_back(w);
  if (windows.empty()) windows.push_back(0);
  using Area = std::vector<int32_t>;
  // Per window: the four area tags.
  auto read = [&] {
    Area all;
    for (const int32_t w : windows) {
      EXPECT_EQ(setLong(TAG_WINDOW, w), 0);
      for (const uint16_t tag : {TAG_XPOSITION, TAG_YPOSITION, TAG_IMAGEWIDTH, TAG_IMAGELENGTH})
        all.push_back(GetLong(tag));
    }
    int32_t xres[2] = {};
    EXPECT_EQ(entry(handle, PIX_TAG_GET_RATIONAL, TAG_XRESOLUTION, xres), 0);
    all.insert(all.end(), {xres[0], xres[1], GetLong(TAG_USEOLDAFFECTS)});
    EXPECT_EQ(setLong(TAG_WINDOW, 0), 0);
    return all;
  };
  struct Row {
    int32_t useOldAffects;
    int button;
    uintptr_t flags;
    bool restored;
  } rows[] = {{1, IDOK, 0, false}, {0, IDOK, 0, false}, {1, IDCANCEL, 0, true}, {1, IDCANCEL, 0x20, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "UseOldAffects " << r.useOldAffects << " button " << r.button << " flags "
                                    << r.flags);
    ASSERT_EQ(setLong(TAG_USEOLDAFFECTS, r.useOldAffects), 0);
    // A different area in each window, none of them the whole page.
    for (size_t i = 0; i < windows.size(); ++i) {
      ASSERT_EQ(setLong(TAG_WINDOW, windows[i]), 0);
      const intptr_t k = static_cast<intptr_t>(i) + 1;
      ASSERT_EQ(setLong(TAG_XPOSITION, 32 * k), 0);
      ASSERT_EQ(setLong(TAG_YPOSITION, 48 * k), 0);
      ASSERT_EQ(setLong(TAG_IMAGEWIDTH, 640 + 64 * k), 0);
      ASSERT_EQ(setLong(TAG_IMAGELENGTH, 800 + 96 * k), 0);
    }
    ASSERT_EQ(setLong(TAG_WINDOW, 0), 0);
    const Area before = read();
    ASSERT_EQ(before[0], 32);  // the area took
    const int32_t answer = WithDialog(PIX_DRV_SET_DIALOG, 1028, reinterpret_cast<void*>(r.flags),
                                      [&](HWND dialog) { PostMessageA(dialog, WM_COMMAND, r.button, 0); });
    EXPECT_EQ(answer, 0);
    Area expected = before;
    if (!r.restored)
      for (size_t w = 1; w < windows.size(); ++w)
        std::copy(before.begin(), before.begin() + 4, expected.begin() + static_cast<std::ptrdiff_t>(4 * w));
    EXPECT_EQ(read(), expected);
  }
}

// The modeless dialog's close callback: a non-zero answer keeps the dialog
// open with nothing put back yet; 0 closes it and puts the values back.
int32_t g_closeAnswer = 0;
int g_closeCalls = 0;
int32_t __stdcall CloseCallback(void*) {
  ++g_closeCalls;
  return g_closeAnswer;
}

TEST_F(DialogTest, ModelessCancelWaitsForTheCloseCallback) {
  dialogtour::ExtendedRecord record{nullptr, 0, 0, nullptr, reinterpret_cast<void*>(&CloseCallback)};
  const std::string pageBefore = GetAscii(TAG_PAGESIZE);
  ASSERT_EQ(entry(handle, PIX_DRV_EXTENDED_DIALOG, 0, &record), 0);
  ASSERT_NE(record.hDialog, nullptr);
  HWND dialog = record.hDialog;
  HWND combo = Child(dialog, 1028);
  const int current = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  dialogtour::PickCombo(dialog, 1028, current == 0 ? count - 1 : 0);
  const std::string picked = Text(combo);
  EXPECT_NE(picked, pageBefore);

  g_closeAnswer = PIX_ERR_CANCEL;
  SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(g_closeCalls, 1);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(record.hDialog, dialog);
  EXPECT_EQ(GetAscii(TAG_PAGESIZE), picked) << "nothing is put back while the dialog stays";

  g_closeAnswer = 0;
  SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(g_closeCalls, 2);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(record.hDialog, nullptr);
  EXPECT_EQ(GetAscii(TAG_PAGESIZE), pageBefore);
}

// The modeless dialog through the application's record: OK keeps the
// values and leaves the dialog open; Cancel puts back what changed since the
// last OK and closes it. A modal dialog opens and closes normally after.
int g_applyCalls = 0;
int32_t __stdcall ApplyCallback(void*) {
  ++g_applyCalls;
  return 0;
}

TEST_F(DialogTest, ModelessOkKeepsAndCancelRestores) {
  for (const bool okFirst : {true, false}) {
    SCOPED_TRACE(okFirst ? "OK, then Cancel" : "Cancel");
    g_applyCalls = 0;
    dialogtour::ExtendedRecord record{nullptr, 0, 0, reinterpret_cast<void*>(&ApplyCallback), nullptr};
    const std::string pageBefore = GetAscii(TAG_PAGESIZE);
    ASSERT_EQ(entry(handle, PIX_DRV_EXTENDED_DIALOG, 0, &record), 0);
    ASSERT_NE(record.hDialog, nullptr);
    HWND dialog = record.hDialog;
    HWND combo = Child(dialog, 1028);
    const int current = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    dialogtour::PickCombo(dialog, 1028, current == 0 ? count - 1 : 0);
    const std::string picked = Text(combo);
    ASSERT_NE(picked, pageBefore);
    if (okFirst) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
      EXPECT_EQ(g_applyCalls, 1);
      EXPECT_TRUE(IsWindow(dialog)) << "OK leaves the modeless dialog open";
      EXPECT_EQ(record.hDialog, dialog);
      EXPECT_EQ(GetAscii(TAG_PAGESIZE), picked);
    }
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(record.hDialog, nullptr);
    EXPECT_EQ(GetAscii(TAG_PAGESIZE), okFirst ? picked : pageBefore);
    EXPECT_EQ(
        WithDialog(PIX_DRV_SET_MORE, 1059, nullptr, [](HWND more) { PostMessageA(more, WM_COMMAND, IDCANCEL, 0); }), 0);
  }
}

// Opening and closing the modeless dialogs, OK and Cancel in turn, leaves no
// window behind: their combo boxes' drop-down lists go with them.
TEST_F(DialogTest, ModelessDialogsLeaveNoWindowsBehind) {
  auto tour = [&](int closeWith) {
    for (const dialogtour::Stop& stop : dialogtour::Stops()) {
      if (!stop.modeless) continue;
      EXPECT_TRUE(dialogtour::Visit(
          entry, handle, stop, [](HWND) {}, closeWith))
          << stop.name;
    }
  };
  tour(IDOK);
  const int windows = dialogtour::ProcessTopWindows();
  for (int round = 0; round < 4; ++round) tour(round % 2 ? IDOK : IDCANCEL);
  EXPECT_EQ(dialogtour::ProcessTopWindows(), windows);
}

// The orientation icon's pictures FEED1 to FEED8 are in the driver, one per
// value of TotalOrientation, each a picture the icon can show.
TEST_F(DialogTest, TheFeedPicturesAreInTheDriver) {
  for (int total = 1; total <= 9; ++total) {
    const std::string name = "FEED" + std::to_string(total);
    auto* bitmap = static_cast<HBITMAP>(LoadImageA(module, name.c_str(), IMAGE_BITMAP, 0, 0, 0));
    EXPECT_EQ(bitmap != nullptr, total <= 8) << name;
    if (!bitmap) continue;
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 32) << name;
    EXPECT_EQ(info.bmHeight, 32) << name;
    DeleteObject(bitmap);
  }
}

}  // namespace
