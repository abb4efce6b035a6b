// The stack of the driver's open dialogs: which window each template opened,
// the newest on top, and the flags its callbacks keep while they run. The
// panel hears of each push and pop; the first dialog after the driver's
// start sends it every setting first.
//
// Portable: the windows are opaque handles; moving and fixing them up is the
// callbacks' part.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vz {

class DialogStackHost {
 public:
  virtual ~DialogStackHost() = default;
  // Every setting to the panel (the first dialog after the driver's start).
  virtual void SendAllSettingsToPanel() = 0;
  // The driver's status to the panel, which shows whether a dialog is open.
  virtual void SendStatusToPanel() = 0;
};

// The templates' keys.
enum DialogKey : int32_t {
  kAboutDialog = 0,
  kAreaDialog = 1,
  kAreaDialogEx = 2,
  kConfigureDialog = 3,
  kExtendedDialog = 4,
  kMoreDialog = 5,
  kOptionDialog = 7,
  kOptionDialogEx = 8,
  kPreferenceDialog = 9,
  kSetDialog = 10,
};

// The help context of a template's key (0: none).
uint32_t DialogHelpContext(int32_t key);

class DialogStack {
 public:
  static constexpr int kSize = 10;
  struct Entry {
    void* window = nullptr;
    int32_t key = 0;
  };

  explicit DialogStack(DialogStackHost& host) : m_host(host) {}
  DialogStack(const DialogStack&) = delete;
  DialogStack& operator=(const DialogStack&) = delete;

  // A dialog opened: recorded while the stack has room, counted always.
  // Answers the count.
  int32_t Push(void* window, int32_t key);
  // The newest dialog closed; answers the count.
  int32_t Pop();
  // The newest recorded dialog's window; null when none (or the newest went
  // past the stack's room).
  void* Current() const;
  // The newest recorded dialog of the template `key`.
  void* Find(int32_t key) const;
  // The help context of the dialog on top (0: none).
  uint32_t CurrentHelpContext() const;
  int32_t Count() const { return m_nDialogCount; }
  // Every slot, the newest last; a slot above the count may keep a window a
  // driver start's reset left behind.
  std::span<const Entry, kSize> Slots() const { return m_slots; }

  // The driver's start: no dialog is counted; the slots are left as they
  // are.
  void StartAgain() { m_nDialogCount = 0; }
  // The driver's reset: every slot and flag cleared, and the next push sends
  // the panel every setting.
  void Clear();

  // Set while an exit or cancel callback runs: the panel's settings are not
  // taken into the tags then.
  bool InDialogExit() const { return m_bInDialogExit; }
  void SetInDialogExit(bool inExit) { m_bInDialogExit = inExit; }
  // The extended dialog has been opened in this driver's life.
  bool ExtendedDialogOpened() const { return m_bExtendedDialogOpened; }
  void ExtendedDialogOpenedNow() { m_bExtendedDialogOpened = true; }
  // The extended area dialog was opened outside a scan (a preview); cleared
  // as it closes.
  void SetAreaDialogOutsideScan(bool outside) { m_bAreaDialogOutsideScan = outside; }

  // An extended area dialog opened outside a scan is in a slot: the scan it
  // starts is a preview.
  bool PreviewFromAreaDialog() const;

 private:
  DialogStackHost& m_host;
  std::array<Entry, kSize> m_slots{};
  int32_t m_nDialogCount = 0;
  bool m_bPushSettingsOnDialog = true;
  bool m_bInDialogExit = false;
  bool m_bExtendedDialogOpened = false;
  bool m_bAreaDialogOutsideScan = false;
};

}  // namespace vz
