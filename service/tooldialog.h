// A modal dialog of the tool on one of its templates: the object lives as
// long as its window and gets every message of it in OnMessage.
#pragma once

#include <windows.h>

namespace vz::svc {

class CToolDialog {
 public:
  CToolDialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}
  virtual ~CToolDialog() = default;
  CToolDialog(const CToolDialog&) = delete;
  CToolDialog& operator=(const CToolDialog&) = delete;

  // Runs the dialog and answers what it ended with (-1 when it could not be made).
  INT_PTR DoModal();

  // The module that holds the tool's templates, icons and texts.
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE Instance();

 protected:
  // A message of the window `dialog`; the answer of a dialog procedure.
  virtual INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) = 0;
  HWND Parent() const { return parent_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
  UINT templateId_;
  HWND parent_;
};

}  // namespace vz::svc
