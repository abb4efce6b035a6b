/*
 * Ties a CToolDialog object to its window: DoModal passes `this` as the creation parameter, and
 * DialogProc stores it in the window and forwards messages to OnMessage.
 */
#include "service/tooldialog.h"

namespace vz::svc {

namespace {
HINSTANCE g_instance = nullptr;
}

void CToolDialog::SetInstance(HINSTANCE instance) { g_instance = instance; }
HINSTANCE CToolDialog::Instance() { return g_instance; }

INT_PTR CToolDialog::DoModal() {
  return DialogBoxParamW(g_instance, MAKEINTRESOURCEW(templateId_), parent_, DialogProc, LPARAM(this));
}

INT_PTR CALLBACK CToolDialog::DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<CToolDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CToolDialog*>(lp);
    // Stored before OnMessage runs, so messages sent during initialisation already find the
    // object.
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
  }
  // Messages before WM_INITDIALOG (the font, the frame) go the default way.
  return self ? self->OnMessage(dialog, msg, wp, lp) : FALSE;
}

}  // namespace vz::svc
