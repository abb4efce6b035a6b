// The stack of the driver's open dialogs, through a host that records what
// the panel is told.
#include "device/dialogstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

struct RecordingDialogHost : DialogStackHost {
  std::vector<std::string> calls;
  void SendAllSettingsToPanel() override { calls.push_back("settings"); }
  void SendStatusToPanel() override { calls.push_back("status"); }
};

void* Window(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n)); }

TEST(DialogStackTest, PanelHearsEachChangeAndEverySettingOnceAfterReset) {
  RecordingDialogHost host;
  DialogStack stack(host);
  EXPECT_EQ(stack.Push(Window(1), kSetDialog), 1);
  EXPECT_EQ(stack.Push(Window(2), kMoreDialog), 2);
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.Pop(), 0);  // an extra exit stays at none
  EXPECT_EQ(host.calls, (std::vector<std::string>{"settings", "status", "status", "status", "status", "status"}));

  host.calls.clear();
  stack.StartAgain();
  stack.Push(Window(3), kSetDialog);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"status"}));
  stack.Clear();
  host.calls.clear();
  stack.Push(Window(3), kSetDialog);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"settings", "status"}));
}

TEST(DialogStackTest, NewestOfAKeyAndHelpOfTheTop) {
  RecordingDialogHost host;
  DialogStack stack(host);
  EXPECT_EQ(stack.Current(), nullptr);
  EXPECT_EQ(stack.CurrentHelpContext(), 0u);
  stack.Push(Window(1), kSetDialog);
  stack.Push(Window(2), kAreaDialog);
  stack.Push(Window(3), kSetDialog);
  EXPECT_EQ(stack.Current(), Window(3));
  EXPECT_EQ(stack.Find(kSetDialog), Window(3));
  EXPECT_EQ(stack.Find(kAreaDialog), Window(2));
  EXPECT_EQ(stack.Find(kAboutDialog), nullptr);
  EXPECT_EQ(stack.CurrentHelpContext(), 101u);
  stack.Pop();
  EXPECT_EQ(stack.CurrentHelpContext(), 102u);
  EXPECT_EQ(stack.Find(kSetDialog), Window(1));
  stack.Push(Window(4), kPreferenceDialog);
  EXPECT_EQ(stack.CurrentHelpContext(), 0u);  // a template without help
}

// More dialogs than the stack has room for are counted but not recorded: the
// top is unknown until the count is back within the room.
TEST(DialogStackTest, OverflowIsCountedNotRecorded) {
  RecordingDialogHost host;
  DialogStack stack(host);
  for (int i = 0; i < DialogStack::kSize; ++i) stack.Push(Window(i), kMoreDialog);
  EXPECT_EQ(stack.CurrentHelpContext(), 0u);  // help looks at nine at most
  EXPECT_EQ(stack.Push(Window(100), kSetDialog), DialogStack::kSize + 1);
  EXPECT_EQ(stack.Current(), nullptr);
  EXPECT_EQ(stack.Find(kSetDialog), nullptr);
  for (const DialogStack::Entry& e : stack.Slots()) EXPECT_NE(e.window, Window(100));
  stack.Pop();
  EXPECT_EQ(stack.Current(), Window(DialogStack::kSize - 1));
  stack.Pop();
  EXPECT_EQ(stack.Current(), Window(DialogStack::kSize - 2));
  EXPECT_EQ(stack.Slots()[DialogStack::kSize - 1].window, nullptr);
}

// A scan started while the extended area dialog, opened outside a scan, is
// recorded is a preview; a start's reset of the count leaves the slot.
TEST(DialogStackTest, PreviewFromAnAreaDialogOpenedOutsideAScan) {
  RecordingDialogHost host;
  DialogStack stack(host);
  stack.Push(Window(1), kAreaDialogEx);
  EXPECT_FALSE(stack.PreviewFromAreaDialog());
  stack.m_bAreaDialogOutsideScan = true;
  EXPECT_TRUE(stack.PreviewFromAreaDialog());
  stack.StartAgain();
  EXPECT_TRUE(stack.PreviewFromAreaDialog());
  stack.Clear();
  EXPECT_FALSE(stack.PreviewFromAreaDialog());
  stack.Push(Window(2), kAreaDialog);
  stack.m_bAreaDialogOutsideScan = true;
  EXPECT_FALSE(stack.PreviewFromAreaDialog());
}

}  // namespace
}  // namespace vz
