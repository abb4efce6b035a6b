// The stack of the driver's open dialogs.
#include "device/dialogstack.h"

namespace vz {

uint32_t DialogHelpContext(int32_t key) {
  struct Help {
    int32_t key;
    uint32_t context;
  };
  static constexpr Help kHelp[] = {{kAreaDialog, 102}, {kAreaDialogEx, 202}, {kExtendedDialog, 201},
                                   {kMoreDialog, 103}, {kOptionDialog, 104}, {kOptionDialogEx, 203},
                                   {kSetDialog, 101}};
  for (const Help& h : kHelp)
    if (h.key == key) return h.context;
  return 0;
}

int32_t DialogStack::Push(void* window, int32_t key) {
  // The settings go out before the new dialog is recorded or counted, so the host still sees the
  // old count during that call.
  if (m_bPushSettingsOnDialog) {
    m_host.SendAllSettingsToPanel();
    m_bPushSettingsOnDialog = false;
  }
  // The eleventh dialog gets no slot but still raises the count, so each later pop stays matched
  // to its own push.
  if (m_nDialogCount < kSize) m_slots[m_nDialogCount] = {window, key};
  ++m_nDialogCount;
  m_host.SendStatusToPanel();
  return m_nDialogCount;
}

int32_t DialogStack::Pop() {
  if (m_nDialogCount > 0) {
    --m_nDialogCount;
    // A pop from 11 to 10 touches no slot, since that dialog was never recorded; the next, from 10
    // to 9, clears slot 9.
    if (m_nDialogCount < kSize) m_slots[m_nDialogCount] = {};
  }
  m_host.SendStatusToPanel();
  return m_nDialogCount;
}

void* DialogStack::Current() const {
  if (m_nDialogCount >= 1 && m_nDialogCount <= kSize) return m_slots[m_nDialogCount - 1].window;
  return nullptr;
}

void* DialogStack::Find(int32_t key) const {
  // Bounding the search by the count skips windows that StartAgain left in higher slots.
  const int32_t recorded = m_nDialogCount < kSize ? m_nDialogCount : kSize;
  for (int32_t i = recorded - 1; i >= 0; --i)
    if (m_slots[i].key == key) return m_slots[i].window;
  return nullptr;
}

uint32_t DialogStack::CurrentHelpContext() const {
  // The help button looks at the top of at most nine dialogs.
  if (m_nDialogCount >= 1 && m_nDialogCount <= 9) return DialogHelpContext(m_slots[m_nDialogCount - 1].key);
  return 0;
}

void DialogStack::Clear() {
  m_slots = {};
  m_nDialogCount = 0;
  m_bPushSettingsOnDialog = true;
  m_bInDialogExit = m_bExtendedDialogOpened = m_bAreaDialogOutsideScan = false;
}

bool DialogStack::PreviewFromAreaDialog() const {
  if (!m_bAreaDialogOutsideScan) return false;
  // Unlike Find, this looks at all the slots whatever the count, so an entry left behind by
  // StartAgain still matches.
  for (const Entry& e : m_slots)
    if (e.window && e.key == kAreaDialogEx) return true;
  return false;
}

}  // namespace vz
